#include "report/log_tail.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <string_view>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "platform/fd.h"
#include "platform/text.h"
#include "report/redact.h"

namespace report {
namespace {

namespace fs = std::filesystem;

constexpr std::size_t kLineBudget = 500;
// Files are read from their end in blocks of this size, so a log of any size costs the same.
constexpr std::size_t kBlockSize = 64 * 1024;
// A longer line keeps its start: 500 such lines stay a few MiB whatever the file holds.
constexpr std::size_t kLineLimit = 8 * 1024;

// Up to `size` bytes at `offset`: fewer only at the end of the file. 0 or an errno.
int read_at(int fd, std::uint64_t offset, std::size_t size, std::string& out) {
  out.resize(size);
  std::size_t got = 0;
  while (got < size) {
    const ssize_t n = pread(fd, out.data() + got, size - got, static_cast<off_t>(offset + got));
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    got += static_cast<std::size_t>(n);
  }
  out.resize(got);
  return 0;
}

// Where a line lies in the file; `ended` when an LF follows it.
struct LineSpan {
  std::uint64_t from, to;
  bool ended;
};

// The spans of the last `count` lines, found by reading back from the end of the file.
support::Result<std::vector<LineSpan>, int> last_line_spans(int fd, std::uint64_t size, std::size_t count) {
  std::vector<LineSpan> spans;
  if (size == 0 || count == 0) return spans;
  std::string block;
  if (int error = read_at(fd, size - 1, 1, block); error != 0) return std::unexpected(error);
  // A final LF ends the last line and starts no new one.
  const bool final_lf = block == "\n";
  std::uint64_t line_end = final_lf ? size - 1 : size;
  bool ended = final_lf;
  for (std::uint64_t pos = line_end; pos > 0 && spans.size() < count;) {
    const std::size_t length = static_cast<std::size_t>(std::min<std::uint64_t>(kBlockSize, pos));
    pos -= length;
    if (int error = read_at(fd, pos, length, block); error != 0) return std::unexpected(error);
    for (std::size_t at = block.size(); spans.size() < count;) {
      const void* lf = memrchr(block.data(), '\n', at);
      if (lf == nullptr) break;
      at = static_cast<std::size_t>(static_cast<const char*>(lf) - block.data());
      spans.push_back({pos + at + 1, line_end, ended});
      line_end = pos + at;
      ended = true;
    }
  }
  if (spans.size() < count) spans.push_back({0, line_end, ended});
  std::reverse(spans.begin(), spans.end());
  return spans;
}

// One line as the report shows it: decoded, masked and escaped, a long one cut on a character
// boundary with a note of how much is left out.
support::Result<std::string, int> read_line(int fd, const LineSpan& span) {
  std::uint64_t length = span.to - span.from;
  std::string bytes;
  if (int error = read_at(fd, span.from, static_cast<std::size_t>(std::min<std::uint64_t>(length, kLineLimit + 1)),
                          bytes);
      error != 0)
    return std::unexpected(error);
  // A CR right before the LF goes with it.
  if (span.ended && length > 0) {
    std::string last;
    if (bytes.size() == length) {
      last = bytes.substr(bytes.size() - 1);
    } else if (int error = read_at(fd, span.to - 1, 1, last); error != 0) {
      return std::unexpected(error);
    }
    if (last == "\r") {
      --length;
      if (bytes.size() > length) bytes.resize(static_cast<std::size_t>(length));
    }
  }
  if (length <= kLineLimit && bytes.size() == length) return shown(platform::lossy_utf8(bytes));
  std::size_t keep = std::min(kLineLimit, bytes.size());
  for (int back = 0; back < 3 && keep > 0 && keep < bytes.size() &&
                     (static_cast<unsigned char>(bytes[keep]) & 0xC0) == 0x80;
       ++back)
    --keep;
  bytes.resize(keep);
  return fmt::format("{} <... {} bytes cut; the log file has them ...>", shown(platform::lossy_utf8(bytes)),
                     length - keep);
}

struct LogFile {
  fs::path path;
  timespec modified;
};

bool newer(const LogFile& a, const LogFile& b) {
  if (a.modified.tv_sec != b.modified.tv_sec) return a.modified.tv_sec > b.modified.tv_sec;
  return a.modified.tv_nsec > b.modified.tv_nsec;
}

struct DirCloser {
  void operator()(DIR* d) const { closedir(d); }
};

// nullopt: the folder cannot be listed.
std::optional<std::vector<LogFile>> list_log_files(const fs::path& folder) {
  std::unique_ptr<DIR, DirCloser> dir(opendir(folder.c_str()));
  if (!dir) return std::nullopt;
  std::vector<LogFile> files;
  while (dirent* entry = readdir(dir.get())) {
    fs::path name(entry->d_name);
    if (name == "." || name == "..") continue;
    if (name.extension() != ".log") continue;
    fs::path path = folder / name;
    struct stat st{};
    if (lstat(path.c_str(), &st) != 0) continue;
#ifdef __APPLE__
    files.push_back({path, st.st_mtimespec});
#else
    files.push_back({path, st.st_mtim});
#endif
  }
  return files;
}

}  // namespace

support::Result<std::vector<std::string>> tail_lines(const fs::path& file, std::size_t count) {
  platform::UniqueFd fd(open(file.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd.valid()) return support::fail(platform::os_error(errno));
  struct stat st{};
  if (fstat(fd.get(), &st) != 0) return support::fail(platform::os_error(errno));
  if (S_ISDIR(st.st_mode)) return support::fail(platform::os_error(EISDIR));
  auto spans = last_line_spans(fd.get(), static_cast<std::uint64_t>(st.st_size), count);
  if (!spans) return support::fail(platform::os_error(spans.error()));
  std::vector<std::string> lines;
  lines.reserve(spans->size());
  for (const LineSpan& span : *spans) {
    auto line = read_line(fd.get(), span);
    if (!line) return support::fail(platform::os_error(line.error()));
    lines.push_back(std::move(*line));
  }
  return lines;
}

std::string shown_path(const fs::path& path) { return shown(platform::display(path)); }

std::string tail_block(const fs::path& file, const support::Result<std::vector<std::string>>& lines) {
  if (!lines) return fmt::format("<could not read {}: {}>", shown_path(file), shown(lines.error()));
  return fmt::format("(from {})\n{}", shown_path(file), fmt::join(*lines, "\n"));
}

std::string log_tail(const fs::path& folder) {
  auto listed = list_log_files(folder);
  if (!listed) return fmt::format("<no log directory at {}>", shown_path(folder));
  std::vector<LogFile> files = std::move(*listed);
  if (files.empty()) return fmt::format("<no .log files in {}>", shown_path(folder));
  std::stable_sort(files.begin(), files.end(), newer);

  std::vector<std::string> blocks;
  std::size_t taken = 0;
  for (const LogFile& file : files) {
    if (taken >= kLineBudget) break;
    auto lines = tail_lines(file.path, kLineBudget - taken);
    blocks.push_back(tail_block(file.path, lines));
    if (lines) taken += lines->size();
  }
  std::reverse(blocks.begin(), blocks.end());
  return fmt::format("{}", fmt::join(blocks, "\n"));
}

}  // namespace report
