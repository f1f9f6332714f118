#include "report/log_tail.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <optional>
#include <string_view>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "log/log_escape.h"
#include "platform/text.h"
#include "report/redact.h"

namespace report {
namespace {

namespace fs = std::filesystem;

constexpr std::size_t kLineBudget = 500;

support::Result<std::string> read_whole(const fs::path& file) {
  int fd = open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return support::fail(platform::os_error(errno));
  std::string bytes;
  char buffer[64 * 1024];
  for (;;) {
    ssize_t n = read(fd, buffer, sizeof buffer);
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      int error = errno;
      close(fd);
      return support::fail(platform::os_error(error));
    }
    bytes.append(buffer, static_cast<std::size_t>(n));
  }
  close(fd);
  return bytes;
}

std::vector<std::string_view> split_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) {
      lines.push_back(text.substr(start));
      break;
    }
    std::string_view line = text.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    start = end + 1;
  }
  return lines;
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
  std::string text = platform::lossy_utf8(TRY(read_whole(file)));
  std::vector<std::string_view> lines = split_lines(text);
  std::size_t first = lines.size() > count ? lines.size() - count : 0;
  std::vector<std::string> out;
  out.reserve(lines.size() - first);
  // A control character left inside a line (a lone CR, an escape sequence) could pass for a
  // record of its own.
  for (std::size_t i = first; i < lines.size(); ++i) out.push_back(logging::escape_controls(redact(lines[i])));
  return out;
}

std::string log_tail(const fs::path& folder) {
  auto listed = list_log_files(folder);
  if (!listed) return fmt::format("<no log directory at {}>", platform::display(folder));
  std::vector<LogFile> files = std::move(*listed);
  if (files.empty()) return fmt::format("<no .log files in {}>", platform::display(folder));
  std::stable_sort(files.begin(), files.end(), newer);

  std::vector<std::string> blocks;
  std::size_t taken = 0;
  for (const LogFile& file : files) {
    if (taken >= kLineBudget) break;
    auto lines = tail_lines(file.path, kLineBudget - taken);
    if (!lines) {
      blocks.push_back(fmt::format("<could not read {}: {}>", platform::display(file.path), lines.error()));
      continue;
    }
    blocks.push_back(fmt::format("(from {})\n{}", platform::display(file.path), fmt::join(*lines, "\n")));
    taken += lines->size();
  }
  std::reverse(blocks.begin(), blocks.end());
  return fmt::format("{}", fmt::join(blocks, "\n"));
}

}  // namespace report
