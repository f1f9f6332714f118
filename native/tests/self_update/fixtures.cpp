/*
 * Gives the self-update tests temporary folders, file helpers, minisign signatures and tar.gz
 * archives made in memory. Signing runs the minisign program: key pair, data and signature are
 * files in the key's own temporary folder, and the signature is read back and base64-encoded for
 * use in an update document. A failing mkdtemp or minisign throws, so a test stops there instead
 * of going on with empty data.
 */
#include "fixtures.h"

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include <archive.h>
#include <archive_entry.h>
#include <openssl/evp.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>

extern char** environ;

namespace selfupdate_test {

namespace fs = std::filesystem;

TempDir::TempDir() {
  // mkdtemp writes the chosen name over the X letters, so this has to be a writable array and not
  // a pointer to a literal.
  char tmpl[] = "/tmp/quor-selfupdate-XXXXXX";
  if (!::mkdtemp(tmpl)) throw std::runtime_error("mkdtemp failed");
  path_ = fs::canonical(tmpl);
}

TempDir::~TempDir() {
  // The error code overload reports failures without throwing, as an exception leaving a
  // destructor would end the program.
  std::error_code ec;
  fs::remove_all(path_, ec);
}

std::string base64(const std::string& bytes) {
  // Four characters for every three bytes begun, plus one for the NUL that EVP_EncodeBlock
  // appends. Four bytes give 4 * 2 + 1 = 9; the call returns 8, and the resize drops the NUL.
  std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
  int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                          reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<int>(bytes.size()));
  out.resize(static_cast<std::size_t>(n));
  return out;
}

// A file that cannot be opened reads as an empty string.
std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

void write_file(const fs::path& path, const std::string& bytes) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << bytes;
}

std::map<std::string, std::string> tree_of(const fs::path& root) {
  std::map<std::string, std::string> out;
  if (!fs::exists(root)) return out;
  for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
    std::string rel = it->path().lexically_relative(root).string();
    // Links are tested first because is_regular_file() follows them, and a link to a file would
    // otherwise be recorded as that file. A missing root gives an empty map.
    if (it->is_symlink())
      out[rel] = "-> " + fs::read_symlink(it->path()).string();
    else if (it->is_regular_file())
      out[rel] = read_file(it->path());
  }
  return out;
}

// Returns the exit code, or -1 if the program could not be started or was ended by a signal. No
// shell is involved, so tabs and spaces in arguments arrive unchanged.
int run_program(const std::vector<std::string>& argv) {
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  pid_t pid = 0;
  int rc = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return -1;
  int status = 0;
  if (::waitpid(pid, &status, 0) < 0) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

MinisignKey::MinisignKey() {
  // -W makes a key without a password, so later signing never asks for one; standard input is
  // /dev/null.
  if (run_program({"minisign", "-G", "-W", "-p", (dir_.path() / "key.pub").string(), "-s",
                   (dir_.path() / "key.sec").string()}) != 0)
    throw std::runtime_error("minisign -G failed (is the minisign package installed?)");
}

std::string MinisignKey::pubkey_setting() const { return base64(read_file(dir_.path() / "key.pub")); }

std::string MinisignKey::signature_file(const std::string& data, const std::string& trusted_comment,
                                        bool legacy) const {
  static int counter = 0;
  // A new number for each call keeps the files of earlier signatures apart.
  fs::path file = dir_.path() / ("data" + std::to_string(++counter));
  fs::path sig = file;
  sig += ".minisig";
  write_file(file, data);
  std::vector<std::string> argv{"minisign", "-S", "-s", (dir_.path() / "key.sec").string(), "-m", file.string(),
                                "-x", sig.string()};
  if (legacy) argv.push_back("-l");
  if (!trusted_comment.empty()) {
    argv.push_back("-t");
    argv.push_back(trusted_comment);
  }
  if (run_program(argv) != 0) throw std::runtime_error("minisign -S failed");
  return read_file(sig);
}

std::string MinisignKey::sign(const std::string& data, const std::string& trusted_comment, bool legacy) const {
  return base64(signature_file(data, trusted_comment, legacy));
}

namespace {
la_ssize_t append_to_string(archive*, void* user, const void* buffer, std::size_t length) {
  static_cast<std::string*>(user)->append(static_cast<const char*>(buffer), length);
  return static_cast<la_ssize_t>(length);
}
}  // namespace

std::string tar_gz(const std::vector<Entry>& entries) {
  std::string out;
  archive* a = archive_write_new();
  archive_write_add_filter_gzip(a);
  archive_write_set_format_pax_restricted(a);
  // Turns off the padding of the last output block.
  archive_write_set_bytes_in_last_block(a, 1);
  archive_write_open(a, &out, nullptr, append_to_string, nullptr);
  for (const Entry& e : entries) {
    archive_entry* entry = archive_entry_new();
    archive_entry_set_pathname(entry, e.path.c_str());
    archive_entry_set_perm(entry, static_cast<mode_t>(e.mode));
    switch (e.type) {
      case Entry::File:
        archive_entry_set_filetype(entry, AE_IFREG);
        // The tar header stores the size, so it must be set before the header is written.
        archive_entry_set_size(entry, static_cast<la_int64_t>(e.content.size()));
        break;
      case Entry::Dir: archive_entry_set_filetype(entry, AE_IFDIR); break;
      case Entry::Symlink:
        archive_entry_set_filetype(entry, AE_IFLNK);
        archive_entry_set_symlink(entry, e.content.c_str());
        break;
      case Entry::Hardlink:
        archive_entry_set_filetype(entry, AE_IFREG);
        archive_entry_set_hardlink(entry, e.content.c_str());
        break;
      case Entry::CharDevice:
        archive_entry_set_filetype(entry, AE_IFCHR);
        archive_entry_set_rdev(entry, makedev(1, 3));  // /dev/null's numbers
        break;
      case Entry::Fifo: archive_entry_set_filetype(entry, AE_IFIFO); break;
    }
    archive_write_header(a, entry);
    if (e.type == Entry::File) archive_write_data(a, e.content.data(), e.content.size());
    archive_entry_free(entry);
  }
  // Closing flushes what the gzip filter still holds; out is complete only after this.
  archive_write_close(a);
  archive_write_free(a);
  return out;
}

}  // namespace selfupdate_test
