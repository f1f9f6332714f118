#include "update/check.h"

#include <unistd.h>

#include <algorithm>
#include <string_view>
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
#include "platform/fd.h"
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

// Each file is created afresh, so a link planted at its name is replaced, never written through;
// the error is the system's text alone.
support::Result<void> store_pending(const fs::path& root, std::string_view document, std::string_view signature) {
  if (int code = platform::create_folders(root); code != 0) return support::fail(platform::os_error(code));
  if (int code = platform::write_fresh_file(root / kPendingManifest, document); code != 0)
    return support::fail(platform::os_error(code));
  if (int code = platform::write_fresh_file(root / kPendingSignature, support::trim_white_space(signature)); code != 0)
    return support::fail(platform::os_error(code));
  return {};
}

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
                                   const manifest::Manifest& m, std::string_view document,
                                   std::string_view signature) {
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
    if (auto installed_sha = config::installed_tree_sha(root); installed_sha && *installed_sha == tree.sha256) {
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

  TRY_VOID(game::finish_interrupted_rollback(root));
  std::optional<std::string> installed_version = config::installed_version(root);
  const std::uint64_t installed_counter = config::highest_counter_seen(root);
  TRY_VOID(store_pending(root, document, signature));

  CheckResult result;
  // An update that began changing files and did not finish is never up to date, whatever the
  // files compare like: only a run that records its release ends it.
  const bool nothing_needed =
      count == 0 && !tree_needed && !install::install_unfinished(root, installed_version, installed_counter);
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
  auto pair = fetch_manifest_pair(setup->client, setup->url);
  if (!pair) co_return std::unexpected(pair.error());
  auto verified = manifest::verify_and_parse(pair->manifest, pair->signature, setup->key);
  if (!verified && verified.error().kind() == manifest::ManifestError::Kind::BadSignature) {
    // A CDN mid-publish can serve a new manifest beside the old signature for a moment.
    logging::warn("app_lib::update", "check: the manifest signature did not verify; fetching the pair again in 3 s");
    co_await support::wait_for(kRetryDelay);
    pair = fetch_manifest_pair(setup->client, setup->url);
    if (!pair) co_return std::unexpected(pair.error());
    verified = manifest::verify_and_parse(pair->manifest, pair->signature, setup->key);
  }
  if (!verified) co_return support::fail(verified.error().message());
  // The comparison and the records it leads to see no other writer's half-done work.
  const platform::FileLock lock = co_await install::lock_root(setup->root);
  co_return judge(setup->root, setup->content, clock, *verified, pair->manifest, pair->signature);
}

support::Result<manifest::Manifest> load_pending(const fs::path& install_root, const manifest::PublicKey& key) {
  auto document = platform::read_whole_file(install_root / kPendingManifest);
  if (!document) return support::fail("no checked release to install: check for updates first");
  auto signature = platform::read_whole_file(install_root / kPendingSignature);
  if (!signature || !support::is_utf8(*signature))
    return support::fail("the checked release has no signature on disk: check for updates again");
  auto verified = manifest::verify_and_parse(*document, *signature, key);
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
