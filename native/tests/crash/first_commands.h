#pragma once
// What the kill-point harness runs and judges: quor-invoke children with an environment of their
// own (so many install roots can be tried at once), and the judgement of an install root against
// its own record.
#include <sys/types.h>

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "support/release_builder.h"

namespace crash {

using Files = std::map<std::string, std::string>;

struct Exit {
  bool killed = false;  // ended by SIGKILL (strace passes its tracee's death on)
  int status = -1;      // exit status otherwise
  std::string out;
};

// Starts `args` with this process's environment plus `env` (NAME=VALUE, replacing a variable of
// the same name), standard output into `out_file`, standard error to the null device, and does
// not wait for it: its process id, or -1.
pid_t start(const std::vector<std::string>& args, const std::filesystem::path& out_file,
            const std::vector<std::string>& env = {});
// The same, run to its end.
Exit spawn(const std::vector<std::string>& args, const std::filesystem::path& out_file,
           const std::vector<std::string>& env = {});
std::string last_line(std::string text);

// The sha256 of every file under `folder`, by relative path.
Files digests_under(const std::filesystem::path& folder);
// The live tree's files the record lists, by path, with their sha256.
std::optional<Files> recorded_tree(const std::filesystem::path& manifest_file);

// Where the live tree (and X.prev, when kept) and their records disagree.
std::vector<std::string> tree_and_record_disagree(const std::filesystem::path& root);
// Where the disk is not what installed.json and installed-manifest.json say: the summary and the
// manifest name one release, every content file it lists hashes to its entry (or the content
// folder is exactly `kept_content`, what a roll-back to the recorded release leaves, since a
// roll-back returns the tree and the record but not the content), and the live tree is exactly
// the tree it lists. Empty when they agree.
std::vector<std::string> disk_differs_from_record(const std::filesystem::path& root,
                                                  const std::optional<Files>& kept_content = std::nullopt);
// installed.json's gameVersion, or nothing.
std::optional<std::string> recorded_version(const std::filesystem::path& root);

// Every file and folder under `folder` with its bytes (a folder as "/"), for "nothing else changed".
Files snapshot(const std::filesystem::path& folder);

// The game of these tests: a shell script that appends its version to $QUOR_TEST_GAME_RAN and
// ends at once with `exit_code`, padded to `size` bytes.
std::string game_program(const std::string& version, int exit_code, std::size_t size);

// Waits for a process that this one reaps as a sub-reaper (the game a finished quor-invoke left).
void wait_for_orphan(pid_t pid);

}  // namespace crash
