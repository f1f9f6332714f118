#pragma once
// Test material for the self-updater: temporary folders, real minisign keys and signatures
// made by the minisign program, and gzip tar archives built entry by entry.
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace selfupdate_test {

class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

std::string base64(const std::string& bytes);
std::string read_file(const std::filesystem::path& path);
void write_file(const std::filesystem::path& path, const std::string& bytes);

// Every regular file under `root` (relative path -> content), symbolic links as "-> target".
std::map<std::string, std::string> tree_of(const std::filesystem::path& root);

// Runs a program with arguments (no shell); the exit status, or -1 when it could not start.
int run_program(const std::vector<std::string>& argv);

// A key pair made with `minisign -G`.
class MinisignKey {
 public:
  MinisignKey();
  // The `pubkey` setting: base64 of the public-key file.
  std::string pubkey_setting() const;
  // The `signature` value: base64 of the signature file `minisign -S` writes for `data`.
  // legacy: the plain Ed25519 mode ("Ed") instead of the prehashed one ("ED").
  std::string sign(const std::string& data, const std::string& trusted_comment = "", bool legacy = false) const;
  // The signature file itself.
  std::string signature_file(const std::string& data, const std::string& trusted_comment, bool legacy) const;

 private:
  TempDir dir_;
};

struct Entry {
  enum Type { File, Dir, Symlink, Hardlink, CharDevice, Fifo } type = File;
  std::string path;
  std::string content;  // file content, or the link target
  int mode = 0644;
};

std::string tar_gz(const std::vector<Entry>& entries);

}  // namespace selfupdate_test
