/*
 * Runs the launcher's update check and apply commands against a TLS test server that hands out
 * update documents and freshly signed archives. A test sets what the server answers, runs a
 * command body through the fixture, then compares the answer, the captured log lines, the folders
 * on disk and the restarts counted by the fake app. The fixture's settings tie the updater to the
 * server, the signing key and a bundle in a temporary folder, so a test changes them before it
 * runs a command. The last two tests need no server: they cover endpoint settings that are refused
 * before a request is made.
 */
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <gtest/gtest.h>

#include <mutex>
#include <set>

#include <fmt/format.h>

#include "commands/bodies.h"
#include "fixtures.h"
#include "log/log.h"
#include "self_update/endpoint.h"
#include "self_update/kept_bundle.h"
#include "self_update/launcher_updater.h"
#include "support/fake_app.h"
#include "support/permission_bits.h"
#include "support/launcher_feed.h"
#include "support/tls_server.h"

namespace {

namespace fs = std::filesystem;
using selfupdate_test::Entry;
using selfupdate_test::MinisignKey;
using selfupdate_test::tar_gz;
using selfupdate_test::TempDir;
using selfupdate_test::tree_of;
using selfupdate_test::write_file;
using Tree = std::map<std::string, std::string>;

// Equality over all three fields lets a test compare whole lists of lines, so an extra, missing or
// reordered line fails it too.
struct LogLine {
  logging::Level level;
  std::string target;
  std::string message;
  bool operator==(const LogLine&) const = default;
};

// This build's own words: linux (darwin on macOS) and its processor.
const std::string kEndpointPath = testkit::launcher_endpoint_path();
// The order of the keys matters here: the first is the one with the bundle kind, the second the
// one without it, and the error for a document that has neither names them in this order.
const std::string kAppKey = self_update::platform_keys()[0];
const std::string kPlainKey = self_update::platform_keys()[1];
// Trees map a path relative to the bundle to the file's bytes. Folders have no entry, so an empty
// folder makes no difference to a comparison.
const Tree kOldTree = {{"quorvander-launcher", "old launcher"}};
// The entries carry the archive's top folder in their paths, while kNewTree has none: what lies
// inside that folder becomes the content of the bundle.
const std::vector<Entry> kNewBundle = {
    {Entry::Dir, "quorvander-launcher/", "", 0755},
    {Entry::File, "quorvander-launcher/quorvander-launcher", "new launcher", 0755},
    {Entry::File, "quorvander-launcher/notes.txt", "0.8.0", 0644},
};
const Tree kNewTree = {{"quorvander-launcher", "new launcher"},
                       {"notes.txt", "0.8.0"}};

class LauncherUpdateCommands : public ::testing::Test {
 protected:
  testkit::TlsServer server;
  MinisignKey key;
  TempDir dir;
  // Built from dir, so it has to stay declared after it: members are initialised in the order of
  // declaration.
  fs::path bundle = dir.path() / "quorvander-launcher";
  testkit::FakeApp app;
  commands::Services services;
  // Guards logs, which the observer fills while a command runs. It is not recursive, so app_logs()
  // and logged() must not be called with it held.
  std::mutex log_mutex;
  std::vector<LogLine> logs;

  void SetUp() override {
    write_file(bundle / "quorvander-launcher", "old launcher");
    // The updater fills in the placeholders, and the result has to equal kEndpointPath, where
    // serve_document() puts the document.
    services.updater.endpoints = {server.url("/launcher/{{target}}/{{arch}}/latest.json")};
    services.updater.pubkey = key.pubkey_setting();
    services.updater.ca_file = server.ca_file();
    services.updater.bundle = bundle;
    // The texts arrive as views, so they are copied into strings before they are kept for later
    // comparison.
    logging::set_observer([this](logging::Level level, std::string_view target, std::string_view message) {
      std::lock_guard lock(log_mutex);
      logs.push_back({level, std::string(target), std::string(message)});
    });
  }
  // The observer holds a pointer to this fixture, so it is taken off before the mutex and the list
  // it uses are destroyed.
  void TearDown() override { logging::set_observer({}); }

  void serve_document(const nlohmann::json& doc) {
    server.serve(kEndpointPath, {200, doc.dump(), "application/json"});
  }
  // A document for `version` whose archive at /archive.tar.gz is `archive`, signed with `signer`.
  void publish(const std::string& version, const std::string& archive, const MinisignKey& signer,
               const std::string& trusted_comment = "", bool legacy = false) {
    // The signature in the document is made over exactly these bytes. A test that wants a broken
    // pair calls publish() first and then serves another document or another archive over it.
    server.serve("/archive.tar.gz", {200, archive});
    serve_document({{"version", version},
                    {"pub_date", "2026-01-02T03:04:05Z"},
                    {"platforms",
                     {{kAppKey,
                       {{"url", server.url("/archive.tar.gz")}, {"signature", signer.sign(archive, trusted_comment, legacy)}}}}}});
  }

