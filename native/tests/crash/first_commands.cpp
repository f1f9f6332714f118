/*
 * Runs programs for crash tests and judges what they leave on disk. start() launches a child, and
 * spawn() also waits for it and reports how it ended along with its output. For the disk,
 * digests_under() and recorded_tree() produce maps from path to SHA-256, so a real tree and a
 * recorded one can be compared directly. The two checkers build on this and return a list of
 * findings, empty when disk and records agree.
 */
#include "crash/first_commands.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <nlohmann/json.hpp>

#include "support/blob_store.h"
#include "support/install_fixture.h"
#include "support/scratch_dir.h"

// POSIX leaves the declaration of this variable to the program.
extern char** environ;

namespace crash {
namespace fs = std::filesystem;
using testkit::InstallFixture;

// Returns without waiting, so the caller has to reap the child; -1 means that nothing was started.
// The program is looked up in PATH, its output replaces out_file, and its error output is
// discarded. args needs at least the program name.
pid_t start(const std::vector<std::string>& args, const fs::path& out_file, const std::vector<std::string>& env) {
  // The spawn call wants writable, null-terminated pointer arrays. The pointers lead into these
  // copies, which must not grow or go away until the call returns.
  std::vector<std::string> argv_text = args;
  std::vector<char*> argv;
  for (auto& a : argv_text) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<std::string> env_text = env;
  for (char** e = environ; *e; ++e) {
    const char* eq = std::strchr(*e, '=');
    const std::string name(*e, eq ? static_cast<std::size_t>(eq - *e) : std::strlen(*e));
    bool replaced = false;
    // The caller's entries replace inherited ones, so no name appears twice. Comparing with the
    // '=' included keeps longer names apart: an own HOME=/x drops the inherited HOME but not
    // HOMEDIR.
    for (const auto& own : env) replaced = replaced || own.starts_with(name + "=");
    if (!replaced) env_text.emplace_back(*e);
  }
  std::vector<char*> envp;
  for (auto& e : env_text) envp.push_back(e.data());
  envp.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, out_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  // The spawn functions return the error number directly, so any nonzero result means failure.
  if (posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0) pid = -1;
  posix_spawn_file_actions_destroy(&actions);
  return pid;
}

Exit spawn(const std::vector<std::string>& args, const fs::path& out_file, const std::vector<std::string>& env) {
  const pid_t pid = start(args, out_file, env);
  Exit exit;
  // Passing -1 to waitpid would wait for whichever child ends first, so a failed start must not
  // get that far.
  if (pid > 0) {
    int status = 0;
    pid_t got = 0;
    // A signal handled by this process can interrupt the wait, which is then simply repeated.
    while ((got = ::waitpid(pid, &status, 0)) == -1 && errno == EINTR) {
    }
    if (got == pid) {
      // Only SIGKILL counts as killed. A child ended by another signal sets neither this flag nor
      // the status.
      exit.killed = WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
      if (WIFEXITED(status)) exit.status = WEXITSTATUS(status);
    }
  }
  exit.out = testkit::read_file(out_file);
  return exit;
}

std::string last_line(std::string text) {
  while (!text.empty() && text.back() == '\n') text.pop_back();
  // Trailing line feeds are gone by now, so "a\nb\n\n" gives "b". Text without a line feed is
  // returned whole.
  const auto nl = text.rfind('\n');
  return nl == std::string::npos ? text : text.substr(nl + 1);
}

Files digests_under(const fs::path& folder) {
  Files digests;
  for (const auto& [path, bytes] : InstallFixture::files_under(folder)) digests[path] = testkit::sha256_hex(bytes);
  return digests;
}

namespace {

nlohmann::json read_json(const fs::path& file) {
  // With exceptions off, unreadable text becomes a discarded value that is not an object, so the
  // callers' type checks treat it as no record.
  return nlohmann::json::parse(testkit::read_file(file), nullptr, /*allow_exceptions=*/false);
}

// Missing keys, values of another type and non-objects all give an empty string, which the callers
// take as absent.
std::string text_at(const nlohmann::json& j, const char* key) {
  return j.is_object() && j.contains(key) && j[key].is_string() ? j[key].get<std::string>() : std::string();
}

std::optional<Files> listed(const nlohmann::json& entries) {
  if (!entries.is_array()) return std::nullopt;
  Files files;
  for (const auto& entry : entries) {
    if (!entry.is_object() || !entry.contains("path") || !entry.contains("sha256")) return std::nullopt;
    files[entry["path"].get<std::string>()] = entry["sha256"].get<std::string>();
  }
  return files;
}

// The live tree folder a record names; the record's root is read as untrusted text.
std::optional<fs::path> live_tree_of(const fs::path& root, const nlohmann::json& manifest) {
  if (!manifest.is_object() || !manifest.contains("executable_tree")) return std::nullopt;
  const std::string name = text_at(manifest["executable_tree"], "root");
  // Accepts one plain folder name. A slash could lead deeper or, at the start, replace the whole
  // path, and ".." would climb out of the game folder.
  if (name.empty() || name.find('/') != std::string::npos || name == "." || name == "..") return std::nullopt;
  return root / "game" / name;
}

}  // namespace

std::optional<Files> recorded_tree(const fs::path& manifest_file) {
  const auto j = read_json(manifest_file);
  if (!j.is_object() || !j.contains("executable_tree")) return std::nullopt;
  return listed(j["executable_tree"]["files"]);
}

std::optional<std::string> recorded_version(const fs::path& root) {
  const std::string version = text_at(read_json(root / "installed.json"), "gameVersion");
  if (version.empty()) return std::nullopt;
  return version;
}

std::vector<std::string> tree_and_record_disagree(const fs::path& root) {
  std::vector<std::string> wrong;
  const fs::path live = root / "game/Quorvander.app";
  const auto installed = recorded_tree(root / "installed-manifest.json");
  // Map equality works both ways: a missing, an extra or a changed file each makes the trees
  // differ.
  if (!installed || digests_under(live) != *installed)
    wrong.push_back("the live tree is not the one installed-manifest.json lists");
  const fs::path prev = root / "game/Quorvander.app.prev";
  // A previous tree needs a matching record, but a previous record without its tree is not
  // reported.
  if (fs::exists(prev)) {
    const auto previous = recorded_tree(root / "installed-manifest.prev.json");
    if (!previous) wrong.push_back("a previous tree is kept without a previous record");
    else if (digests_under(prev) != *previous)
      wrong.push_back("the previous tree is not the one installed-manifest.prev.json lists");
  }
  return wrong;
}

std::vector<std::string> disk_differs_from_record(const fs::path& root, const std::optional<Files>& kept_content) {
  const auto summary = read_json(root / "installed.json");
  const auto manifest = read_json(root / "installed-manifest.json");
  const std::string version = text_at(summary, "gameVersion");
  if (version.empty()) return {"installed.json names no release"};
  // Past this point the manifest is surely an object: text_at gives an empty string for anything
  // else, and version is not empty.
  if (text_at(manifest, "game_version") != version)
    return {"installed-manifest.json is not the release installed.json names (" + version + ")"};
  std::vector<std::string> wrong;
  if (!manifest["executable_tree"].is_object() ||
      text_at(manifest["executable_tree"], "sha256") != text_at(summary, "executableTree"))
    wrong.push_back("installed.json and installed-manifest.json name different trees");
  const auto content = listed(manifest["content"]);
  if (!content) return {"installed-manifest.json lists no content"};
  // When the content folder still equals the kept files exactly, the comparison with the recorded
  // content is skipped: the loop below then walks an empty map.
  const bool content_kept = kept_content && InstallFixture::files_under(root / "content") == *kept_content;
  for (const auto& [path, sha] : content_kept ? Files() : *content) {
    const fs::path file = root / "content" / path;
    // Looks at the entry itself without following links, so a link to a file with the right bytes
    // is still reported.
    if (!fs::is_regular_file(fs::symlink_status(file)) || testkit::sha256_hex(testkit::read_file(file)) != sha)
      wrong.push_back("content file " + path + " is not the recorded one");
  }
  const auto live = live_tree_of(root, manifest);
  const auto tree = recorded_tree(root / "installed-manifest.json");
  if (!live || !tree) wrong.push_back("installed-manifest.json names no tree");
  else if (digests_under(*live) != *tree) wrong.push_back("the live tree is not the recorded " + version + " tree");
  return wrong;
}

// Encodes the kind of entry in the value: "-> target" for a link, "/" for a folder, the bytes for
// a file. Links are tested first and not followed, and a missing folder gives an empty map.
Files snapshot(const fs::path& folder) {
  Files seen;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(folder, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec)) {
    const std::string path = fs::relative(it->path(), folder).string();
    const auto status = it->symlink_status();
    if (fs::is_symlink(status)) seen[path] = "-> " + fs::read_symlink(it->path()).string();
    else if (fs::is_directory(status)) seen[path] = "/";
    else seen[path] = testkit::read_file(it->path());
  }
  return seen;
}

std::string game_program(const std::string& version, int exit_code, std::size_t size) {
  // The script appends its version to the file named by QUOR_TEST_GAME_RAN. When the variable is
  // empty or unset the test succeeds, so the echo after || is skipped.
  std::string program = "#!/bin/sh\n[ -z \"$QUOR_TEST_GAME_RAN\" ] || echo " + version +
                        " >> \"$QUOR_TEST_GAME_RAN\"\nexit " + std::to_string(exit_code) + "\n";
  // Bytes after the exit are never read as commands.
  if (program.size() < size) program += testkit::sample_bytes(size - program.size(), 20 + exit_code);
  return program;
}

void wait_for_orphan(pid_t pid) {
  // Repeats only after an interruption. Other errors end the wait at once, such as when pid is no
  // child of this process, neither its own nor adopted.
  while (::waitpid(pid, nullptr, 0) == -1 && errno == EINTR) {
  }
}

}  // namespace crash
