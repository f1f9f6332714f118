#include "install/journal.h"

#include <system_error>

#include <nlohmann/json.hpp>

#include "platform/durable.h"

namespace install {

std::string_view phase_name(Journal::Phase phase) {
  switch (phase) {
    case Journal::Phase::Staging: return "staging";
    case Journal::Phase::Ready: return "ready";
    case Journal::Phase::Committing: return "committing";
  }
  return "staging";
}

std::string Journal::text() const {
  nlohmann::ordered_json j;
  j["phase"] = phase_name(phase);
  j["release_counter"] = release_counter;
  j["game_version"] = game_version;
  j["done"] = nlohmann::ordered_json::array();
  for (const auto& d : done) j["done"].push_back(d);
  return j.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

support::Result<void, InstallError> Journal::save(const std::filesystem::path& install_root) const {
  std::error_code ec;
  std::filesystem::create_directories(install_root, ec);
  if (ec) return std::unexpected(InstallError::from_errno(ec.value()));
  platform::DurableWriteOptions options;
  options.temp_path = install_root / "journal.tmp";
  options.flush_folder = false;
  if (auto written = platform::write_file_durably(install_root / "journal.json", text(), options); !written)
    return std::unexpected(InstallError::from_errno(written.error().code));
  return {};
}

void Journal::clear(const std::filesystem::path& install_root) {
  std::error_code ec;
  std::filesystem::remove(install_root / "journal.json", ec);
}

}  // namespace install