  // The running launcher's bundle as it was before any update, with no update remembered.
  void reset_bundle() {
    // On the first round there is no previous bundle and no marker yet; removing a path that does
    // not exist is not an error for these calls, so the order of rounds does not matter.
    fs::remove_all(bundle);
    fs::remove_all(self_update::previous_bundle(bundle));
    // This marker goes with the memory of the last applied version. If it stayed, a loop that
    // offers 0.8.0 in each round would have its second apply declined instead of carried out.
    fs::remove(dir.path() / ".quorvander-launcher.applied");
    write_file(bundle / "quorvander-launcher", "old launcher");
  }
  // Names everything directly inside the temporary folder, the bundle included, so half-unpacked
  // folders or leftover downloads beside the bundle would show up in a comparison.
  std::set<std::string> siblings() const {
    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator(dir.path())) names.insert(e.path().filename().string());
    return names;
  }

  // The result has layers: an error text, or an Answer. An Answer without a value means the
  // command never answers because the launcher restarts; one with a value holds JSON, where null
  // means no update and a string is the offered version. The app is the same for each call in a
  // test, so its restart count adds up.
  support::Result<commands::Answer> run(commands::Body body) {
    commands::Invocation inv{app, lib::make_cancel_flag(), services, {}, "", "", std::nullopt};
    return body(inv);
  }
  support::Result<commands::Answer> check() { return run(commands::bodies::check_launcher_update); }
  support::Result<commands::Answer> apply() { return run(commands::bodies::apply_launcher_update); }

  // Keeps only the lines the commands write themselves. Lines from the layers below, such as the
  // error about an endpoint's status code, have other targets and are found with logged(). The
  // copy lets a test compare without holding the lock.
  std::vector<LogLine> app_logs() {
    std::lock_guard lock(log_mutex);
    std::vector<LogLine> out;
    for (const auto& l : logs)
      if (l.target == "app_lib") out.push_back(l);
    return out;
  }
  // Searches lines of any target for a part of the message, and sees all lines since the list was
  // last cleared, not just those of the latest command.
  bool logged(logging::Level level, std::string_view part) {
    std::lock_guard lock(log_mutex);
    for (const auto& l : logs)
      if (l.level == level && l.message.find(part) != std::string::npos) return true;
    return false;
  }
};

using logging::Level;

TEST_F(LauncherUpdateCommands, NoContentMeansNoUpdateForBothCommands) {
  server.serve(kEndpointPath, {204, ""});
  auto checked = check();
  ASSERT_TRUE(checked.has_value()) << checked.error();
  EXPECT_EQ(**checked, nullptr);
  auto applied = apply();
  ASSERT_TRUE(applied.has_value()) << applied.error();
  // Null has to come as a value here. An Answer without one would mean that the launcher is
  // restarting.
  ASSERT_TRUE(applied->has_value());
  EXPECT_EQ(**applied, nullptr);
  EXPECT_EQ(app.restarts(), 0);
  EXPECT_TRUE(app_logs().empty());
  EXPECT_EQ(tree_of(bundle), kOldTree);
}

TEST_F(LauncherUpdateCommands, NotFoundFailsBothCommandsWithTheirWarnLines) {
  // Nothing has been served at the endpoint path, so the request gets a status that is no success.
  // Both commands return the same sentence, while their own log lines carry the short error name
  // and tell check and apply apart.
  auto checked = check();
  ASSERT_FALSE(checked.has_value());
  EXPECT_EQ(checked.error(), "Could not fetch a valid release JSON from the remote");
  auto applied = apply();
  ASSERT_FALSE(applied.has_value());
  EXPECT_EQ(applied.error(), "Could not fetch a valid release JSON from the remote");
  EXPECT_EQ(app_logs(), (std::vector<LogLine>{
                            {Level::Warn, "app_lib", "launcher self-update check failed: ReleaseNotFound"},
                            {Level::Warn, "app_lib", "launcher update re-check failed: ReleaseNotFound"}}));
  EXPECT_TRUE(logged(Level::Error, "update endpoint did not respond with a successful status code"));
}

