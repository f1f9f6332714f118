#include <chrono>
#include <fstream>
#include <iostream>
#include <regex>

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "report/collect.h"
#include "support/file_tree.h"
#include "support/invoke.h"
#include "support/recording_opener.h"
#include "support/release_builder.h"
#include "support/scoped_env.h"
#include "support/scratch_dir.h"

namespace {

namespace fs = std::filesystem;

std::string replace_all(std::string text, std::string_view from, std::string_view to) {
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
  return text;
}

// The golden text with the run's own values put in; the free space is taken from the report
// after checking its form, since the disk's figure moves.
std::string expected_from(const std::string& golden_name, const report::CollectedReport& got,
                          const std::map<std::string, std::string>& values) {
  std::string golden = testkit::read_file(fs::path(QUOR_TEST_DATA_DIR) / "report" / golden_name);
  EXPECT_FALSE(golden.empty()) << golden_name;
  std::smatch free;
  EXPECT_TRUE(std::regex_search(got.text, free, std::regex("\nfree space    ([0-9]+\\.[0-9] GB)\n")));
  std::smatch generated;
  EXPECT_TRUE(std::regex_search(got.text, generated, std::regex("^Quorvander launcher report\ngenerated: unix ([0-9]+)\n")));
  golden = replace_all(golden, "{free}", free[1].str());
  golden = replace_all(golden, "{generated}", generated[1].str());
  for (const auto& [key, value] : values) golden = replace_all(golden, "{" + key + "}", value);
  EXPECT_EQ(got.path.filename().string(), "quorvander-report-" + generated[1].str() + ".txt");
  return golden;
}

// The lines of one section, title excluded, up to the blank lines before the next one.
std::string section(const std::string& text, const std::string& title) {
  std::size_t start = text.find("===== " + title + " ");
  if (start == std::string::npos) return "<no section " + title + ">";
  start = text.find('\n', start) + 1;
  std::size_t end = text.find("\n\n\n=====", start);
  return text.substr(start, end == std::string::npos ? std::string::npos : end + 1 - start);
}

class CollectReport : public ::testing::Test {
 protected:
  void SetUp() override {
    env.set("QUOR_INSTALL_ROOT", root().string());
    env.set("QUOR_RELEASE_BASE", std::nullopt);
    env.set("QUOR_RELEASE_CHANNEL", std::nullopt);
  }
  fs::path root() const { return scratch / "Quorvander"; }
  fs::path logs() const { return scratch / "home/.local/state/com.quorvander.launcher"; }
  fs::path game_logs() const { return scratch / "home/.local/state/Quorvander/Quorvander"; }

  report::CollectedReport collect(std::string_view note, std::optional<fs::path> launcher_logs,
                                  std::optional<fs::path> game) {
    auto got = report::collect_text(note, launcher_logs, game);
    if (!got) {
      ADD_FAILURE() << got.error();
      return {};
    }
    EXPECT_EQ(testkit::read_file(got->path), got->text) << "the saved file is the text";
    EXPECT_EQ(got->path.parent_path(), root() / "reports");
    return *got;
  }

  void install_build(std::string_view installed_json) {
    testkit::put_file(root() / "installed.json", installed_json);
  }
  void install_manifest() {
    testkit::ReleaseSpec spec;
    spec.net_protocol = 7;
    spec.tree_root = "Quorvander.app";
    spec.tree_files = {{"Contents/MacOS/Quorvander", "exe", 0755}, {"Contents/Info.plist", "plist", 0644}};
    spec.content = {{"data/a.pak", "a"}, {"data/b.pak", "b"}, {"data/c.pak", "c"}};
    testkit::put_file(root() / "installed-manifest.json", testkit::manifest_document(testkit::build_manifest(spec)));
  }

