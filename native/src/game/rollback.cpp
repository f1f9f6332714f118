#include "game/rollback.h"

#include <sys/stat.h>
#include <unistd.h>

#include <system_error>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "config/installed_state.h"
#include "install/tree.h"
#include "log/log.h"
#include "platform/durable.h"
#include "platform/fd.h"
#include "platform/text.h"

namespace game {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kTarget = "app_lib::game";
constexpr std::string_view kIntent = "rollback.json";
constexpr std::string_view kIntentTemp = "rollback.tmp";
// A version and a tree name relative to the install root.
constexpr std::size_t kIntentCap = 64 * 1024;

// Both steps; each finds out for itself how far an earlier attempt came.
support::Result<std::optional<std::string>> complete(const fs::path& root, const fs::path& tree,
                                                     const std::string& installed) {
  std::error_code ignored;
  const fs::path live = root / tree;
  if (install::can_roll_back(live)) {
    if (auto rolled = install::rollback_tree(live); !rolled) {
      // The tree step puts the live tree back when it fails, and the record was not touched.
      fs::remove(root / kIntent, ignored);
      return support::fail(fmt::format("rollback failed: {}", rolled.error().text()));
    }
  }
  std::optional<std::string> restored = TRY(config::rollback_installed(root));
  logging::info(kTarget, "launch: rolled back from {} to {}", installed, restored.value_or("the previous version"));
  fs::remove(root / kIntent, ignored);
  return restored;
}

// The live trees a roll-back of this install root can have been about, exactly as written:
// game/{root} of the recorded manifest, or of the previous one when the record step had begun.
bool tree_of_this_root(const fs::path& root, std::string_view tree) {
  const std::optional<manifest::Manifest> recorded = config::installed_manifest(root);
  if (tree == live_tree_of(recorded ? &*recorded : nullptr).generic_string()) return true;
  auto previous = config::previous_manifest(root);
  return previous && tree == live_tree_of(&*previous).generic_string();
}

// An intent that cannot be followed is left untouched, trees and all: whether its tree step ran
// is unknown, so the live tree counts as unrecorded until a run rebuilds it.
std::unexpected<support::Message> unusable(const fs::path& root, std::string_view why) {
  return support::fail(fmt::format("{} cannot be followed: {}", platform::display(root / kIntent), why));
}

}  // namespace

fs::path live_tree_of(const manifest::Manifest* release) {
  fs::path tree = "game";
  if (release && !release->executable_tree.root.empty()) tree /= release->executable_tree.root;
  return tree;
}

support::Result<std::optional<std::string>> roll_back(const fs::path& install_root, const fs::path& tree,
                                                      const std::string& installed) {
  nlohmann::ordered_json intent;
  intent["from"] = installed;
  intent["tree"] = tree.generic_string();
  platform::DurableWriteOptions options;
  options.temp_path = install_root / kIntentTemp;
  if (auto written = platform::write_file_durably(install_root / kIntent, intent.dump(), options); !written)
    return support::fail(fmt::format("rollback failed: {}", written.error().message()));
  return complete(install_root, tree, installed);
}

support::Result<void> finish_interrupted_rollback(const fs::path& install_root) {
  // Left by a kill before its rename: that roll-back had not begun.
  ::unlink((install_root / kIntentTemp).c_str());
  auto bytes = platform::read_state_file(install_root / kIntent, kIntentCap);
  if (!bytes && bytes.error().missing()) return {};
  if (!bytes) return unusable(install_root, bytes.error().message());
  const auto intent = nlohmann::json::parse(*bytes, nullptr, /*allow_exceptions=*/false);
  const auto from = intent.is_object() ? intent.find("from") : intent.end();
  const auto tree = intent.is_object() ? intent.find("tree") : intent.end();
  if (from == intent.end() || tree == intent.end() || !from->is_string() || !tree->is_string())
    return unusable(install_root, "not an intent this launcher writes");
  // Written for another place (a copy or a move of the install root) or by hand: a recovery
  // never touches a folder outside this install root.
  if (!tree_of_this_root(install_root, tree->get<std::string>()))
    return unusable(install_root, fmt::format("the tree {} is not this install's", tree->get<std::string>()));
  TRY_VOID(complete(install_root, fs::path(tree->get<std::string>()), from->get<std::string>()));
  return {};
}

bool rollback_pending(const fs::path& install_root) {
  struct stat st {};
  return ::lstat((install_root / kIntent).c_str(), &st) == 0;
}

void drop_rollback_intent(const fs::path& install_root) {
  std::error_code ignored;
  fs::remove(install_root / kIntent, ignored);
}

}  // namespace game
