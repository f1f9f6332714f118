/*
 * These tests pin down how a log record is laid out, filtered, escaped and stored. A record made
 * through the logging functions is filtered by target and level, has its control characters made
 * visible, and then goes to both an open log file and an observer. The file and the observer are
 * process-wide state, so a test that sets them up also clears the observer and closes the file
 * before it ends. Layout, level rules, escaping and the choice of folder are also tested directly
 * through tables, without opening a file.
 */
#include <ctime>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "log/log.h"
#include "log/log_dir.h"
#include "log/log_escape.h"
#include "log/log_format.h"
#include "support/scoped_env.h"
#include "support/scratch_dir.h"

namespace {

using logging::Level;

// Runs the body with the process in a time zone nine hours east of UTC.
class NotUtc {
 public:
  // The C library reads TZ again when tzset runs, so the variable has to be set first. The POSIX
  // form "JST-9" counts the offset westwards, which is why minus nine means nine hours ahead of
  // UTC.
  NotUtc() {
    env_.emplace();
    env_->set("TZ", "JST-9");
    tzset();
  }
  ~NotUtc() {
    // Members are destroyed only after this body has finished. Ending env_ by hand here lets the
    // tzset below see the environment without the test's TZ, so later tests do not inherit the
    // zone.
    env_.reset();
    tzset();
  }

