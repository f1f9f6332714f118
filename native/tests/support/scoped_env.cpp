/*
 * Saves each variable's value before its first change and puts it back at scope end; nullopt means
 * unset, both in set() and in the saved map.
 */
#include "support/scoped_env.h"

#include <cstdlib>

namespace testkit {
namespace {

void apply(const std::string& name, const std::optional<std::string>& value) {
  if (value)
    ::setenv(name.c_str(), value->c_str(), 1);
  else
    ::unsetenv(name.c_str());
}

}  // namespace

ScopedEnv::~ScopedEnv() {
  for (const auto& [name, value] : saved_) apply(name, value);
}

void ScopedEnv::set(const std::string& name, const std::optional<std::string>& value) {
  // Only the first change saves: after setting a variable to 1 and then 2, the value from before
  // the 1 returns.
  if (!saved_.contains(name)) {
    const char* old = std::getenv(name.c_str());
    // Copied at once, because a later setenv may invalidate getenv's pointer.
    saved_[name] = old ? std::optional<std::string>(old) : std::nullopt;
  }
  apply(name, value);
}

void ScopedEnv::set_home(const std::optional<std::string>& home) {
  set("HOME", home);
  for (const char* name : {"XDG_DATA_HOME", "XDG_STATE_HOME", "XDG_CACHE_HOME"}) set(name, std::nullopt);
}

}  // namespace testkit
