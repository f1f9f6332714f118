#pragma once
// An owned file descriptor, whole-buffer writes and files created without following links.
#include <cerrno>
#include <cstddef>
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

// The whole file, or the errno of the first failing step: for the system's own files (such as
// those under /sys); files the launcher keeps are read with read_state_file. Unlike a stream, a
// failed read never passes for a shorter file (nor a folder for an empty one).
support::Result<std::string, int> read_whole_file(const std::filesystem::path& path);

// Why a file the launcher keeps could not be read back.
struct ReadError {
  std::filesystem::path path;
  int code = 0;        // the errno of the failing step, or 0 when `reason` says why
  std::string reason;  // "not a regular file", "larger than {cap} bytes"

  bool missing() const { return code == ENOENT; }
  // "could not read {path}: {why}", the path in its display form.
  std::string message() const;
};

// A file the launcher wrote, read back as outside input: a link at its name is not followed,
// a FIFO or device there is refused without being waited on, and a file longer than `cap` is
// refused instead of filling memory. Unlike a stream, a failed read never passes for a shorter
// file (nor a folder for an empty one).
support::Result<std::string, ReadError> read_state_file(const std::filesystem::path& path, std::size_t cap);

// Creates a folder and its missing parents (0777 before the umask); 0 or the errno. The empty
// path is the working folder, which exists.
int create_folders(const std::filesystem::path& folder);

// The same for the folders of `relative` below `base`, never through a link: a link met on the
// way is replaced by a real folder (what it points to is left alone). `base` itself is followed.
// Another kind of file in the way is the error.
int create_folders_below(const std::filesystem::path& base, const std::filesystem::path& relative);

// Whether a folder on the way from `base` to base/relative (base itself and the last name not
// counted) is a link.
bool link_on_the_way(const std::filesystem::path& base, const std::filesystem::path& relative);

}  // namespace platform