TEST_F(LauncherUpdateCommands, OnlyAStrictlyNewerVersionIsAnUpdate) {
  struct Case {
    std::string offered;
    nlohmann::ordered_json answer;
  };
  // The running version is 0.7.1. By semantic version order 0.7.1-rc.1 comes before it and is no
  // update, while 0.8.0-beta.1 comes after it and is one. Leading v letters are dropped from the
  // answer, even two of them, and build data such as +mac is kept.
  const std::vector<Case> cases = {
      {"0.7.1", nullptr},       {"0.7.0", nullptr},        {"0.7.1-rc.1", nullptr},
      {"v0.7.2", "0.7.2"},      {"0.8.0-beta.1", "0.8.0-beta.1"}, {"vv1.0.0+mac", "1.0.0+mac"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.offered);
    // The check needs a url and a signature for the document to count as valid, but it neither
    // downloads nor verifies: nothing is served at /a and "s" is no signature.
    serve_document({{"version", c.offered}, {"url", server.url("/a")}, {"signature", "s"}});
    auto checked = check();
    ASSERT_TRUE(checked.has_value()) << checked.error();
    EXPECT_EQ(**checked, c.answer);
  }
  EXPECT_TRUE(app_logs().empty());
}

TEST_F(LauncherUpdateCommands, AsksWithItsOwnUserAgentAndTheFilledInTemplate) {
  // The braces around target are percent-encoded here and those around arch are not. Both
  // spellings must be filled in, so the request has to arrive at the same path as with the plain
  // template.
  services.updater.endpoints = {server.url("/launcher/%7B%7Btarget%7D%7D/{{arch}}/latest.json?from={{current_version}}")};
  server.serve(kEndpointPath, {204, ""});
  ASSERT_TRUE(check().has_value());
  auto requests = server.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].path, kEndpointPath);
  EXPECT_EQ(requests[0].accept, "application/json");
  EXPECT_EQ(requests[0].user_agent, "quor-self-update/0.7.1");
  EXPECT_NE(requests[0].user_agent, "QuorvanderLauncher/0.7.1");
}

