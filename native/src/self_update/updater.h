#pragma once
// The self-updater: asks the endpoints for a newer launcher, then downloads, verifies and
// installs it in place of the running bundle.
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "self_update/bundle.h"
#include "self_update/error.h"
#include "self_update/semver.h"
#include "self_update/updater_settings.h"
#include "support/result.h"

namespace self_update {

struct Update {
  SemVer version;
  std::string download_url;
  std::string signature;  // base64 of the minisign signature file
};

struct UpdaterOptions {
  std::string current_version;
  std::chrono::milliseconds timeout{10'000};
  // The bundle to replace; without it, the running program's bundle.
  std::optional<std::filesystem::path> bundle;
};

class Updater {
 public:
  // Fails when an endpoint is not an https URL once its placeholders are filled in.
  static support::Result<Updater, Error> make(const UpdaterSettings& settings, UpdaterOptions options);

  // An update when an endpoint offers a strictly newer version; none for 204 or an older one.
  support::Result<std::optional<Update>, Error> check() const;

  // Downloads the archive, verifies its signature with the configured key and replaces the
  // bundle. Nothing is installed unless the signature holds. Answers the launcher's program
  // inside the bundle now in place: the one to start next.
  // The bundle replaced is kept beside the new one until the new program runs, and the version
  // is recorded as the last one applied.
  support::Result<std::filesystem::path, Error> download_and_install(const Update& update) const;

  // Whether `update` is the one applied last: a launcher that comes back from it still offered
  // the same version would otherwise apply it again at every start.
  bool applied_last(const Update& update) const;

  const std::vector<std::string>& endpoints() const { return endpoints_; }

 private:
  Updater() = default;
  support::Result<void, Error> fetch_and_install(const Update& update, const BundleTarget& target) const;
  std::vector<std::string> endpoints_;  // placeholders filled in
  std::string pubkey_;
  std::optional<std::filesystem::path> ca_file_;
  UpdaterOptions options_;
  SemVer current_;
};

// The platform keys looked for in `platforms`, in order.
std::vector<std::string> platform_keys();

}  // namespace self_update
