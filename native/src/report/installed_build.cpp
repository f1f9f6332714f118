#include "report/installed_build.h"

#include "config/installed_state.h"
#include "platform/fd.h"

namespace report {

nlohmann::ordered_json to_json(const InstalledBuild& build) {
  nlohmann::ordered_json out;
  out["version"] = build.version;
  out["buildNumber"] = build.build_number ? nlohmann::ordered_json(*build.build_number) : nullptr;
  out["commit"] = build.commit ? nlohmann::ordered_json(*build.commit) : nullptr;
  return out;
}

std::optional<InstalledBuild> installed_build(const std::filesystem::path& install_root) {
  // Refused like any state file read back: a link, a FIFO, a device or a file past its cap.
  auto text = platform::read_state_file(install_root / "installed.json", config::kMaxSummaryBytes);
  if (!text) return std::nullopt;
  // The reader rejects bytes that are not UTF-8, so a file that is not text reads as nothing.
  nlohmann::json doc = nlohmann::json::parse(*text, nullptr, false);
  if (doc.is_discarded() || !doc.is_object()) return std::nullopt;
  auto version = doc.find("gameVersion");
  if (version == doc.end() || !version->is_string()) return std::nullopt;

  InstalledBuild build{version->get<std::string>(), std::nullopt, std::nullopt};
  // Only a non-negative integer within 64 bits; the reader keeps such numbers unsigned.
  if (auto n = doc.find("buildNumber"); n != doc.end() && n->is_number_unsigned())
    build.build_number = n->get<std::uint64_t>();
  if (auto c = doc.find("commitSha"); c != doc.end() && c->is_string()) build.commit = c->get<std::string>();
  return build;
}

}  // namespace report
