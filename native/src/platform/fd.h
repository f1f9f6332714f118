#pragma once
// An owned file descriptor, whole-buffer writes and files created without following links.
#include <filesystem>
#include <string>
#include <string_view>
#include <utility>

#include "support/result.h"

namespace platform {

class UniqueFd {
 public:
  explicit UniqueFd(int fd = -1) : fd_(fd) {}
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;
  ~UniqueFd() { close(); }

  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }
  void reset(int fd) {
    close();
    fd_ = fd;
  }
  // 0 or the errno of close: some file systems report write-back errors only here.
  int close();

 private:
  int fd_;
};

// 0 or an errno; an interrupted write is retried, one that takes nothing is an error.
int write_all(int fd, std::string_view bytes);

// A new, empty file at path, open for writing: whatever name was there (a symbolic link planted
// to a file elsewhere, a hard link, a leftover) is removed first and the file is created
// exclusively without following links, so nothing is ever written through it. A folder at path
// stays and is the error. Answers the descriptor, or -1 with errno set, as open does.
int create_fresh(const std::filesystem::path& path, unsigned mode = 0666);

// The bytes as the whole of a file created afresh (see create_fresh) and closed; 0 or the errno
// of the first failing step.
int write_fresh_file(const std::filesystem::path& path, std::string_view bytes);

// The whole file, or the errno of the first failing step. Unlike a stream, a failed read never
// passes for a shorter file (nor a folder for an empty one).
support::Result<std::string, int> read_whole_file(const std::filesystem::path& path);

// Creates a folder and its missing parents (0777 before the umask); 0 or the errno. The empty
// path is the working folder, which exists.
int create_folders(const std::filesystem::path& folder);

}  // namespace platform
