/*
 * Makes an updater from the settings, flattening its typed set-up error to text.
 */
#include "self_update/launcher_updater.h"

#include "lib/version.h"

namespace self_update {

support::Result<Updater> launcher_updater(const UpdaterSettings& settings) {
  auto updater = Updater::make(settings, {std::string(lib::kLauncherVersion), kRequestTimeout, settings.bundle});
  if (!updater) return support::fail(updater.error().text());
  // `*updater` is an lvalue, so returning it unmoved would need a copy.
  return std::move(*updater);
}

}  // namespace self_update
