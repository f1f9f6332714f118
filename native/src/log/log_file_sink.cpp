/*
 * Appends formatted log records to the current file and moves that file aside under a UTC stamp
 * once it is full. spdlog's base class calls sink_it_ with its mutex held, so fd_ and size_ need
 * no lock of their own there. sink_it_ opens the file if necessary, rotates it when the record
 * would not fit, then passes the record to write_all. fd_ is -1 while no file is open, and size_
 * counts the bytes held against the limit.
 */
#include "log/log_file_sink.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <vector>

#include <fmt/format.h>

#include "platform/text.h"
#include "log/log_format.h"

namespace logging {
namespace fs = std::filesystem;
namespace {

// Zero-padded from year down to second, so text order is time order: 0 gives
// "1970-01-01_00-00-00".
std::string utc_stamp(std::time_t t) {
  std::tm tm{};
  gmtime_r(&t, &tm);
  return fmt::format("{:04}-{:02}-{:02}_{:02}-{:02}-{:02}", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour,
                     tm.tm_min, tm.tm_sec);
}

std::string failed(std::string_view action, const fs::path& path, int code) {
  return fmt::format("could not {} {}: {}", action, platform::display(path), platform::os_error(code));
}

}  // namespace

void report_failure(std::string_view what) {
  std::fprintf(stderr, "Quorvander log: %.*s\n", static_cast<int>(what.size()), what.data());
  std::fflush(stderr);
}

RotatingFileSink::RotatingFileSink(Options options) : options_(std::move(options)) {
  set_formatter_(make_formatter());
}

RotatingFileSink::~RotatingFileSink() { close_current(); }

support::Result<std::shared_ptr<RotatingFileSink>> RotatingFileSink::open(Options options) {
  // The constructor is private, out of make_shared's reach.
  std::shared_ptr<RotatingFileSink> sink(new RotatingFileSink(std::move(options)));
  TRY_VOID(sink->open_current());
  if (sink->size_ >= sink->options_.limit) {
    // A failed rotation is only reported; the sink is still returned, and sink_it_ opens the file
    // again if none is open.
    if (auto rotated = sink->rotate(); !rotated) report_failure(rotated.error());
  }
  return sink;
}

fs::path RotatingFileSink::current_path() const { return options_.folder / (options_.package + ".log"); }

support::Result<void> RotatingFileSink::open_current() {
  const fs::path path = current_path();
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0666);
  if (fd < 0) return support::fail(failed("open", path, errno));
  struct stat info;
  if (::fstat(fd, &info) != 0) {
    // Saved first, because close may overwrite errno.
    int code = errno;
    ::close(fd);
    return support::fail(failed("read the size of", path, code));
  }
  fd_ = fd;
  size_ = S_ISREG(info.st_mode) ? static_cast<std::uint64_t>(info.st_size) : 0;
  return {};
}

void RotatingFileSink::close_current() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  size_ = 0;
}

support::Result<void> RotatingFileSink::rotate() {
  // An open descriptor would follow the file through the rename, and open_current would overwrite
  // fd_ without closing it.
  close_current();
  const fs::path current = current_path();
  std::error_code ec;
  if (!fs::exists(fs::symlink_status(current, ec))) return open_current();

  // Rotated files, oldest first: "{package}_{date}.log"; ".bak" files never match.
  const std::string prefix = options_.package + "_";
  const std::string current_name = current.filename().string();
  std::vector<std::pair<std::string, fs::path>> rotated;
  for (fs::directory_iterator it(options_.folder, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (name == current_name || !name.starts_with(prefix) || !name.ends_with(".log") ||
        name.size() < prefix.size() + 4)
      continue;
    rotated.emplace_back(name.substr(prefix.size(), name.size() - prefix.size() - 4), it->path());
  }
  if (ec) report_failure(failed("list", options_.folder, ec.value()));
  std::sort(rotated.begin(), rotated.end());
  // Leaves a place for the file about to be rotated: with keep at 3 and four dated files, room is
  // 2, so the two oldest go and the rename below brings the count back to three.
  const std::size_t room = options_.keep > 0 ? options_.keep - 1 : 0;
  for (std::size_t i = 0; rotated.size() - i > room; ++i) {
    if (::unlink(rotated[i].second.c_str()) != 0) report_failure(failed("delete", rotated[i].second, errno));
  }

  const fs::path dated = options_.folder / (prefix + utc_stamp(options_.now()) + ".log");
  support::Result<void> moved;
  // Two rotations within one second produce the same name. The earlier file steps aside to ".bak",
  // since rename would silently replace it; if that step fails, the current file is not renamed
  // either.
  if (fs::exists(fs::symlink_status(dated, ec))) {
    fs::path bak = dated;
    bak += ".bak";
    if (::rename(dated.c_str(), bak.c_str()) != 0) moved = support::fail(failed("rename", dated, errno));
  }
  if (moved && ::rename(current.c_str(), dated.c_str()) != 0) moved = support::fail(failed("rename", current, errno));
  // Whatever happened, keep a current file to write to.
  auto reopened = open_current();
  if (!moved) return moved;
  return reopened;
}

support::Result<void> RotatingFileSink::write_all(std::string_view record) {
  while (!record.empty()) {
    ssize_t n = ::write(fd_, record.data(), record.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return support::fail(failed("write to", current_path(), errno));
    }
    size_ += static_cast<std::uint64_t>(n);
    // A write may take only part of the record; the loop goes on with the rest.
    record.remove_prefix(static_cast<std::size_t>(n));
  }
  return {};
}

void RotatingFileSink::sink_it_(const spdlog::details::log_msg& msg) {
  spdlog::memory_buf_t formatted;
  formatter_->format(msg, formatted);
  const std::string_view record(formatted.data(), formatted.size());

  if (fd_ < 0) {
    if (auto opened = open_current(); !opened) {
      report_failure(opened.error() + "; record dropped");
      return;
    }
  }
  // A record is never split: one that would pass the limit starts a fresh file, even when it
  // alone is larger than the limit.
  if (size_ > 0 && size_ + record.size() > options_.limit) {
    // With a limit of 5,000,000 and 4,999,900 bytes written, a 100-byte record still fits exactly,
    // while a 101-byte one rotates first.
    if (auto rotated = rotate(); !rotated) {
      report_failure(rotated.error() + "; record dropped");
      return;
    }
  }
  if (auto written = write_all(record); !written) report_failure(written.error() + "; record dropped");
}

}  // namespace logging
