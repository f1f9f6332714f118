#pragma once
// Sets or unsets environment variables for one test and restores them afterwards.
#include <map>
#include <optional>
#include <string>

namespace testkit {

class ScopedEnv {
 public:
  ScopedEnv() = default;
  ~ScopedEnv();
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

  // nullopt unsets the variable.
  void set(const std::string& name, const std::optional<std::string>& value);

  // HOME set to `home` (nullopt unsets it) and the XDG base-directory variables unset, so that
  // every per-user folder follows from the home folder.
  void set_home(const std::optional<std::string>& home);

 private:
  std::map<std::string, std::optional<std::string>> saved_;
};

}  // namespace testkit
