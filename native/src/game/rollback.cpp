#include "game/rollback.h"

#include <system_error>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "config/installed_state.h"
#include "install/tree.h"
#include "log/log.h"
#include "platform/durable.h"
#include "platform/fd.h"

namespace game {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kIntent = "rollback.json";

// Both steps; each finds out for itself how far an earlier attempt came.
support::Result<std::optional<std::string>> complete(const fs::path& root, const fs::path& tree,
                                                     const std::string& installed) {
  std::error_code ignored;
  if (install::can_roll_back(tree)) {
    if (auto rolled = install::rollback_tree(tree); !rolled) {
      // The tree step puts the live tree back when it fails, and the record was not touched.
      fs::remove(root / kIntent, ignored);
      return support::fail(fmt::format("rollback failed: {}", rolled.error().text()));
    }
  }
  std::optional<std::string> restored = TRY(config::rollback_installed(root));
  logging::info("app_lib::game", "launch: rolled back from {} to {}", installed,
                restored.value_or("the previous version"));
  fs::remove(root / kIntent, ignored);
  return restored;
}

}  // namespace

support::Result<std::optional<std::string>> roll_back(const fs::path& install_root, const fs::path& tree,
                                                      const std::string& installed) {
  nlohmann::ordered_json intent;
  intent["from"] = installed;
  intent["tree"] = tree.string();
  platform::DurableWriteOptions options;
  options.temp_path = install_root / "rollback.tmp";
  if (auto written = platform::write_file_durably(install_root / kIntent, intent.dump(), options); !written)
    return support::fail(fmt::format("rollback failed: {}", written.error().message()));
  return complete(install_root, tree, installed);
}

support::Result<void> finish_interrupted_rollback(const fs::path& install_root) {
  auto bytes = platform::read_whole_file(install_root / kIntent);
  if (!bytes) return {};
  const auto intent = nlohmann::json::parse(*bytes, nullptr, /*allow_exceptions=*/false);
  const auto from = intent.is_object() ? intent.find("from") : intent.end();
  const auto tree = intent.is_object() ? intent.find("tree") : intent.end();
  if (from == intent.end() || tree == intent.end() || !from->is_string() || !tree->is_string()) {
    // Not one this launcher wrote (its writes land whole): there is nothing to finish.
    std::error_code ignored;
    fs::remove(install_root / kIntent, ignored);
    return {};
  }
  TRY_VOID(complete(install_root, fs::path(tree->get<std::string>()), from->get<std::string>()));
  return {};
}

}  // namespace game