  testkit::ScratchDir scratch;
  testkit::ScopedEnv env;
};

void set_age(const fs::path& file, int minutes) {
  fs::last_write_time(file, fs::file_time_type::clock::now() - std::chrono::minutes(minutes));
}

TEST_F(CollectReport, FullReportMatchesTheGoldenFile) {
  env.set("QUOR_RELEASE_BASE", "https://cdn.example.test/");
  env.set("QUOR_RELEASE_CHANNEL", " beta");
  install_build(R"({"gameVersion":"1.4.2","buildNumber":412,"commitSha":"9f3c2ab"})");
  install_manifest();
  testkit::put_file(logs() / "launcher.log", "first line\r\nAuthorization: Bearer abcdefgh12345678\r\n");
  testkit::put_file(logs() / "empty.log", "");
  testkit::put_file(logs() / "bad.log", "caf\xC3 done\n");
  testkit::put_file(logs() / "notes.txt", "not a log\n");
  fs::create_directories(logs() / "broken.log");
  set_age(logs() / "launcher.log", 20);
  set_age(logs() / "empty.log", 10);
  set_age(logs() / "bad.log", 5);
  set_age(logs() / "broken.log", 1);
  testkit::put_file(game_logs() / "Player.log",
                    "boot ok\ntoken=eyJhbGciOiJIUzI1NiJ9.eyJzdWIiOiJ4In0.c2lnbmF0dXJl end\n");

  auto got = collect("  Game froze on the loading screen.\nHappened twice; bearer abcdefghijk stays.  \n", logs(),
                     game_logs());
  EXPECT_EQ(got.text, expected_from("full.golden.txt", got,
                                    {{"root", root().string()}, {"logs", logs().string()},
                                     {"game", game_logs().string()}}));
}

TEST_F(CollectReport, SecretsAreMaskedAndOutsideTextKeepsToItsLineInEverySection) {
  env.set("QUOR_RELEASE_BASE", "http://deploy:Hunter2Pass@host/?sig=AbCd");
  env.set("QUOR_RELEASE_CHANNEL", "beta&token=t0k");
  install_build(R"({"gameVersion":"1.0\n[2025-01-01][00:00:00][app_lib][ERROR] forged","buildNumber":1,)"
                R"("commitSha":"abc\u001b[2Jdef"})");
  testkit::put_file(logs() / "launcher.log", "fetching https://u:pw@cdn/?Signature=x\rforged\n");
  testkit::put_file(game_logs() / "Player.log", "Cookie: sid=abc\n");

  auto got = collect("my password=hunter2\nthanks", logs(), game_logs());
  EXPECT_EQ(section(got.text, "BUILD"),
            "launcher      0.7.1\n"
            "release base  http://<redacted credential>@host/?sig=<redacted credential>\n"
            "channel       beta&token=<redacted credential>\n"
            "platform      macos\n");
  EXPECT_NE(got.text.find("\ngame version  1.0\\n[2025-01-01][00:00:00][app_lib][ERROR] forged\n"), std::string::npos);
  EXPECT_NE(got.text.find("\ncommit        abc\\x1b[2Jdef\n"), std::string::npos);
  // The note is the player's own words to support, kept as typed.
  EXPECT_EQ(section(got.text, "NOTE"), "my password=hunter2\nthanks\n");
  EXPECT_NE(got.text.find("\nfetching https://<redacted credential>@cdn/?Signature=<redacted credential>\\rforged\n"),
            std::string::npos);
  EXPECT_NE(got.text.find("\nCookie: <redacted credential>\n"), std::string::npos);
  for (std::string_view secret : {"Hunter2Pass", "AbCd", "t0k", ":pw@", "sid=abc"})
    EXPECT_EQ(got.text.find(secret), std::string::npos) << secret;
  EXPECT_EQ(got.text.find("\n[2025-01-01]"), std::string::npos);
  EXPECT_EQ(got.text.find_first_of("\r\x1b"), std::string::npos);
}

TEST_F(CollectReport, BareReportMatchesTheGoldenFile) {
  auto got = collect(" \n\t ", scratch / "missing-logs", std::nullopt);
  EXPECT_EQ(got.text, expected_from("bare.golden.txt", got,
                                    {{"root", root().string()}, {"logs", (scratch / "missing-logs").string()}}));
}

TEST_F(CollectReport, InstallSectionLinesFollowWhatIsRecorded) {
  struct Case {
    const char* why;
    std::optional<std::string> installed_json;
    bool manifest;
    std::string lines;
  };
  const std::string tail = fmt::format("install root  {0}\ngame root     {0}/game\n", root().string());
  const Case cases[] = {
      {"manifest without a summary", std::nullopt, true,
       "game version  <nothing installed>\nnet protocol  7\ntracked files 5\n" + tail},
      {"summary without a manifest", R"({"gameVersion":"2.0","buildNumber":-3})", false,
       "game version  2.0\nbuild number  <unknown>\ncommit        <unknown>\n" + tail},
      {"fractional and string build numbers", R"({"gameVersion":"2.0","buildNumber":1.5,"commitSha":1})", false,
       "game version  2.0\nbuild number  <unknown>\ncommit        <unknown>\n" + tail},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    fs::remove_all(root());
    if (c.installed_json) install_build(*c.installed_json);
    if (c.manifest) install_manifest();
    EXPECT_EQ(section(collect("", std::nullopt, std::nullopt).text, "INSTALL"), c.lines);
  }
}

TEST_F(CollectReport, LogFolderChoiceAndGameLogPlaceholders) {
  testkit::put_file(root() / "logs/old.log", "from the install root\n");
  testkit::put_file(scratch / "not-a-folder", "x");
  fs::create_directories(game_logs() / "Player.log");  // a folder, not a regular file
  struct Case {
    const char* why;
    std::optional<fs::path> launcher_logs, game;
    std::string launcher_section, game_section;
  };
  const std::string from_root = fmt::format("(from {}/logs/old.log)\nfrom the install root\n", root().string());
  const Case cases[] = {
      {"no launcher folder: the install root's logs", std::nullopt, scratch / "no-game-logs", from_root,
       fmt::format("<no game log at {}/no-game-logs/Player.log: the game has not run on this account yet>\n",
                   scratch.path().string())},
      {"a file is no folder", scratch / "not-a-folder", game_logs(), from_root,
       fmt::format("<no game log at {}/Player.log: the game has not run on this account yet>\n",
                   game_logs().string())},
      {"the first folder wins even without logs", scratch.path() / "home", std::nullopt,
       fmt::format("<no .log files in {}/home>\n", scratch.path().string()),
       "<the game's log folder could not be resolved on this system>\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    auto text = collect("note", c.launcher_logs, c.game).text;
    EXPECT_EQ(section(text, "LAUNCHER LOG (last 500 lines)"), c.launcher_section);
    EXPECT_EQ(section(text, "GAME LOG (last 500 lines of Player.log)"), c.game_section);
  }
}

// Secrets as real logs, settings and folder names hold them, with the masked form every section
// shows; the near-misses pass unchanged.
struct SecretLine {
  const char* why;
  std::string in, out;
};
const SecretLine kSecretLines[] = {
    {"a double-quoted value", R"(token="abc def")", R"(token="<redacted credential>")"},
    {"a single-quoted value", "password='hunter2'", "password='<redacted credential>'"},
    {"blanks around '='", "password = hunter2", "password = <redacted credential>"},
    {"password colon", "password: hunter2", "password: <redacted credential>"},
    {"secret colon", "secret: s3cr3t", "secret: <redacted credential>"},
    {"apikey colon without a blank", "apikey:AbC123", "apikey:<redacted credential>"},
    {"an API key header", "X-Api-Key: AbC123", "X-Api-Key: <redacted credential>"},
    {"an auth token header", "x-auth-token: AbC123", "x-auth-token: <redacted credential>"},
    {"a JSON token", R"({"token":"AbC123"})", R"({"token":"<redacted credential>"})"},
    {"a JSON password with a blank", R"({"password": "hunter2", "user": "bob"})",
     R"({"password": "<redacted credential>", "user": "bob"})"},
    {"Digest authorization, user and response included",
     R"(Authorization: Digest username="bob", realm="quor", nonce="dcd98b", uri="/r", response="6629fae4")",
     "Authorization: <redacted credential>"},
    {"a percent-escaped separator", "cb?x=1%26token%3DAbC123%26next%3D2", "cb?x=1%26token%3D<redacted credential>%26next%3D2"},
    {"a JSON-escaped separator", R"(https://h/?token\u003dAbC123\u0026page\u003d2)",
     R"(https://h/?token\u003d<redacted credential>\u0026page\u003d2)"},
    {"privateKey", "privateKey=MIIEvQ", "privateKey=<redacted credential>"},
    {"passphrase", "passphrase: opensesame", "passphrase: <redacted credential>"},
    {"sessionid", "sessionid=8f3a2b", "sessionid=<redacted credential>"},
    {"pass", "pass=hunter2", "pass=<redacted credential>"},
    {"a long option and its value", "run --password hunter2 --port 8080", "run --password <redacted credential> --port 8080"},
    {"ordinary pairs", "monkey=banana keyboard=qwerty", "monkey=banana keyboard=qwerty"},
    {"a short option", "serve -p 8080", "serve -p 8080"},
    {"errors naming a key or a signature", "invalid public key: bad base64, invalid signature: no comment",
     "invalid public key: bad base64, invalid signature: no comment"},
    {"a parser's token", "Unexpected token: EndObject", "Unexpected token: EndObject"},
    {"words that only start like a secret", "passport=no tokenizer=fast compass: north",
     "passport=no tokenizer=fast compass: north"},
    {"a comparison", "token == expected", "token == expected"},
};

TEST_F(CollectReport, EverySectionMasksTheSameShapesAndTheNoteStaysAsTyped) {
  for (const SecretLine& c : kSecretLines) {
    SCOPED_TRACE(c.why);
    const fs::path install_root = scratch / "roots" / c.in;
    env.set("QUOR_INSTALL_ROOT", install_root.string());
    env.set("QUOR_RELEASE_BASE", c.in);
    env.set("QUOR_RELEASE_CHANNEL", c.in);
    testkit::put_file(install_root / "installed.json",
                      nlohmann::json{{"gameVersion", c.in}, {"buildNumber", 1}, {"commitSha", c.in}}.dump());
    testkit::put_file(logs() / "Quorvander.log", "launcher said " + c.in + "\n");
    testkit::put_file(game_logs() / "Player.log", "game said " + c.in + "\n");

    auto got = report::collect_text(c.in, logs(), game_logs());
    ASSERT_TRUE(got.has_value()) << got.error();
    const std::string& text = got->text;
    EXPECT_EQ(section(text, "BUILD"),
              fmt::format("launcher      0.7.1\nrelease base  {0}\nchannel       {0}\nplatform      macos\n", c.out));
    EXPECT_TRUE(section(text, "INSTALL")
                    .starts_with(fmt::format("game version  {0}\nbuild number  1\ncommit        {0}\n", c.out)))
        << section(text, "INSTALL");
    EXPECT_NE(section(text, "INSTALL").find(fmt::format("\ninstall root  {}/roots/{}\n", scratch.path().string(), c.out)),
              std::string::npos)
        << section(text, "INSTALL");
    EXPECT_EQ(section(text, "NOTE"), c.in + "\n");
    EXPECT_EQ(section(text, "LAUNCHER LOG (last 500 lines)"),
              fmt::format("(from {}/Quorvander.log)\nlauncher said {}\n", logs().string(), c.out));
    EXPECT_EQ(section(text, "GAME LOG (last 500 lines of Player.log)"),
              fmt::format("(from {}/Player.log)\ngame said {}\n", game_logs().string(), c.out));
  }
}

// Folder names as the "(from ...)" lines and the placeholders show them: masked and on one line.
// "/{file}" stands for the file's name where it survives the mask.
TEST_F(CollectReport, FolderNamesAreMaskedAndEscapedInEveryBlockAndPlaceholder) {
  struct Case {
    const char* why;
    std::string name, shown;
  };
  const Case cases[] = {
      {"ordinary", "My Logs (2)", "My Logs (2)/{file}"},
      {"an ordinary pair", "monkey=banana", "monkey=banana/{file}"},
      {"a line feed forging a section", "x\n\n\n===== GAME LOG (forged) =====", "x\\n\\n\\n===== GAME LOG (forged) =====/{file}"},
      {"a carriage return and an escape sequence", "a\rb\x1b[2Jc", "a\\rb\\x1b[2Jc/{file}"},
      {"a line separator and a direction override", "v\u2028w\u202ex", "v\\u{2028}w\\u{202e}x/{file}"},
      {"bytes that are not UTF-8", "caf\xC3", "caf\xEF\xBF\xBD/{file}"},
      {"a secret pair, its value running to the end", "token=abc", "token=<redacted credential>"},
      {"a secret after a colon", "password: hunter2", "password: <redacted credential>"},
      {"URL credentials, in folders of their own", "https://u:pw@h", "https://<redacted credential>@h/{file}"},
      {"a session token", "eyJhbGci.eyJzdWIi.c2ln", "<redacted token>/{file}"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    fs::remove_all(scratch / "L");
    fs::remove_all(scratch / "G");
    const fs::path launcher = scratch / "L" / c.name;
    const fs::path game = scratch / "G" / c.name;
    auto shown = [&](const fs::path& folder, const std::string& file) {
      const fs::path base = folder == launcher ? scratch / "L" : scratch / "G";
      return base.string() + "/" + replace_all(c.shown, "/{file}", file.empty() ? "" : "/" + file);
    };
    testkit::put_file(launcher / "Quorvander.log", "hello\n");
    fs::create_directories(launcher / "broken.log");
    set_age(launcher / "Quorvander.log", 5);
    testkit::put_file(game / "Player.log", "player\n");
    auto text = collect("", launcher, game).text;
    EXPECT_EQ(section(text, "LAUNCHER LOG (last 500 lines)"),
              fmt::format("(from {})\nhello\n<could not read {}: Is a directory (os error 21)>\n",
                          shown(launcher, "Quorvander.log"), shown(launcher, "broken.log")));
    EXPECT_EQ(section(text, "GAME LOG (last 500 lines of Player.log)"),
              fmt::format("(from {})\nplayer\n", shown(game, "Player.log")));

    fs::remove_all(launcher);
    fs::remove(game / "Player.log");
    testkit::put_file(launcher / "notes.txt", "x\n");
    text = collect("", launcher, game).text;
    EXPECT_EQ(section(text, "LAUNCHER LOG (last 500 lines)"), fmt::format("<no .log files in {}>\n", shown(launcher, "")));
    EXPECT_EQ(section(text, "GAME LOG (last 500 lines of Player.log)"),
              fmt::format("<no game log at {}: the game has not run on this account yet>\n", shown(game, "Player.log")));

    fs::remove_all(launcher);
    text = collect("", launcher, game).text;
    EXPECT_EQ(section(text, "LAUNCHER LOG (last 500 lines)"),
              fmt::format("<no log directory found. looked in:\n  {}\n  {}/logs>\n", shown(launcher, ""),
                          root().string()));
  }
}

// Writes `bytes` repeated until the file holds at least `size` bytes, then `tail`.
void put_big_file(const fs::path& file, std::string_view bytes, std::size_t size, std::string_view tail) {
  fs::create_directories(file.parent_path());
  std::string block;
  while (block.size() < (1u << 20)) block += bytes;
  std::ofstream out(file, std::ios::binary);
  for (std::size_t written = 0; written < size; written += block.size())
    out.write(block.data(), static_cast<std::streamsize>(block.size()));
  out.write(tail.data(), static_cast<std::streamsize>(tail.size()));
  ASSERT_TRUE(out.good()) << file;
}

TEST_F(CollectReport, BigLogsGiveTheirLastLinesInBoundedMemory) {
  env.set_home((scratch / "home").string());
  testkit::RecordingOpener opener;
  std::string late, shown_late;
  for (int i = 1; i <= 1000; ++i) late += fmt::format("[2026-12-31][23:59:59][Renderer][INFO] late frame {}\n", i);
  for (int i = 501; i <= 1000; ++i)
    shown_late += fmt::format("[2026-12-31][23:59:59][Renderer][INFO] late frame {}\n", i);
  put_big_file(game_logs() / "Player.log", "[2026-12-31][10:00:00][Renderer][INFO] frame presented in 16.6 ms\n",
               std::size_t{512} << 20, late);
  put_big_file(logs() / "Quorvander.log", "\n", std::size_t{32} << 20, "");

  const testkit::Invoked run = testkit::invoke("collect_report", R"({"note":""})");
  fs::remove(game_logs() / "Player.log");
  fs::remove(logs() / "Quorvander.log");
  ASSERT_EQ(run.status, 0) << run.out << run.err;
  const std::string text = testkit::read_file(nlohmann::json::parse(run.answer).get<std::string>());
  EXPECT_EQ(section(text, "LAUNCHER LOG (last 500 lines)"),
            fmt::format("(from {}/Quorvander.log)\n{}\n", logs().string(), std::string(499, '\n')));
  EXPECT_EQ(section(text, "GAME LOG (last 500 lines of Player.log)"),
            fmt::format("(from {}/Player.log)\n{}", game_logs().string(), shown_late));
  std::cout << "collect_report over a 512 MiB Player.log and 32 MiB of line feeds: peak " << run.peak_rss_kib
            << " KiB, " << run.took.count() << " ms\n";
#if defined(__SANITIZE_ADDRESS__)
  std::cout << "sanitizer build: the peak is not judged\n";
#else
  EXPECT_LT(run.peak_rss_kib, 64 * 1024);
#endif
}

TEST_F(CollectReport, FailuresNameThePath) {
  testkit::put_file(scratch / "file", "x");
  env.set("QUOR_INSTALL_ROOT", (scratch / "file").string());
  auto blocked = report::collect_text("", std::nullopt, std::nullopt);
  ASSERT_FALSE(blocked.has_value());
  EXPECT_EQ(blocked.error(),
            fmt::format("could not create {}/file/reports: Not a directory (os error 20)", scratch.path().string()));

  // Folders under the names of the next reports: the file itself cannot be written.
  env.set("QUOR_INSTALL_ROOT", root().string());
  auto now = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch());
  for (long s = now.count(); s < now.count() + 30; ++s)
    fs::create_directories(root() / "reports" / fmt::format("quorvander-report-{}.txt", s));
  auto unwritable = report::collect("", std::nullopt, std::nullopt);
  ASSERT_FALSE(unwritable.has_value());
  EXPECT_TRUE(std::regex_match(unwritable.error(),
                               std::regex("could not write .*/reports/quorvander-report-[0-9]+\\.txt: Is a directory "
                                          "\\(os error 21\\)")))
      << unwritable.error();
}

TEST_F(CollectReport, ALinkAtTheReportsNameIsReplacedNotWrittenThrough) {
  testkit::put_file(scratch / "outside/victim", "precious");
  fs::create_directories(root() / "reports");
  // Links at every name the next seconds can give the report.
  const auto now = std::chrono::duration_cast<std::chrono::seconds>(
                       std::chrono::system_clock::now().time_since_epoch())
                       .count();
  for (auto s = now; s < now + 5; ++s)
    fs::create_symlink(scratch / "outside/victim", root() / "reports" / ("quorvander-report-" + std::to_string(s) + ".txt"));

  const report::CollectedReport got = collect("note", std::nullopt, std::nullopt);

  EXPECT_EQ(testkit::read_file(scratch / "outside/victim"), "precious");
  EXPECT_FALSE(fs::is_symlink(got.path));
}

TEST_F(CollectReport, WithoutTheRootSettingTheReportGoesUnderHome) {
  env.set("QUOR_INSTALL_ROOT", std::nullopt);
  env.set_home((scratch / "home").string());
  auto got = report::collect("", std::nullopt, std::nullopt);
  ASSERT_TRUE(got.has_value()) << got.error();
  EXPECT_EQ(got->parent_path(), scratch / "home/.local/share/Quorvander/reports");
}

}  // namespace
