/*
 * Runs the nginx script through the shell: the constructor calls its start command and reads a
 * port and a state word from the output, and the destructor passes that state back to stop. A
 * failed start does not throw but leaves port_ at 0, which running() reports.
 */
#include "support/nginx.h"

#include <cstdio>
#include <cstdlib>
#include <sstream>

namespace testkit {
namespace {

const std::string kScript = std::string(QUOR_SOURCE_ROOT) + "/scripts/lib/nginx.sh";

std::string shell_quoted(const std::string& text) {
  std::string out = "'";
  // Nothing can be escaped inside single quotes, so a quote closes the text, adds an escaped one
  // and reopens: it's becomes 'it'\''s'.
  for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

}  // namespace

Nginx::Nginx(const std::filesystem::path& root) {
  std::string command = "bash " + shell_quoted(kScript) + " start " + shell_quoted(root.string());
  FILE* pipe = ::popen(command.c_str(), "r");
  if (!pipe) return;
  char buffer[4096];
  std::string output;
  while (std::fgets(buffer, sizeof buffer, pipe)) output += buffer;
  if (::pclose(pipe) != 0) return;
  std::istringstream in(output);
  in >> port_ >> state_;
  if (!in) port_ = 0;
}

Nginx::~Nginx() {
  if (state_.empty()) return;
  std::string command = "bash " + shell_quoted(kScript) + " stop " + shell_quoted(state_);
  [[maybe_unused]] int ignored = std::system(command.c_str());
}

std::string Nginx::url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port_) + path; }

}  // namespace testkit
