#pragma once
// Only one launcher runs at a time for each user. The first start listens on a Unix socket in
// the user's runtime folder; a later start of the same user hands its working directory and
// arguments to it and ends.
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "support/result.h"

namespace shell {

// "{identifier}_si.sock" in the user's runtime folder, with every '.' and '-' of the identifier
// turned into '_'; an error when there is no such folder.
support::Result<std::filesystem::path> single_instance_socket(std::string_view identifier);

struct SecondStart {
  std::string cwd;
  std::vector<std::string> args;
};

// Working directory, two NUL bytes, then the arguments joined by single NUL bytes.
std::string encode_second_start(const SecondStart& start);
SecondStart decode_second_start(std::string_view message);

class SingleInstance {
 public:
  using Callback = std::function<void(SecondStart)>;

  enum class Role {
    Primary,  // listening: this process is the launcher
    Handed,   // another launcher has been told: end with status 0
    Alone,    // neither told nor listening: run without the hand-over
  };

  // Tries to reach a running launcher with `start`; otherwise replaces a stale socket file and
  // listens on its own thread, calling `on_second` for each start that reaches it. Hand-overs go
  // only between processes of the same user, either way. Without a socket path it runs alone.
  static std::unique_ptr<SingleInstance> start(const support::Result<std::filesystem::path>& socket,
                                               const SecondStart& start, Callback on_second);
  ~SingleInstance();  // stops listening and removes the socket file

  Role role() const { return role_; }

 private:
  struct Listener;
  SingleInstance(Role role, std::unique_ptr<Listener> listener);
  // asio reports an unusable socket path by throwing.
  static std::unique_ptr<SingleInstance> start_or_throw(const std::filesystem::path& socket,
                                                        const SecondStart& start, Callback on_second);
  Role role_;
  std::unique_ptr<Listener> listener_;
};

// This process's working directory (empty when it is not valid UTF-8 or unknown) and its
// arguments, the program path first.
SecondStart this_start(int argc, char** argv);

}  // namespace shell