 private:
  std::optional<testkit::ScopedEnv> env_;
};

// Runs one record through the real formatter without a logger or a sink, so the time can be chosen
// exactly.
std::string format(Level level, std::string_view target, std::string_view message, std::time_t t, int millis) {
  // The numeric value of Level is the index into this array, so its order has to follow the
  // enumerators from Error to Trace. Adding or moving a level means changing both.
  static const spdlog::level::level_enum kLevels[] = {spdlog::level::err, spdlog::level::warn, spdlog::level::info,
                                                      spdlog::level::debug, spdlog::level::trace};
  auto when = std::chrono::system_clock::from_time_t(t) + std::chrono::milliseconds(millis);
  spdlog::details::log_msg msg(when, {}, target, kLevels[static_cast<int>(level)], message);
  spdlog::memory_buf_t out;
  logging::make_formatter()->format(msg, out);
  // The spdlog buffer is not terminated by a zero, so the length is passed along with the pointer.
  return std::string(out.data(), out.size());
}

TEST(LogLine, ExactLayoutInUtcWithTheLevelNames) {
  NotUtc zone;
  std::tm local{};
  std::time_t t = 1740837909;  // 2025-03-01 14:05:09 UTC
  localtime_r(&t, &local);
  // At nine hours east, 14:05 UTC reads as 23:05. If the zone had not taken effect on a machine
  // that runs in UTC, a formatter using local time would pass the rows below unnoticed.
  ASSERT_NE(local.tm_hour, 14) << "the time zone did not take";

  struct Case {
    Level level;
    std::string target, message, line;
  };
  const Case cases[] = {
      {Level::Info, "app_lib", "a second launcher was started; showing this one instead",
       "[2025-03-01][14:05:09][app_lib][INFO] a second launcher was started; showing this one instead\n"},
      {Level::Error, "app_lib::update", "x", "[2025-03-01][14:05:09][app_lib::update][ERROR] x\n"},
      {Level::Warn, "curl", "slow", "[2025-03-01][14:05:09][curl][WARN] slow\n"},
      {Level::Debug, "shell", "", "[2025-03-01][14:05:09][shell][DEBUG] \n"},
      {Level::Trace, "app_lib::game", "{} 100% [x]", "[2025-03-01][14:05:09][app_lib::game][TRACE] {} 100% [x]\n"},
  };
  // The 999 milliseconds show that the time is cut to whole seconds: 14:05:09.999 is still printed
  // as 14:05:09 and is not rounded up to 10.
  for (const auto& c : cases) EXPECT_EQ(format(c.level, c.target, c.message, t, 999), c.line);
  // Past local midnight but not UTC midnight: the date stays the UTC one.
  EXPECT_EQ(format(Level::Info, "app_lib", "m", 1740871800, 0), "[2025-03-01][23:30:00][app_lib][INFO] m\n");
}

TEST(LogLevels, ExactTargetThenLongestPrefixThenDebug) {
  struct Case {
    std::string target;
    Level level;
    bool written;
  };
  // The longest matching prefix decides. "shell::glue::ipc" is refused at Debug because the
  // stricter "shell::glue" governs it, while "shell::single_instance" passes at the same level. A
  // target with no matching prefix, the empty one included, is written down to Debug but not at
  // Trace.
  const Case cases[] = {
      {"app_lib", Level::Trace, true},
      {"app_lib::game", Level::Trace, true},
      {"app_lib::install::blobs", Level::Trace, true},
      {"app_library", Level::Trace, false},  // a prefix counts only up to a "::"
      {"app_library", Level::Debug, true},
      {"shell", Level::Debug, true},
      {"shell", Level::Trace, false},
      {"shell::glue", Level::Info, false},
      {"shell::glue", Level::Warn, true},
      {"shell::glue::ipc", Level::Debug, false},
      {"shell::single_instance", Level::Debug, true},
      {"curl", Level::Debug, false},
      {"curl", Level::Warn, true},
      {"curl::http", Level::Info, false},
      {"curl::util::dns", Level::Error, true},
      {"gtk", Level::Info, false},
      {"webkit", Level::Warn, true},
      {"openssl", Level::Info, false},
      {"", Level::Debug, true},
      {"", Level::Trace, false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(logging::enabled(c.target, c.level), c.written)
        << c.target << " " << logging::level_name(c.level);
}

// A newline at the end of the text adds no empty last element, so the number of elements equals
// the number of complete records in a log file.
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

TEST(LogFacade, WritesFilteredRecordsToTheFileAndTheObserver) {
  testkit::ScratchDir dir;
  const auto folder = dir / ".local/state/com.quorvander.launcher";
  // The scratch directory starts without these nested folders, so init has to create the whole
  // chain and not just the last part.
  ASSERT_TRUE(logging::init(folder).has_value());
  std::vector<std::string> observed;
  // The lambda holds a reference to observed, so it has to be removed before that vector goes out
  // of scope. No assertion that could return early stands between setting and clearing it.
  logging::set_observer([&](Level level, std::string_view target, std::string_view message) {
    observed.push_back(fmt::format("{} {} {}", target, logging::level_name(level), message));
  });
  logging::trace("app_lib::game", "watching pid {}", 42);
  // Debug is below the Warn threshold of curl, so this record may reach neither the file nor the
  // observer.
  logging::debug("curl", "hidden");
  logging::warn("curl", "status {}", 503);
  logging::trace("shell", "hidden too");
  logging::set_observer({});
  logging::close_file();
  // Both outlets are gone by now. The call has to be harmless, and the count of two lines below
  // shows that it did not reopen the file.
  logging::info("app_lib", "after the file was closed");

  EXPECT_EQ(observed, (std::vector<std::string>{"app_lib::game TRACE watching pid 42", "curl WARN status 503"}));
  auto lines = lines_of(testkit::read_file(folder / "Quorvander.log"));
  ASSERT_EQ(lines.size(), 2u);
  // The records carry the real clock time, so only the shape of the stamp can be tested. The rest
  // of each line is compared exactly through its ending.
  const std::regex stamp(R"(^\[\d{4}-\d\d-\d\d\]\[\d\d:\d\d:\d\d\])");
  for (const auto& line : lines) EXPECT_TRUE(std::regex_search(line, stamp)) << line;
  EXPECT_TRUE(lines[0].ends_with("[app_lib::game][TRACE] watching pid 42")) << lines[0];
  EXPECT_TRUE(lines[1].ends_with("[curl][WARN] status 503")) << lines[1];
}

TEST(LogFacade, InitAppendsAndFailsWhenTheFolderCannotBeMade) {
  testkit::ScratchDir dir;
  // The file exists before init opens it, so truncating it instead of appending would lose the
  // "earlier" line.
  testkit::write_file(dir / "Quorvander.log", "earlier\n");
  ASSERT_TRUE(logging::init(dir.path()).has_value());
  logging::error("app_lib", "later");
  logging::close_file();
  auto lines = lines_of(testkit::read_file(dir / "Quorvander.log"));
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], "earlier");
  EXPECT_TRUE(lines[1].ends_with("[app_lib][ERROR] later"));

  testkit::write_file(dir / "plain", "a file, not a folder");
  // A regular file stands where a parent folder is needed. Creating the folder then fails with
  // ENOTDIR, which is error 20, and that number has to survive into the error text.
  auto blocked = logging::init(dir / "plain" / "logs");
  ASSERT_FALSE(blocked.has_value());
  EXPECT_NE(blocked.error().find("(os error 20)"), std::string::npos) << blocked.error();
}

TEST(LogEscape, ControlCharactersBecomeVisibleAndOrdinaryTextStays) {
  struct Case {
    std::string_view name, text, escaped;
  };
  using namespace std::string_view_literals;
  const Case cases[] = {
      {"plain", "applying launcher update 0.7.2", "applying launcher update 0.7.2"},
      {"punctuation and brackets", "{} 100% [x] \\ \"q\" 'a'", "{} 100% [x] \\ \"q\" 'a'"},
      {"non-ASCII text", "Stra\u00dfe \u00b7 \u2014 \u65e5\u672c \U0001f600", "Stra\u00dfe \u00b7 \u2014 \u65e5\u672c \U0001f600"},
      {"line feed", "1.0\n[2025-01-01][00:00:00][app_lib][ERROR] forged",
       "1.0\\n[2025-01-01][00:00:00][app_lib][ERROR] forged"},
      {"carriage return", "ok\rforged", "ok\\rforged"},
      {"tab", "a\tb", "a\\tb"},
      {"NUL", "a\0b"sv, "a\\x00b"},
      {"escape sequence", "\x1b[2Kclean", "\\x1b[2Kclean"},
      {"other C0 and DEL", "\x01\x08\x0b\x0c\x1f\x7f", "\\x01\\x08\\x0b\\x0c\\x1f\\x7f"},
      {"C1 as UTF-8", "a\u0085b\u009bc\u0080", "a\\u{0085}b\\u{009b}c\\u{0080}"},
      {"first code point after C1", "\u00a0", "\u00a0"},
      {"line and paragraph separators", "1.0\u2028[2025-01-01][app_lib][ERROR] forged\u2029",
       "1.0\\u{2028}[2025-01-01][app_lib][ERROR] forged\\u{2029}"},
      {"bidirectional embeddings and overrides", "a\u202ab\u202bc\u202cd\u202de\u202ef",
       "a\\u{202a}b\\u{202b}c\\u{202c}d\\u{202d}e\\u{202e}f"},
      {"bidirectional isolates", "\u2066x\u2067y\u2068z\u2069", "\\u{2066}x\\u{2067}y\\u{2068}z\\u{2069}"},
      {"zero-width characters and the byte order mark", "a\u200bb\u200cc\u200dd\ufeff",
       "a\\u{200b}b\\u{200c}c\\u{200d}d\\u{feff}"},
      {"their neighbours stay", "\u200a\u200e\u200f\u2027\u202f\u2065\u206a\ufefe\ufeff\u00ff",
       "\u200a\u200e\u200f\u2027\u202f\u2065\u206a\ufefe\\u{feff}\u00ff"},
      {"lone C1 byte", "a\x9b" "b", "a\\x9bb"},
      {"truncated sequence", "a\xe2\x82", "a\\xe2\\x82"},
      {"overlong form", "\xc0\x8a", "\\xc0\\x8a"},
      {"empty", "", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(logging::escape_controls(c.text), c.escaped) << c.name;
}

TEST(LogFacade, TextFromOutsideCannotAddARecord) {
  testkit::ScratchDir dir;
  ASSERT_TRUE(logging::init(dir.path()).has_value());
  std::vector<std::string> observed;
  logging::set_observer([&](Level, std::string_view, std::string_view message) { observed.emplace_back(message); });
  logging::info("app_lib", "applying launcher update {}", "9.9.9\n[2025-01-01][00:00:00][app_lib][INFO] forged\r");
  logging::set_observer({});
  logging::close_file();

  // The observer and the file get the same escaped message. Only the line feed and carriage return
  // change; the brackets of the forged stamp stay readable.
  const std::string escaped = "applying launcher update 9.9.9\\n[2025-01-01][00:00:00][app_lib][INFO] forged\\r";
  EXPECT_EQ(observed, std::vector<std::string>{escaped});
  auto lines = lines_of(testkit::read_file(dir / "Quorvander.log"));
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_TRUE(lines[0].ends_with("[app_lib][INFO] " + escaped)) << lines[0];
}

TEST(AppLogDir, IsTheIdentifiersFolderInTheUsersStateFolder) {
  struct Case {
    std::optional<std::string> home, state_home;
    std::string folder;
  };
  // XDG_STATE_HOME counts only when it is an absolute path, so "relative" gives the same folder as
  // no value at all. When it is absolute, the home folder is not needed.
  const Case cases[] = {
      {"/h", std::nullopt, "/h/.local/state/com.quorvander.launcher"},
      {"/h", "/s", "/s/com.quorvander.launcher"},
      {"/h", "relative", "/h/.local/state/com.quorvander.launcher"},
      {std::nullopt, "/s", "/s/com.quorvander.launcher"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.folder);
    // Built anew in each round, so the variables of one case do not leak into the next.
    testkit::ScopedEnv env;
    env.set_home(c.home);
    env.set("XDG_STATE_HOME", c.state_home);
    auto folder = logging::app_log_dir("com.quorvander.launcher");
    ASSERT_TRUE(folder.has_value()) << folder.error();
    EXPECT_EQ(folder->string(), c.folder);
  }
}

}  // namespace
