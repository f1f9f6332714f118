#include "update/run.h"

#include <filesystem>
#include <optional>
#include <system_error>
#include <vector>

#include <fmt/format.h>

#include "config/installed_state.h"
#include "config/locations.h"
#include "config/public_key.h"
#include "config/release_config.h"
#include "game/rollback.h"
#include "http/client.h"
#include "install/blobs.h"
#include "install/commit.h"
#include "install/journal.h"
#include "install/pause_points.h"
#include "install/plan.h"
#include "install/root_lock.h"
#include "install/running.h"
#include "install/tree.h"
#include "log/log.h"
#include "platform/text.h"
#include "update/check.h"

namespace update {
namespace fs = std::filesystem;
using install::InstallError;
using manifest::FileEntry;

namespace {

constexpr std::string_view kTarget = "app_lib::update";

std::unexpected<std::string> io_text(const InstallError& error) { return std::unexpected(error.text()); }

// Why an assembled tree failed its verification, as far as the staged blob can tell.
std::string verification_hint(const InstallError& error, const fs::path& staging) {
  const auto* mismatch = error.get<InstallError::HashMismatch>();
  if (!mismatch) return {};
  const fs::path blob = staging / mismatch->expected;
  auto digest = install::hash_file(blob);
  if (!digest) {
    return fmt::format(
        " ({} was reused from the copy already installed: it hashed correctly during assembly and differs now, so "
        "something on this machine is rewriting it; try REPAIR, which re-downloads it instead)",
        mismatch->path);
  }
  if (*digest != mismatch->expected) {
    return fmt::format(" (the STAGED DOWNLOAD is itself wrong: {} hashes to {}; delete the install folder and reinstall)",
                       platform::display(blob), *digest);
  }
  return " (the staged download is CORRECT, so the copy onto disk came out different; suspect the filesystem, disk, "
         "or security software rewriting files)";
}

bool exists_on_disk(const fs::path& path) {
  std::error_code ec;
  return fs::exists(path, ec) && !ec;
}

// The tree filter lets a staged blob speak for its entry without looking at the live copy, so a
// repair resumed after its fetches (a pause, a crash) would find nothing to fetch and keep the
// damaged tree. These entries' live copies are checked here.
bool damaged_behind_staged_blobs(const fs::path& staging, const fs::path& live, const std::vector<FileEntry>& files) {
  std::vector<FileEntry> staged;
  for (const FileEntry& entry : files)
    if (install::is_blob_name(entry.sha256) && exists_on_disk(staging / entry.sha256)) staged.push_back(entry);
  return !staged.empty() && !install::damaged_tree_files(live, staged).empty();
}

// X.prev shares its unchanged files with the live tree, so a live file changed in place changes
// it too. A roll-back source that is not the previous record's tree any more is dropped rather
// than kept to be restored one day.
void drop_damaged_previous_tree(const fs::path& root, const fs::path& live) {
  const fs::path prev = install::with_suffix(live, ".prev");
  std::string why;
  if (auto previous = config::previous_manifest(root); !previous) {
    why = previous.error();
  } else if (auto verified = install::verify_tree(previous->executable_tree, prev); !verified) {
    why = verified.error().text();
  } else {
    return;
  }
  logging::info(kTarget, "repair: {} is no longer the previous release, so it is not kept for a roll-back: {}",
                platform::display(prev), why);
  install::drop_previous_tree(live);
}

}  // namespace

nlohmann::ordered_json to_json(const InstallOutcome& outcome) {
  return {{"cancelled", outcome.cancelled},
          {"version", outcome.version},
          {"doneBytes", outcome.done_bytes},
          {"totalBytes", outcome.total_bytes}};
}

support::Result<InstallOutcome> run(const ProgressSink& sink, const lib::CancelFlag& cancel, bool force_verify) {
  // Set-up: configuration, key and folders.
  const config::ReleaseConfig release = config::ReleaseConfig::from_env();
  const config::PublicKey key = TRY(config::public_key());
  const fs::path root = TRY(config::install_root());
  const fs::path content = TRY(config::install_root()) / "content";
  const fs::path staging = TRY(config::install_root()) / "staging";

  // Running game: never replace files under it.
  if (install::game_is_running()) {
    logging::warn(kTarget, "install refused: the game is running");
    return support::fail("Quorvander is running. Close it before installing an update.");
  }
  const platform::FileLock lock = TRY(install::lock_root_now(root));

  // Pending release: exactly the one the last check verified, verified again, over a record that
  // a roll-back cut short no longer contradicts.
  const manifest::Manifest pending = TRY(load_pending(root, key));
  // A roll-back whose record cannot be finished left a live tree that the record does not
  // describe: this run rebuilds it from the release it installs.
  const auto rolled_back = game::finish_interrupted_rollback(root);
  if (!rolled_back) logging::warn(kTarget, "install: {}", rolled_back.error());
  const std::string& version = pending.game_version;
  const std::optional<std::string> installed_version = config::installed_version(root);
  logging::info(kTarget,
                   "install: target {} (build {}, commit {}, protocol {}), installed {}, force_verify={}", version,
                   pending.build_number, pending.commit_sha, pending.net_protocol,
                   installed_version.value_or("<none>"), force_verify);

  // Live tree: healed first if a swap was cut short.
  const fs::path game_root = TRY(config::game_root());
  const manifest::TreeRef& tree = pending.executable_tree;
  const std::uint64_t installed_counter = config::highest_counter_seen(root);
  // An earlier run began changing live files for another release and never recorded it.
  const bool mixed = install::install_unfinished(root, installed_version, installed_counter);
  std::optional<fs::path> live;
  if (!tree.root.empty()) {
    live = game_root / tree.root;
    install::recover_interrupted_swap(*live, install::install_recorded(root, installed_version, installed_counter));
    if (force_verify && install::can_roll_back(*live)) drop_damaged_previous_tree(root, *live);
  }

  // Plan: the missing content, the tree files to fetch, and whether the tree is rebuilt.
  const install::Selection missing = install::diff_against_disk(content, pending.content);
  const std::optional<std::string> installed_tree = config::installed_tree_sha(root);
  const bool identity_differs = !rolled_back || !installed_tree || *installed_tree != tree.sha256;
  const bool live_present = live && exists_on_disk(*live);
  install::Selection tree_list;
  if (live) {
    if (force_verify) {
      emit(sink, 0, 0, "verifying " + tree.root, "installing");
      tree_list = install::tree_blobs_needed(staging, *live, tree.files);
    } else if (identity_differs || !live_present) {
      tree_list = install::tree_blobs_needed(staging, *live, tree.files);
    }
  }
  const bool repair_needed =
      force_verify && live && (!tree_list.empty() || damaged_behind_staged_blobs(staging, *live, tree.files));
  const bool tree_stale = live && (identity_differs || !live_present || repair_needed);
  logging::info(kTarget,
                   "install plan: {} content blob(s) missing, tree {} ({} of {} tree file(s) need fetching), "
                   "tree_stale={}",
                   missing.size(), identity_differs ? "identity DIFFERS" : "identity matches", tree_list.size(),
                   tree.files.size(), tree_stale);

  // The previous record rotates only with the tree that a swap retains as X.prev.
  const config::PreviousRecord previous_record =
      live && !tree_stale ? config::PreviousRecord::Keep : config::PreviousRecord::FollowVersion;

  // Nothing to do: the record is brought in line, what a run of this release left behind is
  // cleared, and the run ends.
  if (missing.empty() && !tree_stale) {
    logging::info(kTarget, "install: nothing to do, already at {}", version);
    if (auto written = config::write_installed(root, pending, previous_record); !written)
      return support::fail(written.error());
    // The files on disk are this release whole, so a mix an earlier run left is completed too.
    if (auto left = install::Journal::load(root); left && (left->names(version, pending.release_counter) || mixed)) {
      if (mixed) install::remove_stale_temporaries(install::select_all(pending.content), content);
      install::clear_staging(staging);
      install::Journal::clear(root);
    }
    if (!rolled_back) game::drop_rollback_intent(root);
    return InstallOutcome{false, version, 0, 0};
  }

  // Room: what to fetch, and space for the staged blobs and every copy made of them.
  const install::Selection fetch = install::fetch_list(missing, tree_list);
  const std::uint64_t total = install::download_total(fetch);
  install::Selection copies = missing;
  copies.insert(copies.end(), tree_list.begin(), tree_list.end());
  if (auto room = install::check_space(install::space_needed(fetch, copies), install::free_space(root)); !room)
    return io_text(room.error());

  // Staging begins: the journal, the client and the clock. While a mix stands, the journal goes on saying so
  // until this run records its release: "committing" from the first save for another release,
  // and for the recorded release (whose "committing" reads as a finished run) the earlier
  // journal is left as it is.
  install::Journal journal{install::Journal::Phase::Staging, pending.release_counter, version};
  const bool keep_earlier_journal =
      mixed && installed_version == version && installed_counter == pending.release_counter;
  auto save_journal = [&]() -> support::Result<void, InstallError> {
    if (keep_earlier_journal) return {};
    if (!mixed) return journal.save(root);
    install::Journal marked = journal;
    marked.phase = install::Journal::Phase::Committing;
    return marked.save(root);
  };
  if (auto saved = save_journal(); !saved) return io_text(saved.error());
  http::HttpClient client = TRY(http::download_client());
  ByteProgress progress(sink, total);
  progress.start();
  auto on_bytes = [&progress](std::int64_t delta) {
    progress.add(delta);
    install::pause_point("download");
  };
  auto cancelled = [&]() -> support::Result<InstallOutcome> {
    journal.phase = install::Journal::Phase::Staging;
    if (auto saved = save_journal(); !saved) return io_text(saved.error());
    return InstallOutcome{true, version, progress.done(), total};
  };

  // Fetch: one blob at a time, in plan order.
  for (const FileEntry* selected : fetch) {
    const FileEntry& entry = *selected;
    if (cancel->load()) return cancelled();
    emit(sink, progress.done(), total, entry.path, "downloading");
    progress.set_current(entry.path);
    auto staged = install::fetch_blob(client, release.base, staging, entry, on_bytes, cancel);
    if (staged) {
      journal.done.push_back(entry.sha256);
      install::pause_point("staged");
      continue;
    }
    if (staged.error().is<InstallError::Cancelled>()) return cancelled();
    logging::error(kTarget, "install: fetching {} ({}) failed: {}", entry.path, entry.sha256,
                      staged.error().text());
    return io_text(staged.error());
  }

  // Staged: everything is in staging.
  journal.phase = install::Journal::Phase::Ready;
  if (auto saved = save_journal(); !saved) return io_text(saved.error());
  emit(sink, total, total, "applying the update", "installing");

  // Assembly: the new tree beside the live one, verified, before any live file changes; a failure
  // here leaves the installed release as it was.
  const fs::path fresh = live ? install::with_suffix(*live, ".new") : fs::path();
  if (tree_stale) {
    emit(sink, total, total, "assembling " + tree.root, "installing");
    logging::info(kTarget, "install: assembling {} ({} files) at {}", tree.root, tree.files.size(),
                     platform::display(fresh));
    if (auto built = install::materialize_tree(tree, *live, staging, fresh); !built) {
      logging::error(kTarget, "install: assembling {} failed: {}", tree.root, built.error().text());
      return support::fail(fmt::format("could not assemble {}: {}", tree.root, built.error().text()));
    }
    install::pause_point("assembled");
    // Flushed as it is hashed: once the record names this release, its tree is on disk.
    if (auto verified = install::verify_tree(tree, fresh, install::TreeFlush::Durable); !verified) {
      if (!verified.error().is<InstallError::HashMismatch>()) {
        logging::error(kTarget, "install: assembling {} failed: {}", tree.root, verified.error().text());
        return support::fail(fmt::format("could not assemble {}: {}", tree.root, verified.error().text()));
      }
      const std::string hint = verification_hint(verified.error(), staging);
      logging::error(kTarget, "install: {} failed verification: {}{}", tree.root, verified.error().text(), hint);
      std::error_code ignored;
      fs::remove_all(fresh, ignored);
      return support::fail(
          fmt::format("assembled {} does not match the manifest: {}{}", tree.root, verified.error().text(), hint));
    }
  }

  // Commit: from here live files change; until the record names this release the journal says so.
  journal.phase = install::Journal::Phase::Committing;
  if (auto saved = save_journal(); !saved) return io_text(saved.error());
  install::pause_point("commit");
  if (auto committed = install::commit_files(missing, staging, content); !committed) return io_text(committed.error());

  // Within one version (a repair) the retained previous tree stays the older release's; a tree
  // that a roll-back left unrecorded is no release's to retain.
  const bool same_version = installed_version && *installed_version == version;
  const auto previous_tree =
      same_version || !rolled_back ? install::PreviousTree::Keep : install::PreviousTree::Retain;
  if (tree_stale) {
    emit(sink, total, total, "replacing the game", "installing");
    logging::info(kTarget, "install: {} verified, swapping it in", tree.root);
    if (auto swapped = install::swap_in_tree(*live, fresh, previous_tree); !swapped) {
      logging::error(kTarget, "install: swapping {} failed: {}", tree.root, swapped.error().text());
      return support::fail(fmt::format("could not replace {}: {}", tree.root, swapped.error().text()));
    }
  }

  // Record: then the replaced tree is retained with its record, staging cleared, and the run answers.
  if (auto written = config::write_installed(root, pending, previous_record); !written)
    return support::fail(written.error());
  install::pause_point("recorded");
  if (tree_stale && previous_tree == install::PreviousTree::Retain) install::retain_replaced_tree(*live);
  install::clear_staging(staging);
  install::Journal::clear(root);
  if (!rolled_back) game::drop_rollback_intent(root);
  logging::info(kTarget, "install: complete, now at {} ({} bytes fetched)", version, total);
  return InstallOutcome{false, version, total, total};
}

}  // namespace update
