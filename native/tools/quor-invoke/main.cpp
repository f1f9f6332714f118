// quor-invoke NAME [JSON-ARGS]: runs one launcher command through the real dispatcher.
// Events and window operations go to standard error as JSON lines; the answer or the
// rejection goes to standard output as JSON. Exit status 0 for an answer, 1 for a rejection,
// 2 for a usage error. With QUOR_TEST_ANSWER_TIME_FILE set, the milliseconds from handing the
// command to the dispatcher until its answer are written to that file.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <future>
#include <string>

#include "commands/dispatcher.h"
#include "headless_app.h"
#include "lib/cancel_flag.h"
#include "../common/updater_settings_from_env.h"

int main(int argc, char** argv) {
  if (argc < 2 || argc > 3) {
    std::fprintf(stderr, "usage: quor-invoke NAME [JSON-ARGS]\n");
    return 2;
  }
  nlohmann::json payload = nlohmann::json::object();
  if (argc == 3) {
    payload = nlohmann::json::parse(argv[2], nullptr, false);
    if (payload.is_discarded()) {
      std::fprintf(stderr, "quor-invoke: JSON-ARGS is not valid JSON\n");
      return 2;
    }
  }
  quor_invoke::HeadlessApp app(stderr);
  commands::Services services;
  services.updater = quor_tools::updater_settings_from_env();
  std::promise<std::pair<bool, std::string>> answered;
  auto answer = answered.get_future();
  int status = 1;
  {
    commands::Dispatcher dispatcher(app, lib::make_cancel_flag(), services);
    const auto handed = std::chrono::steady_clock::now();
    bool handled = dispatcher.handle(argv[1], payload, [&](bool ok, std::string json) {
      answered.set_value({ok, std::move(json)});
    });
    if (!handled) {
      answered.set_value({false, nlohmann::json(commands::not_found_text(argv[1])).dump()});
    }
    auto [ok, json] = answer.get();
    if (const char* file = std::getenv("QUOR_TEST_ANSWER_TIME_FILE"))
      std::ofstream(file) << std::chrono::duration_cast<std::chrono::milliseconds>(
                                 std::chrono::steady_clock::now() - handed)
                                 .count()
                          << '\n';
    std::printf("%s\n", json.c_str());
    status = ok ? 0 : 1;
  }
  std::fflush(nullptr);
  return status;
}
