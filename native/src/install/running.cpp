/*
 * Asks pgrep for processes by file name, then counts a pid only if its executable resolves to the
 * same canonical path as the configured game. The name merely narrows the search; the path
 * decides. A step that fails answers false or skips that one pid.
 */
#include "install/running.h"

#include <charconv>
#include <limits>
#include <system_error>

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include "config/locations.h"
#include "platform/process_query.h"
#include "platform/text.h"

namespace install {

std::string process_name(const std::filesystem::path& exe) {
  const std::string name = exe.filename().native();
  if (name.empty() || platform::lossy_utf8(name) != name) return "Quorvander";
  return name;
}

std::vector<std::uint32_t> candidate_pids(std::string_view output) {
  const std::string text = platform::lossy_utf8(output);
  const auto* s = reinterpret_cast<const uint8_t*>(text.data());
  const int32_t length = static_cast<int32_t>(text.size());
  std::vector<std::uint32_t> pids;
  auto take = [&](int32_t begin, int32_t end) {
    std::string_view piece(text.data() + begin, static_cast<std::size_t>(end - begin));
    // from_chars accepts no plus sign, so one is dropped: "+12" gives 12, while "++12" and "-12"
    // fail the digit test below.
    if (piece.starts_with('+')) piece.remove_prefix(1);
    if (piece.empty() || piece.front() < '0' || piece.front() > '9') return;
    std::uint32_t pid = 0;
    auto [end_ptr, ec] = std::from_chars(piece.data(), piece.data() + piece.size(), pid);
    // Both tests are needed: "12a" parses as 12 but stops early, and 4294967296 is out of range.
    if (ec == std::errc() && end_ptr == piece.data() + piece.size()) pids.push_back(pid);
  };
  int32_t i = 0;
  int32_t start = -1;
  while (i < length) {
    const int32_t at = i;
    UChar32 c;
    U8_NEXT(s, i, length, c);
    const bool space = c >= 0 && u_isUWhiteSpace(c);
    if (space && start >= 0) {
      take(start, at);
      start = -1;
    } else if (!space && start < 0) {
      start = at;
    }
  }
  // The last piece may end with the text instead of white space.
  if (start >= 0) take(start, length);
  return pids;
}

bool any_runs_from(const std::filesystem::path& exe, std::span<const std::uint32_t> pids) {
  for (std::uint32_t pid : pids) {
    // A larger value would turn negative in the cast to pid_t.
    if (pid > static_cast<std::uint32_t>(std::numeric_limits<pid_t>::max())) continue;
    auto reported = platform::process_executable(static_cast<pid_t>(pid));
    if (!reported) continue;
    std::error_code ec;
    auto canonical = std::filesystem::canonical(std::filesystem::path(*reported), ec);
    if (ec) continue;
    if (canonical == exe) return true;
  }
  return false;
}

bool game_is_running() {
  auto exe = config::resolve_game_exe();
  if (!exe) return false;
  std::error_code ec;
  // Links are resolved first, because any_runs_from compares against resolved paths and pgrep
  // needs the real file's name.
  auto canonical = std::filesystem::canonical(*exe, ec);
  if (ec) return false;
  auto output = platform::run_for_output("pgrep", {"-x", process_name(canonical)});
  if (!output) return false;
  return any_runs_from(canonical, candidate_pids(*output));
}

}  // namespace install
