/*
 * Builds the plain-text diagnostics report and saves it under the install root. collect_text
 * resolves the root, makes the reports folder, lets report_text assemble the sections and writes
 * the result; collect is the same with only the path kept. Gaps in the gathered data, such as no
 * installed build or no log folder, become placeholder lines or are left out, so the report still
 * appears. Only an unresolved root, an uncreatable folder or a failed write is returned as an
 * error.
 */
#include "report/collect.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <system_error>
#include <vector>

#include <fmt/format.h>

#include "config/installed_state.h"
#include "config/locations.h"
#include "config/release_config.h"
#include "install/plan.h"
#include "lib/version.h"
#include "platform/fd.h"
#include "platform/text.h"
#include "report/installed_build.h"
#include "report/log_tail.h"
#include "report/redact.h"
#include "support/unicode.h"

namespace report {
namespace {

namespace fs = std::filesystem;

// Pads the rule so that headings line up: "BUILD" has 5 characters and gets 55 signs. The size
// test keeps the unsigned subtraction from wrapping for titles of 60 or more.
std::string title_line(std::string_view title) {
  std::size_t rule = title.size() < 60 ? 60 - title.size() : 0;
  return fmt::format("===== {} {}\n", title, std::string(rule, '='));
}

// Values come from the environment and from files the release wrote: masked, and kept to
// their one line.
std::string field(std::string_view label, std::string_view value) {
  // The label is padded to 14 columns, so "channel" is followed by 7 spaces; a longer label is not
  // cut.
  return fmt::format("{:<14}{}\n", label, shown(value));
}

// Follows symbolic links; a path that cannot be examined counts as no folder.
bool is_folder(const fs::path& p) {
  struct stat st{};
  return stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The first candidate that exists as a folder wins, even if it holds little, and the install
// root's logs folder is the second choice. When neither exists, the text lists where it looked, so
// the reader of the report can tell a wrong path from a missing log.
std::string launcher_log_content(const std::optional<fs::path>& launcher_logs, const fs::path& root) {
  std::vector<fs::path> candidates;
  if (launcher_logs) candidates.push_back(*launcher_logs);
  candidates.push_back(root / "logs");
  for (const fs::path& folder : candidates)
    if (is_folder(folder)) return log_tail(folder);
  std::string text = "<no log directory found. looked in:";
  for (const fs::path& folder : candidates) text += "\n  " + shown_path(folder);
  return text + ">";
}

// Gives one of three answers: the folder is unknown, the file is not there, or the tail of the
// log. The first two are kept apart because one concerns the system and the other a game without a
// log.
std::string game_log_content(const std::optional<fs::path>& game_logs) {
  if (!game_logs) return "<the game's log folder could not be resolved on this system>";
  fs::path file = *game_logs / "Player.log";
  struct stat st{};
  if (stat(file.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
    return fmt::format("<no game log at {}: the game has not run on this account yet>", shown_path(file));
  return tail_block(file, tail_lines(file, 500));
}

// The installed build and the manifest are read independently, so either part can appear without
// the other. A build without a number or commit still gets those lines, marked unknown.
std::string install_section(const fs::path& root) {
  std::string out;
  if (auto build = installed_build(root)) {
    out += field("game version", build->version);
    out += field("build number", build->build_number ? std::to_string(*build->build_number) : "<unknown>");
    out += field("commit", build->commit.value_or("<unknown>"));
  } else {
    out += field("game version", "<nothing installed>");
  }
  if (auto manifest = config::installed_manifest(root)) {
    out += field("net protocol", std::to_string(manifest->net_protocol));
    // Counts the files of the executable tree and the content entries together: 40 and 2 give 42.
    out += field("tracked files",
                 std::to_string(manifest->executable_tree.files.size() + manifest->content.size()));
  }
  // The roots go in unmasked through display, not shown_path; the report's opening lines tell the
  // reader that install paths are included.
  out += field("install root", platform::display(root));
  if (auto game_root = config::game_root()) out += field("game root", platform::display(*game_root));
  return out;
}

// Assembles the sections in a fixed order and has no failure result, so each section must put its
// own gaps into words. The time is passed in so that the "generated" line and the file name carry
// the same number.
std::string report_text(std::uint64_t seconds, std::string_view note, const std::optional<fs::path>& launcher_logs,
                        const std::optional<fs::path>& game_logs, const fs::path& root) {
  const config::ReleaseConfig release = config::ReleaseConfig::from_env();
  std::string text = "Quorvander launcher report\n";
  text += fmt::format("generated: unix {}\n", seconds);
  text += "\n";
  text += "This file contains your install paths, which include your operating-system user name.\n";
  text += "It contains no account details, password, session token or signing key.\n";
  text += "Read it before posting it if you would rather not share the paths.\n";

  text += "\n\n" + title_line("BUILD");
  text += field("launcher", lib::kLauncherVersion);
  text += field("release base", release.base);
  text += field("channel", release.channel);
  text += field("platform", lib::kPlatform);

  text += "\n\n" + title_line("INSTALL");
  text += install_section(root);

  text += "\n\n" + title_line("SYSTEM");
  text += field("os", lib::kPlatform);
  text += field("arch", "x86_64");
  // Decimal gigabytes with one digit: 12345678901 bytes print as "12.3 GB".
  if (auto free = install::free_space(root))
    text += field("free space", fmt::format("{:.1f} GB", static_cast<double>(*free) / 1e9));
  else
    text += field("free space", "<unavailable on this platform>");

  text += "\n\n" + title_line("NOTE");
  // The player's own words to support, as typed.
  std::string_view trimmed = support::trim_white_space(note);
  text += trimmed.empty() ? std::string("<none given>") : std::string(trimmed);
  text += "\n";

  text += "\n\n" + title_line("LAUNCHER LOG (last 500 lines)");
  text += launcher_log_content(launcher_logs, root) + "\n";

  text += "\n\n" + title_line("GAME LOG (last 500 lines of Player.log)");
  text += game_log_content(game_logs) + "\n";
  return text;
}

}  // namespace

support::Result<CollectedReport> collect_text(std::string_view note, const std::optional<fs::path>& launcher_logs,
                                              const std::optional<fs::path>& game_logs) {
  // Without an install root there is nowhere to save the report, so the error goes straight back
  // to the caller.
  const fs::path root = TRY(config::install_root());
  const fs::path folder = root / "reports";
  std::error_code ec;
  // A folder that is already there is not an error, so this works for the first report and for
  // later ones.
  fs::create_directories(folder, ec);
  if (ec)
    return support::fail(
        fmt::format("could not create {}: {}", platform::display(folder), platform::os_error(ec.value())));

  auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
  auto secs = std::chrono::duration_cast<std::chrono::seconds>(since_epoch).count();
  // A clock set before 1970 gives a negative count, which becomes 0 instead of a huge unsigned
  // number.
  const std::uint64_t seconds = secs > 0 ? static_cast<std::uint64_t>(secs) : 0;

  std::string text = report_text(seconds, note, launcher_logs, game_logs, root);
  // The name has a resolution of one second: two reports within the same second share it, and the
  // later one replaces the earlier.
  const fs::path file = folder / fmt::format("quorvander-report-{}.txt", seconds);
  // Created afresh: a link planted at the report's name is replaced, never written through.
  if (int code = platform::write_fresh_file(file, text); code != 0)
    return support::fail(fmt::format("could not write {}: {}", platform::display(file), platform::os_error(code)));
  // The text is moved out only now, after the write has used it.
  return CollectedReport{file, std::move(text)};
}

support::Result<fs::path> collect(std::string_view note, const std::optional<fs::path>& launcher_logs,
                                  const std::optional<fs::path>& game_logs) {
  // Saves the file just as collect_text does; the text is dropped and an error passes through
  // unchanged.
  return TRY(collect_text(note, launcher_logs, game_logs)).path;
}

}  // namespace report