TEST_F(LauncherUpdateCommands, PlatformEntriesAndTheTopLevelForm) {
  const std::string archive = tar_gz(kNewBundle);
  server.serve("/plain.tar.gz", {200, archive});
  const std::string sig = key.sign(archive);
  struct Case {
    std::string name;
    nlohmann::json doc;
    std::string error;  // empty: the update applies
  };
  // The foreign key is chosen by the system the test is built for: darwin-x86_64-app on Linux,
  // linux-x86_64-app elsewhere. That way the document never holds a key this build would accept.
  const std::vector<Case> cases = {
      {"only the key without the bundle kind",
       {{"version", "0.8.0"},
        {"platforms", {{kPlainKey, {{"url", server.url("/plain.tar.gz")}, {"signature", sig}}}}}},
       ""},
      {"top-level url and signature", {{"version", "0.8.0"}, {"url", server.url("/plain.tar.gz")}, {"signature", sig}},
       ""},
      {"another system's keys only",
       {{"version", "0.8.0"},
        {"platforms",
         {{std::string(self_update::kTarget == "linux" ? "darwin" : "linux") + "-x86_64-app",
           {{"url", server.url("/plain.tar.gz")}, {"signature", sig}}}}}},
       fmt::format("none of the platforms `{}`, `{}` was found", kAppKey, kPlainKey)},
      {"neither form", {{"version", "0.8.0"}}, "neither `platforms` nor both `url` and `signature`"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    reset_bundle();
    // The app's counter runs on through all rounds, so each round compares with the count it
    // started from.
    int restarts = app.restarts();
    serve_document(c.doc);
    auto checked = check();
    auto applied = apply();
    if (c.error.empty()) {
      ASSERT_TRUE(checked.has_value()) << checked.error();
      EXPECT_EQ(**checked, "0.8.0");
      ASSERT_TRUE(applied.has_value()) << applied.error();
      EXPECT_FALSE(applied->has_value());
      EXPECT_EQ(tree_of(bundle), kNewTree);
      EXPECT_EQ(app.restarts(), restarts + 1);
    } else {
      ASSERT_FALSE(checked.has_value());
      EXPECT_NE(checked.error().find(c.error), std::string::npos) << checked.error();
      ASSERT_FALSE(applied.has_value());
      // Apply fetches and reads the document again by itself, so a document that fails the check
      // fails apply with the same text, before any download.
      EXPECT_EQ(applied.error(), checked.error());
      EXPECT_TRUE(logged(Level::Warn, "launcher self-update check failed: "));
      EXPECT_TRUE(logged(Level::Warn, "launcher update re-check failed: "));
      EXPECT_EQ(tree_of(bundle), kOldTree);
      EXPECT_EQ(app.restarts(), restarts);
    }
  }
  EXPECT_TRUE(logged(Level::Error, "failed to deserialize update response: "));
}

TEST_F(LauncherUpdateCommands, SuccessfulApplySwapsTheBundleAndRestarts) {
  for (bool legacy : {false, true}) {
    SCOPED_TRACE(legacy ? "legacy signature" : "prehashed signature");
    reset_bundle();
    {
      // app_logs() is compared as a whole below, so the lines of the previous round have to go
      // first.
      std::lock_guard lock(log_mutex);
      logs.clear();
    }
    // The trusted comment has tab-separated fields and names the version with a leading v. It
    // still has to match the offered 0.8.0, so the two are not compared letter by letter.
    publish("0.8.0", tar_gz(kNewBundle), key, "timestamp:1\tversion:v0.8.0\tfile:x", legacy);
    auto applied = apply();
    ASSERT_TRUE(applied.has_value()) << applied.error();
    EXPECT_FALSE(applied->has_value());  // never answered
    EXPECT_EQ(tree_of(bundle), kNewTree);
    EXPECT_EQ(tree_of(self_update::previous_bundle(bundle)), kOldTree);
    // After a successful apply exactly three names remain: the new bundle, the old one kept as
    // .previous, and the marker for the applied version. No working folder is left over.
    EXPECT_EQ(siblings(), (std::set<std::string>{".quorvander-launcher.applied", ".quorvander-launcher.previous",
                                                 "quorvander-launcher"}));
    EXPECT_EQ(app_logs(), (std::vector<LogLine>{{Level::Info, "app_lib", "applying launcher update 0.8.0"},
                                                {Level::Info, "app_lib", "launcher update applied; restarting"}}));
  }
  // Each restart starts the program of the bundle now in place, not the running one.
  EXPECT_EQ(app.restarted_programs(), (std::vector<fs::path>(2, bundle / "quorvander-launcher")));
  // Apply asks for the document first and the archive second, so the last recorded request is the
  // download, which asks for bytes rather than JSON.
  auto requests = server.requests();
  ASSERT_FALSE(requests.empty());
  EXPECT_EQ(requests.back().path, "/archive.tar.gz");
  EXPECT_EQ(requests.back().accept, "application/octet-stream");
  EXPECT_EQ(requests.back().user_agent, "quor-self-update/0.7.1");
}

TEST_F(LauncherUpdateCommands, FailedDownloadsVerificationsAndInstallsLeaveTheBundle) {
  MinisignKey other;
  const std::string good = tar_gz(kNewBundle);
  // The first entry is harmless, so an unpacker that checks only the start of the archive would be
  // caught. The second one, `quorvander-launcher/../../escaped.txt`, steps into one folder and out
  // of two, and so ends one level above the folder it is unpacked in.
  const std::string escaping = tar_gz({{Entry::File, "quorvander-launcher/ok", "fine"},
                                       {Entry::File, "quorvander-launcher/../../escaped.txt", "bad"}});
  struct Case {
    std::string name;
    std::function<void()> setup;
    std::string error_start;
  };
  // The signature cases fail for separate reasons: a valid signature by the wrong key, the right
  // key over a comment that names another version, and text that cannot be decoded at all.
  const std::vector<Case> cases = {
      {"signed with another key", [&] { publish("0.8.0", good, other); },
       "launcher update failed: signature was made with key"},
      {"trusted comment names another version", [&] { publish("0.8.0", good, key, "timestamp:1\tversion:0.9.0"); },
       "launcher update failed: the signature's trusted comment names version 0.9.0, not the offered version 0.8.0"},
      {"signature is not base64",
       [&] {
         // This call is here for the archive; the next one replaces its document with one whose
         // signature is not base64.
         publish("0.8.0", good, key);
         serve_document({{"version", "0.8.0"}, {"url", server.url("/archive.tar.gz")}, {"signature", "%%%"}});
       },
       "launcher update failed: the update signature is not valid base64"},
      {"archive missing",
       [&] {
         publish("0.8.0", good, key);
         server.serve("/archive.tar.gz", {404, ""});
       },
       "launcher update failed: Download request failed with status: 404"},
      {"archive escapes its folder", [&] { publish("0.8.0", escaping, key); },
       "launcher update failed: the archive entry `quorvander-launcher/../../escaped.txt` would be written outside"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    {
      std::lock_guard lock(log_mutex);
      logs.clear();
    }
    c.setup();
    auto applied = apply();
    ASSERT_FALSE(applied.has_value());
    EXPECT_TRUE(applied.error().starts_with(c.error_start)) << applied.error();
    // The version check has passed in all these cases, so the line about applying is already
    // written when the failure comes. The second line must repeat the returned error word for
    // word.
    auto lines = app_logs();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], (LogLine{Level::Info, "app_lib", "applying launcher update 0.8.0"}));
    EXPECT_EQ(lines[1], (LogLine{Level::Error, "app_lib", applied.error()}));
    EXPECT_EQ(tree_of(bundle), kOldTree);
    // Only the bundle may be left in the temporary folder: no .previous, no marker and no partly
    // unpacked files. The next line looks one level higher, where an escaped entry could also
    // land.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);
    EXPECT_FALSE(fs::exists(dir.path().parent_path() / "escaped.txt"));
  }
  EXPECT_EQ(app.restarts(), 0);
}

