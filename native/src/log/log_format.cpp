/*
 * Builds the formatter that gives records their layout, combining spdlog's pattern with a custom
 * flag for the level names.
 */
#include "log/log_format.h"

#include <spdlog/pattern_formatter.h>

namespace logging {
namespace {

// spdlog's own level names are lower case and say "warning".
class LevelName final : public spdlog::custom_flag_formatter {
 public:
  void format(const spdlog::details::log_msg& msg, const std::tm&, spdlog::memory_buf_t& dest) override {
    // Stays in place for trace and any level without a case below; critical shares ERROR.
    std::string_view name = "TRACE";
    switch (msg.level) {
      case spdlog::level::critical:
      case spdlog::level::err: name = "ERROR"; break;
      case spdlog::level::warn: name = "WARN"; break;
      case spdlog::level::info: name = "INFO"; break;
      case spdlog::level::debug: name = "DEBUG"; break;
      default: break;
    }
    dest.append(name.data(), name.data() + name.size());
  }
  // spdlog clones custom flags when it clones the formatter holding them.
  std::unique_ptr<custom_flag_formatter> clone() const override { return std::make_unique<LevelName>(); }
};

}  // namespace

std::unique_ptr<spdlog::formatter> make_formatter() {
  auto formatter = std::make_unique<spdlog::pattern_formatter>(spdlog::pattern_time_type::utc, "\n");
  // Registered before set_pattern, which compiles the pattern and must already know what '*'
  // means.
  formatter->add_flag<LevelName>('*');
  formatter->set_pattern("[%Y-%m-%d][%H:%M:%S][%n][%*] %v");
  return formatter;
}

}  // namespace logging
