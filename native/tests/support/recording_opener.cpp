/*
 * Writes one shell stub under both opener names and puts its folder first on PATH. Each run of the
 * stub appends a line to a file named calls beside it, which calls() parses afresh and
 * wait_for_calls() polls.
 */
#include "support/recording_opener.h"

#include <cstdlib>
#include <sstream>
#include <thread>

#include "support/file_tree.h"

namespace testkit {
namespace {

// Called with a and b, the stub appends the line [a][b]; called without arguments, an empty line,
// which calls() returns as an empty list.
constexpr const char* kStub =
    "#!/bin/sh\n"
    "{ for a in \"$@\"; do printf '[%s]' \"$a\"; done; printf '\\n'; } >> \"$(dirname \"$0\")/calls\"\n";

std::string prepended_path(const std::filesystem::path& folder) {
  const char* old = std::getenv("PATH");
  // The fallback matters to the stub too, which finds dirname through PATH.
  return folder.string() + ":" + (old && *old ? old : "/usr/bin:/bin");
}

}  // namespace

RecordingOpener::RecordingOpener() {
  put_file(dir_ / "xdg-open", kStub, std::filesystem::perms::owner_all);
  put_file(dir_ / "open", kStub, std::filesystem::perms::owner_all);
  // env_ is declared after dir_ and so destroyed first: PATH is restored before the folder is
  // deleted.
  env_.set("PATH", prepended_path(dir_.path()));
}

std::vector<std::vector<std::string>> RecordingOpener::calls() const {
  std::vector<std::vector<std::string>> out;
  std::istringstream lines(read_file(dir_ / "calls"));
  std::string line;
  while (std::getline(lines, line)) {
    std::vector<std::string> args;
    std::size_t pos = 0;
    while (pos < line.size() && line[pos] == '[') {
      std::size_t end = line.find(']', pos);
      if (end == std::string::npos) break;
      args.push_back(line.substr(pos + 1, end - pos - 1));
      pos = end + 1;
    }
    out.push_back(std::move(args));
  }
  return out;
}

std::vector<std::vector<std::string>> RecordingOpener::wait_for_calls(std::size_t count,
                                                                      std::chrono::seconds limit) const {
  auto deadline = std::chrono::steady_clock::now() + limit;
  auto seen = calls();
  while (seen.size() < count && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    seen = calls();
  }
  // At the deadline this returns what has arrived, perhaps fewer than count, so callers must check
  // the size.
  return seen;
}

}  // namespace testkit
