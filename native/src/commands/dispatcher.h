#pragma once
// The one command handler: matches a command name, takes its arguments out of the JSON
// payload, runs quick commands inline and long ones on the worker pool, and answers.
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <asio/awaitable.hpp>
#include <nlohmann/json.hpp>

#include "lib/app_handle.h"
#include "lib/cancel_flag.h"
#include "self_update/updater_settings.h"
#include "support/result.h"

namespace commands {

// Process-wide settings that commands need beyond the handle and the flag.
struct Services {
  self_update::UpdaterSettings updater;
};

struct Invocation {
  lib::AppHandle& app;
  lib::CancelFlag cancel;
  const Services& services;
  std::vector<std::string> args;
  std::string lang;
  std::string note;
  std::optional<std::string> reply_email;
};

// nullopt: the command ended the process's normal course (restart) and the call stays unanswered.
using Answer = std::optional<nlohmann::ordered_json>;
using Body = support::Result<Answer> (*)(Invocation&);
// A long command that waits: between its waits it runs on a worker, and while it waits it holds none.
using WaitingBody = asio::awaitable<support::Result<Answer>> (*)(Invocation&);

enum class Kind { Quick, Long };
enum ArgKey : unsigned { kArgs = 1u << 0, kLang = 1u << 1, kNote = 1u << 2, kReplyEmail = 1u << 3 };

struct Command {
  std::string_view name;
  unsigned keys;
  Kind kind;
  std::variant<Body, WaitingBody> body;
};

// The nineteen commands, in registration order.
std::span<const Command> command_table();
const Command* find_command(std::string_view name);

// The shell's text for a name that no handler took.
std::string not_found_text(std::string_view name);

// ok == true: `json` is the answer; ok == false: `json` is the rejection value.
using Reply = std::function<void(bool ok, std::string json)>;

class Dispatcher {
 public:
  Dispatcher(lib::AppHandle& app, lib::CancelFlag cancel, Services services, std::size_t workers = 4);
  ~Dispatcher();
  Dispatcher(const Dispatcher&) = delete;
  Dispatcher& operator=(const Dispatcher&) = delete;

  // False when the name is not one of the nineteen (the caller rejects with not_found_text).
  bool handle(std::string_view name, const nlohmann::json& payload, Reply reply);

  // Waits until every long command started so far has answered; stops the pool.
  void join();

 private:
  struct Pool;
  lib::AppHandle& app_;
  lib::CancelFlag cancel_;
  Services services_;
  std::unique_ptr<Pool> pool_;
};

}  // namespace commands
