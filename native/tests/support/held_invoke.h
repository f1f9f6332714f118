#pragma once
// Kills a real quor-invoke run where it holds at a pause point (QUOR_TEST_PAUSE_AT), as a crash
// there would; the environment is the caller's (set it with ScopedEnv).
#include <string>

namespace testkit {

// Runs quor-invoke COMMAND until it reaches POINT[:N], then kills it with SIGKILL. Answers
// whether it got there (false: it ended first, or never got there within two minutes).
bool kill_at(const std::string& command, const std::string& point);

}  // namespace testkit
