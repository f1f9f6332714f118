#include "update/check.h"

#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include <fmt/format.h>

#include "config/installed_state.h"
#include "config/locations.h"
#include "config/public_key.h"
#include "config/release_config.h"
#include "game/rollback.h"
#include "http/client.h"
#include "install/journal.h"
#include "install/plan.h"
#include "install/root_lock.h"
#include "lib/version.h"
#include "log/log.h"
#include "manifest/policy.h"
#include "platform/durable.h"
#include "platform/fd.h"
#include "platform/mapped_file.h"
#include "platform/process.h"
#include "platform/text.h"
#include "support/timer.h"
#include "support/unicode.h"
#include "update/human_bytes.h"
#include "update/manifest_fetch.h"

namespace update {
namespace {

namespace fs = std::filesystem;

constexpr std::chrono::seconds kRetryDelay{3};
constexpr std::uint64_t kCheckTimeoutSeconds = 15;

std::uint64_t download_size(const manifest::FileEntry& entry) { return entry.zsize.value_or(entry.size); }

// The manifest's body already lies beside the pair, as fetched, and takes the pending name. The
// signature file is created afresh, so a link planted at its name is replaced, never written
// through; the error is the system's text alone.
support::Result<void> store_pending(const fs::path& root, const fs::path& document, std::string_view signature) {
  if (int code = platform::create_folders(root); code != 0) return support::fail(platform::os_error(code));
  if (::rename(document.c_str(), (root / kPendingManifest).c_str()) != 0)
    return support::fail(platform::os_error(errno));
  if (int code = platform::write_fresh_file(root / kPendingSignature, support::trim_white_space(signature)); code != 0)
    return support::fail(platform::os_error(code));
  return {};
}

// Where a check puts the manifest's body while it is judged, "pending-manifest.qvtmp{pid}-{n}":
// checks running at once in one process each have their own.
fs::path body_file(const fs::path& root) {
  static std::atomic<std::uint64_t> next{0};
  fs::path path = platform::temp_path_for(root / kPendingManifest);
  path += fmt::format("-{}", next++);
  return path;
}

// A check killed before its body took the pending name leaves it behind, as large as the
// manifest; the next check removes those of other processes that are gone. A body whose process
// lives belongs to a check in flight in another launcher process, which fetches before it takes
// the install root's lock.
bool owner_lives(std::string_view pid) {
  pid_t owner = 0;
  const auto [end, ec] = std::from_chars(pid.data(), pid.data() + pid.size(), owner);
  return ec == std::errc() && end == pid.data() + pid.size() && owner > 0 && platform::process_alive(owner);
}

void remove_stale_bodies(const fs::path& root) {
  const std::string own = std::to_string(::getpid());
  const std::string ours = platform::temp_path_for(root / kPendingManifest).filename().string();
  const std::string stem = ours.substr(0, ours.size() - own.size());  // "pending-manifest.qvtmp"
  std::error_code ec;
  for (auto it = fs::directory_iterator(root, ec); !ec && it != fs::directory_iterator(); it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (!name.starts_with(stem)) continue;
    const std::string_view tag = std::string_view(name).substr(stem.size());
    const std::string_view pid = tag.substr(0, tag.find('-'));
    const std::string_view count = pid.size() < tag.size() ? tag.substr(pid.size() + 1) : "0";
    const auto digits = [](std::string_view s) { return !s.empty() && s.find_first_not_of("0123456789") == s.npos; };
    if (!digits(pid) || !digits(count) || pid == own || owner_lives(pid)) continue;
    std::error_code ignored;
    if (it->symlink_status(ignored).type() == fs::file_type::regular) fs::remove(it->path(), ignored);
  }
}

// The folders from `folder` up that do not exist yet, deepest first.
std::vector<fs::path> missing_folders(fs::path folder) {
  std::vector<fs::path> missing;
  std::error_code ec;
  for (; !folder.empty() && !fs::exists(folder, ec) && !ec; folder = folder.parent_path()) {
    missing.push_back(folder);
    if (folder == folder.parent_path()) break;
  }
  return missing;
}

// Removes the check's body file when the check ends, whatever way (once it has become the
// pending manifest its name is gone and nothing happens), and the folders made for it that are
// still empty: a check that stores nothing leaves nothing behind.
struct BodyFile {
  fs::path path;
  std::vector<fs::path> made;
  ~BodyFile() {
    ::unlink(path.c_str());
    for (const fs::path& folder : made) ::rmdir(folder.c_str());
  }
};

// What the check needs before its first request; a blank or invalid key stops it here.
struct Setup {
  fs::path root;
  fs::path content;
  manifest::PublicKey key;
  http::HttpClient client;
  std::string url;
};

support::Result<Setup> set_up() {
  const config::ReleaseConfig release = config::ReleaseConfig::from_env();
  manifest::PublicKey key = TRY(config::public_key());
  fs::path root = TRY(config::install_root());
  fs::path content = TRY(config::install_root()) / "content";
  http::HttpClient client = TRY(http::http_client(kCheckTimeoutSeconds));
  return Setup{std::move(root), std::move(content), std::move(key), std::move(client), release.manifest_url()};
}

// Steps after the verified pair: policy, what is needed, the pending pair, the result.
support::Result<CheckResult> judge(const fs::path& root, const fs::path& content, const Clock& clock,
                                   const manifest::Manifest& m, const fs::path& document,
                                   std::string_view signature) {
  // A roll-back cut short is finished before anything is judged: the policy's counter, the tree
  // and the versions are those of the state that results. One whose record cannot be finished
  // leaves a live tree that the record does not describe, which only an install mends.
  const auto rolled_back = game::finish_interrupted_rollback(root);
  if (!rolled_back) logging::warn("app_lib::update", "check: {}", rolled_back.error());

  if (auto allowed = manifest::enforce_policy(m, unix_seconds(clock()), config::highest_counter_seen(root),
                                              lib::kLauncherVersion);
      !allowed)
    return support::fail(allowed.error().message());

  std::uint64_t count = 0;
  std::uint64_t bytes = 0;
  for (const manifest::FileEntry* entry : install::diff_against_disk(content, m.content)) {
    ++count;
    bytes += download_size(*entry);
  }

  bool tree_needed = false;
  const manifest::TreeRef& tree = m.executable_tree;
  if (!tree.root.empty()) {
    tree_needed = true;
    // The record's tree identity says nothing while a roll-back is left half done.
    if (auto installed_sha = config::installed_tree_sha(root);
        rolled_back && installed_sha && *installed_sha == tree.sha256) {
      const fs::path game_root = TRY(config::game_root());
      std::error_code ec;
      if (fs::exists(game_root / tree.root, ec)) tree_needed = false;
    }
  }
  if (tree_needed) {
    // Sorted views of the installed record's digests, not a second copy of them.
    const std::optional<manifest::Manifest> installed = config::installed_manifest(root);
    std::vector<std::string_view> installed_digests;
    if (installed) {
      for (const auto* list : {&installed->executable_tree.files, &installed->content})
        for (const manifest::FileEntry& entry : *list) installed_digests.push_back(entry.sha256);
      std::sort(installed_digests.begin(), installed_digests.end());
    }
    // No de-duplication: the figure is an upper bound of what the run may fetch.
    for (const manifest::FileEntry& entry : tree.files) {
      if (std::binary_search(installed_digests.begin(), installed_digests.end(), entry.sha256)) continue;
      ++count;
      bytes += download_size(entry);
    }
  }

  std::optional<std::string> installed_version = config::installed_version(root);
  const std::uint64_t installed_counter = config::highest_counter_seen(root);
  TRY_VOID(store_pending(root, document, signature));

  CheckResult result;
  // An update that began changing files and did not finish is never up to date, whatever the
  // files compare like: only a run that records its release ends it.
  const bool nothing_needed = count == 0 && !tree_needed && rolled_back &&
                              !install::install_unfinished(root, installed_version, installed_counter);
  if (nothing_needed && (!installed_version || *installed_version != m.game_version ||
                         installed_counter != m.release_counter)) {
    // The files on disk are already this release: it is recorded here, since no run follows a
    // check that finds nothing to fetch. No tree moved, so the previous record stays.
    const auto previous = tree.root.empty() ? config::PreviousRecord::FollowVersion : config::PreviousRecord::Keep;
    if (auto written = config::write_installed(root, m, previous); !written) return support::fail(written.error());
    installed_version = m.game_version;
  }
  result.state = nothing_needed ? "ready" : (installed_version ? "updateReady" : "install");
  result.installed_version = std::move(installed_version);
  result.target_version = m.game_version;
  result.download_bytes = bytes;
  result.file_count = count;
  result.detail = nothing_needed ? fmt::format("Quorvander {} is up to date.", m.game_version)
                                 : fmt::format("{} \u00b7 {} files \u00b7 {}", m.game_version, count, human_bytes(bytes));
  return result;
}

}  // namespace

std::int64_t unix_seconds(std::chrono::system_clock::time_point now) {
  auto seconds = std::chrono::duration_cast<std::chrono::seconds>(now.time_since_epoch()).count();
  return seconds < 0 ? 0 : seconds;
}

asio::awaitable<support::Result<CheckResult>> check(Clock clock) {
  auto setup = set_up();
  if (!setup) co_return std::unexpected(setup.error());
  // The manifest's body is written beside the pending pair and read through a map: a large
  // release never sits in memory as text, and an endless body costs disk up to its cap.
  remove_stale_bodies(setup->root);
  const BodyFile body{body_file(setup->root), missing_folders(setup->root)};
  auto pair = fetch_manifest_pair(setup->client, setup->url, body.path);
  if (!pair) co_return std::unexpected(pair.error());
  auto verified = verify_mapped(pair->manifest, pair->signature, setup->key);
  if (!verified && verified.error().kind() == manifest::ManifestError::Kind::BadSignature) {
    // A CDN mid-publish can serve a new manifest beside the old signature for a moment.
    logging::warn("app_lib::update", "check: the manifest signature did not verify; fetching the pair again in 3 s");
    co_await support::wait_for(kRetryDelay);
    pair = fetch_manifest_pair(setup->client, setup->url, body.path);
    if (!pair) co_return std::unexpected(pair.error());
    verified = verify_mapped(pair->manifest, pair->signature, setup->key);
  }
  if (!verified) co_return support::fail(verified.error().message());
  // The comparison and the records it leads to see no other writer's half-done work.
  const platform::FileLock lock = co_await install::lock_root(setup->root);
  co_return judge(setup->root, setup->content, clock, *verified, body.path, pair->signature);
}

support::Result<manifest::Manifest> load_pending(const fs::path& install_root, const manifest::PublicKey& key) {
  // Read through a map like the fetched body: the launcher's own file is outside input too.
  auto document = platform::MappedFile::open(install_root / kPendingManifest, kMaxManifestBytes);
  if (!document) return support::fail("no checked release to install: check for updates first");
  auto signature = platform::read_state_file(install_root / kPendingSignature, kMaxSignatureBytes);
  if (!signature || !support::is_utf8(*signature))
    return support::fail("the checked release has no signature on disk: check for updates again");
  auto verified = verify_mapped(*document, *signature, key);
  if (!verified) return support::fail(verified.error().message());
  return std::move(*verified);
}

nlohmann::ordered_json to_json(const CheckResult& r) {
  auto optional_text = [](const std::optional<std::string>& v) {
    return v ? nlohmann::ordered_json(*v) : nlohmann::ordered_json(nullptr);
  };
  nlohmann::ordered_json out;
  out["state"] = r.state;
  out["installedVersion"] = optional_text(r.installed_version);
  out["targetVersion"] = optional_text(r.target_version);
  out["downloadBytes"] = r.download_bytes;
  out["fileCount"] = r.file_count;
  out["detail"] = r.detail;
  return out;
}

}  // namespace update