// Correctly signed archives that would leave no launcher to restart into are refused before
// anything is swapped; sound ones, however they are packed, apply with their modes held to the
// player's umask. Either way the old bundle survives byte for byte: in place, or kept beside.
TEST_F(LauncherUpdateCommands, OnlyABundleWithARunnableProgramIsSwappedIn) {
  // The group and other write bits that the umask takes away. With a umask of 022 this is 022, so
  // a packed 0777 is expected as 0755 and 0666 as 0644. With no bit withheld the expected modes
  // would equal the packed ones and the modes case would prove nothing, hence the assertion.
  const unsigned withheld = support::current_umask() & 022;
  ASSERT_NE(withheld, 0u) << "run these tests under a umask that withholds write from the group or others (022)";
  struct Case {
    std::string name;
    std::vector<Entry> entries;
    std::string error;  // empty: the update applies
    // The expected tree after the update, and the modes of the paths worth checking. Cases that
    // must fail leave both empty, since they are compared with the old tree instead.
    Tree applied = {};
    std::map<std::string, unsigned> modes = {};
  };
  // In the hard link case the link text is `../..`. Read from a/b it leads to the bundle's own top
  // folder, but the same link placed at the top leads two levels up and out of the bundle. The
  // target must therefore be a regular file, whatever the link resolves to where it was first
  // packed.
  const std::vector<Case> cases = {
      {"no program",
       {{Entry::Dir, "quorvander-launcher/", "", 0755}, {Entry::File, "quorvander-launcher/README", "hi"}},
       "launcher update failed: the launcher program `quorvander-launcher` is missing from the update archive"},
      {"the program is a folder",
       {{Entry::Dir, "quorvander-launcher/quorvander-launcher/", "", 0755},
        {Entry::File, "quorvander-launcher/quorvander-launcher/run", "x", 0755}},
       "launcher update failed: the launcher program `quorvander-launcher` is not a regular file"},
      {"the program is a dangling link",
       {{Entry::Symlink, "quorvander-launcher/quorvander-launcher", "missing", 0777}},
       "launcher update failed: the launcher program `quorvander-launcher` is not a regular file"},
      {"the program is not executable", {{Entry::File, "quorvander-launcher/quorvander-launcher", "new", 0644}},
       "launcher update failed: the launcher program `quorvander-launcher` in the update archive is not executable"},
      {"a hard link to a link that leads outside from where the hard link lies",
       {{Entry::File, "quorvander-launcher/quorvander-launcher", "new", 0755},
        {Entry::Symlink, "quorvander-launcher/a/b/esc", "../..", 0777},
        {Entry::Hardlink, "quorvander-launcher/esc", "quorvander-launcher/a/b/esc"}},
       "launcher update failed: the archive entry `esc` is a hard link to `a/b/esc`, which is not a regular file"},
      {"packed with tar -C dir .",
       {{Entry::Dir, "./", "", 0755},
        {Entry::Dir, "./quorvander-launcher/", "", 0755},
        {Entry::File, "./quorvander-launcher/quorvander-launcher", "new", 0755},
        {Entry::Hardlink, "./quorvander-launcher/copy", "./quorvander-launcher/quorvander-launcher"}},
       "",
       {{"quorvander-launcher", "new"}, {"copy", "new"}}},
      {"modes open to everyone",
       {{Entry::Dir, "quorvander-launcher/", "", 0777},
        {Entry::Dir, "quorvander-launcher/lib/", "", 0777},
        {Entry::File, "quorvander-launcher/quorvander-launcher", "new", 0777},
        {Entry::File, "quorvander-launcher/lib/data", "d", 0666}},
       "",
       {{"quorvander-launcher", "new"}, {"lib/data", "d"}},
       {{"quorvander-launcher", 0777 & ~withheld}, {"lib", 0777 & ~withheld}, {"lib/data", 0666 & ~withheld}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    reset_bundle();
    const int restarts = app.restarts();
    publish("0.8.0", tar_gz(c.entries), key);
    auto applied = apply();
    if (c.error.empty()) {
      // Reports and goes on rather than asserting, because an assertion would leave the test and
      // skip the remaining cases.
      if (!applied) {
        ADD_FAILURE() << applied.error();
        continue;
      }
      EXPECT_FALSE(applied->has_value());
      EXPECT_EQ(app.restarts(), restarts + 1);
      EXPECT_EQ(tree_of(bundle), c.applied);
      EXPECT_EQ(tree_of(self_update::previous_bundle(bundle)), kOldTree);
      for (const auto& [path, mode] : c.modes) {
        // lstat looks at the entry itself, not at what a link points to. The mask 07777 drops the
        // file type and keeps the permission bits together with setuid, setgid and sticky, so an
        // unexpected special bit fails as well.
        struct stat info {};
        ASSERT_EQ(::lstat((bundle / path).c_str(), &info), 0) << path;
        EXPECT_EQ(info.st_mode & 07777, mode) << path;
      }
    } else {
      if (applied) {
        ADD_FAILURE() << "the update applied";
        continue;
      }
      EXPECT_TRUE(applied.error().starts_with(c.error)) << applied.error();
      EXPECT_EQ(app.restarts(), restarts);
      EXPECT_EQ(tree_of(bundle), kOldTree);
      // A refusal has to come before the swap: the old bundle was never moved aside, so there is
      // neither a .previous folder nor a marker.
      EXPECT_EQ(siblings(), std::set<std::string>{"quorvander-launcher"});
    }
  }
}

// A launcher that comes back from an update still offered the same version (it reports the
// version it replaced, or it was put back) applies it once, not at every start.
TEST_F(LauncherUpdateCommands, TheSameVersionIsNotAppliedTwiceInARow) {
  publish("0.8.0", tar_gz(kNewBundle), key);
  auto first = apply();
  ASSERT_TRUE(first.has_value()) << first.error();
  ASSERT_EQ(app.restarts(), 1);
  // Counts the archive requests only. The second apply has to ask for the document again, but must
  // decline before it downloads anything.
  auto downloads = [&] {
    return std::ranges::count_if(server.requests(), [](const auto& r) { return r.path == "/archive.tar.gz"; });
  };
  ASSERT_EQ(downloads(), 1);

  auto again = apply();
  ASSERT_TRUE(again.has_value()) << again.error();
  ASSERT_TRUE(again->has_value());
  // The answer is null, as if there were no update, so the launcher carries on instead of waiting
  // for a restart.
  EXPECT_EQ(**again, nullptr);
  EXPECT_EQ(app.restarts(), 1);
  EXPECT_EQ(downloads(), 1);
  EXPECT_EQ(app_logs().back(),
            (LogLine{Level::Warn, "app_lib",
                     "launcher update 0.8.0 was the last one applied and is offered again; not applying it twice"}));

  // Another version is another update.
  publish("0.8.1", tar_gz(kNewBundle), key);
  // The archive has the same content as before; a different version number is enough to be
  // applied, as the memory holds a version and not the files.
  auto next = apply();
  ASSERT_TRUE(next.has_value()) << next.error();
  EXPECT_EQ(app.restarts(), 2);
}

// Versions, dates and error texts from the update document reach the log shortened, with a
// mark that says so: a document of a megabyte writes a few hundred bytes per check.
TEST_F(LauncherUpdateCommands, OutsideTextsAreShortenedInLogLines) {
  const std::string long_date = "2026-01-02T03:04:05Z" + std::string(1'000'000, '9');
  const std::string long_version = "0.8.0-" + std::string(1'000'000, 'a');
  // The digits after the Z make the date unreadable, so the check fails with an error that quotes
  // it. That error goes both to the caller and to the log, and has to be short in both.
  serve_document({{"version", "0.8.0"}, {"pub_date", long_date}, {"url", "u"}, {"signature", "s"}});
  auto checked = check();
  ASSERT_FALSE(checked.has_value());
  EXPECT_LT(checked.error().size(), 1000u);
  EXPECT_NE(checked.error().find("`pub_date` \"2026-01-02T03:04:05Z999"), std::string::npos) << checked.error();

  // 0.8.0-aaa… is a valid version newer than 0.7.1, so apply gets as far as logging it and then
  // fails, because nothing is served at the archive's path.
  serve_document({{"version", long_version}, {"url", server.url("/missing.tar.gz")}, {"signature", "s"}});
  auto applied = apply();
  ASSERT_FALSE(applied.has_value());

  // From here on the list is read directly, with the lock held until the end of the test.
  std::lock_guard lock(log_mutex);
  ASSERT_GE(logs.size(), 4u);
  std::size_t cut = 0;
  for (const auto& line : logs) {
    EXPECT_LT(line.message.size(), 1000u) << line.message.substr(0, 200);
    // The mark gives the size of the whole text. The date has 20 + 1,000,000 characters and the
    // version 6 + 1,000,000, so both sizes begin with 1000.
    if (line.message.find("[… cut, 1000") != std::string::npos) ++cut;
  }
  // The date in the parse error and in the check's warning; the version in the apply's line.
  EXPECT_GE(cut, 3u);
  EXPECT_TRUE(std::ranges::any_of(logs, [](const LogLine& l) {
    return l.message.starts_with("applying launcher update 0.8.0-aaaa") && l.message.ends_with(" bytes in all]");
  }));
}

// A disk without room for the unpacked bundle fails the update before anything is swapped:
// libarchive's warning for the failed write is not taken for success.
TEST_F(LauncherUpdateCommands, ADiskWithoutRoomFailsBeforeTheSwap) {
  if (::geteuid() != 0) GTEST_SKIP() << "mounting a small tmpfs needs root; the full-disk case is not run";
  const fs::path disk = dir.path() / "disk";
  fs::create_directories(disk);
  ASSERT_EQ(::mount("tmpfs", disk.c_str(), "tmpfs", 0, "size=1m"), 0) << std::strerror(errno);
  // Unmounts when the test body is left, also after a failed assertion, and so before the fixture
  // removes the temporary folder that holds the mount point. MNT_DETACH lets this work even if
  // something still has a file open there.
  struct Unmount {
    fs::path at;
    ~Unmount() { ::umount2(at.c_str(), MNT_DETACH); }
  } unmount{disk};
  // Moves the test onto the small disk. The updater has its own copy of the path from SetUp(), so
  // both have to change together.
  bundle = disk / "quorvander-launcher";
  services.updater.bundle = bundle;
  write_file(bundle / "quorvander-launcher", "old launcher");

  // 4 MiB that compress to a few kilobytes: the download fits, the unpacked program does not.
  std::string program;
  while (program.size() < 4 * 1024 * 1024) program += "quorvander launcher program bytes\n";
  publish("0.8.0", tar_gz({{Entry::File, "quorvander-launcher/quorvander-launcher", program, 0755}}), key);
  auto applied = apply();
  ASSERT_FALSE(applied.has_value());
  EXPECT_TRUE(applied.error().starts_with("launcher update failed: could not unpack `quorvander-launcher`"))
      << applied.error();
  EXPECT_EQ(app.restarts(), 0);
  EXPECT_EQ(tree_of(bundle), kOldTree);
  // siblings() looks at the temporary folder and not at the mounted disk, so the names beside this
  // bundle are gathered here.
  std::set<std::string> beside;
  for (const auto& e : fs::directory_iterator(disk)) beside.insert(e.path().filename().string());
  EXPECT_EQ(beside, std::set<std::string>{"quorvander-launcher"});
}

TEST_F(LauncherUpdateCommands, DownloadSlowerThanTheTimeOutFails) {
  publish("0.8.0", tar_gz(kNewBundle), key);
  // Replaces the archive just published with one whose answer is held back for 15 seconds, longer
  // than the updater is expected to wait.
  server.serve("/archive.tar.gz", {200, tar_gz(kNewBundle), "application/octet-stream", std::chrono::seconds(15)});
  auto started = std::chrono::steady_clock::now();
  auto applied = apply();
  auto took = std::chrono::steady_clock::now() - started;
  ASSERT_FALSE(applied.has_value());
  EXPECT_TRUE(applied.error().starts_with("launcher update failed: error sending request")) << applied.error();
  EXPECT_NE(applied.error().find("timed out"), std::string::npos) << applied.error();
  // The lower bound shows that the request was given its time and then cut off, rather than
  // refused at once.
  EXPECT_GE(took, std::chrono::seconds(9));
  EXPECT_EQ(tree_of(bundle), kOldTree);
  EXPECT_EQ(app.restarts(), 0);
}

TEST_F(LauncherUpdateCommands, TheServerCertificateMustBeTrusted) {
  server.serve(kEndpointPath, {204, ""});
  services.updater.ca_file.reset();  // the system's trust store does not know the test authority
  auto checked = check();
  ASSERT_FALSE(checked.has_value());
  EXPECT_NE(checked.error().find("error sending request"), std::string::npos) << checked.error();
  ASSERT_EQ(app_logs().size(), 1u);
  // The log line shows the error in its structured form, Network("…"), while the caller gets only
  // the plain sentence.
  EXPECT_TRUE(app_logs()[0].message.starts_with("launcher self-update check failed: Network(\"")) << app_logs()[0].message;
  // The connection fails during the TLS handshake, so no HTTP request ever reaches the server.
  EXPECT_TRUE(server.requests().empty());
}

TEST_F(LauncherUpdateCommands, EndpointRedirectsMustStayOnHttps) {
  server.serve("/moved.json", {204, ""});
  // The last field is where the redirect leads. A redirect to another https address is followed,
  // and the 204 found there counts as no update.
  server.serve(kEndpointPath, {302, "", "", {}, server.url("/moved.json")});
  auto followed = check();
  ASSERT_TRUE(followed.has_value()) << followed.error();
  EXPECT_EQ(**followed, nullptr);
  EXPECT_EQ(server.requests().back().path, "/moved.json");

  std::string plain = server.url("/moved.json");
  // Swaps the five letters of https for http and leaves host, port and path alone, so the scheme
  // is the only difference from the redirect that was followed.
  plain.replace(0, 5, "http");
  server.serve(kEndpointPath, {302, "", "", {}, plain});
  auto refused = check();
  ASSERT_FALSE(refused.has_value());
  // Refused by the client before any plain-HTTP request is made.
  EXPECT_NE(refused.error().find("Protocol \"http\" not supported"), std::string::npos) << refused.error();
}

TEST_F(LauncherUpdateCommands, EndpointsAreTriedInOrderAndTheLastErrorIsKept) {
  const std::string archive = tar_gz(kNewBundle);
  server.serve("/broken.json", {500, "oops"});
  // Readable JSON with a version but without an archive, so this endpoint answers with success and
  // then fails while its document is read.
  server.serve("/invalid.json", {200, "{\"version\":\"0.9.0\"}"});
  server.serve("/good.json", {200, nlohmann::json({{"version", "0.9.0"}, {"url", "u"}, {"signature", "s"}}).dump()});
  struct Case {
    std::vector<std::string> paths;
    std::string answer_or_error;
    bool ok;
  };
  // The first endpoint with a usable document ends the search, whatever failed before it. If none
  // has one, a document error outlives a later bad status: invalid then broken still reports the
  // document. The general sentence about the release JSON appears only when no endpoint gave a
  // more exact error.
  const std::vector<Case> cases = {
      {{"/broken.json", "/good.json"}, "0.9.0", true},
      {{"/invalid.json", "/good.json"}, "0.9.0", true},
      {{"/invalid.json", "/broken.json"}, "the document has neither `platforms` nor both `url` and `signature`", false},
      {{"/broken.json", "/missing.json"}, "Could not fetch a valid release JSON from the remote", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.paths[0] + " " + c.paths[1]);
    services.updater.endpoints = {server.url(c.paths[0]), server.url(c.paths[1])};
    auto checked = check();
    ASSERT_EQ(checked.has_value(), c.ok);
    if (c.ok) {
      EXPECT_EQ(**checked, c.answer_or_error);
    } else {
      EXPECT_EQ(checked.error(), c.answer_or_error);
    }
  }
}

TEST(LauncherUpdater, RefusesEndpointsThatAreNotHttps) {
  struct Case {
    std::vector<std::string> endpoints;
    std::string error_start;  // empty: the updater is made
  };
  // A single http endpoint refuses the whole list, even after a good https one. An empty list is
  // accepted, and placeholders that are not filled in yet do not make an address invalid.
  const std::vector<Case> cases = {
      {{"https://cdn.example.com/launcher/{{target}}/{{arch}}/latest.json"}, ""},
      {{}, ""},
      {{"http://cdn.example.com/launcher/{{target}}/{{arch}}/latest.json"}, "insecure updater endpoint"},
      {{"https://cdn.example.com/a.json", "http://cdn.example.com/b.json"}, "insecure updater endpoint"},
      {{"not a url"}, "invalid updater endpoint"},
  };
  for (const auto& c : cases) {
    // back() on an empty list is undefined, so the case without endpoints gets a name of its own.
    SCOPED_TRACE(c.endpoints.empty() ? "none" : c.endpoints.back());
    self_update::UpdaterSettings settings;
    settings.endpoints = c.endpoints;
    auto updater = self_update::launcher_updater(settings);
    if (c.error_start.empty()) {
      EXPECT_TRUE(updater.has_value()) << updater.error();
    } else {
      ASSERT_FALSE(updater.has_value());
      EXPECT_TRUE(updater.error().starts_with(c.error_start)) << updater.error();
    }
  }
}

TEST(LauncherUpdater, CommandsRejectWithTheSetUpErrorAndLogNothing) {
  testkit::FakeApp app;
  commands::Services services;
  services.updater.endpoints = {"http://cdn.example.com/latest.json"};
  std::vector<std::string> messages;
  // Collects lines of every level and target. Unlike a failed check, a refused setting writes no
  // warning: the error goes only to the caller, from both commands.
  logging::set_observer([&](logging::Level, std::string_view, std::string_view m) { messages.emplace_back(m); });
  for (commands::Body body : {commands::bodies::check_launcher_update, commands::bodies::apply_launcher_update}) {
    commands::Invocation inv{app, lib::make_cancel_flag(), services, {}, "", "", std::nullopt};
    auto answer = body(inv);
    ASSERT_FALSE(answer.has_value());
    EXPECT_TRUE(answer.error().starts_with("insecure updater endpoint")) << answer.error();
  }
  logging::set_observer({});
  EXPECT_TRUE(messages.empty());
}

}  // namespace
