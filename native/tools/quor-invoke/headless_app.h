#pragma once
// An application handle without a window system: events and window operations are written
// as JSON lines to a stream, so a test can read what the launcher would have done.
#include <cstdio>
#include <mutex>

#include "lib/app_handle.h"

namespace quor_invoke {

class HeadlessApp final : public lib::AppHandle {
 public:
  explicit HeadlessApp(std::FILE* out);
  std::shared_ptr<lib::Window> get_window(std::string_view label) override;
  void emit(std::string_view event, const nlohmann::ordered_json& payload) override;
  support::Result<std::filesystem::path> app_log_dir() override;
  void restart(const std::filesystem::path& program) override;

  void write_line(const nlohmann::ordered_json& line);

 private:
  std::FILE* out_;
  std::mutex mutex_;
  std::shared_ptr<lib::Window> main_;
};

}  // namespace quor_invoke
