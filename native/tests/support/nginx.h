#pragma once
// A real nginx serving one folder on 127.0.0.1 (scripts/lib/nginx.sh), stopped at scope end.
#include <filesystem>
#include <string>

namespace testkit {

class Nginx {
 public:
  explicit Nginx(const std::filesystem::path& root);
  ~Nginx();
  Nginx(const Nginx&) = delete;
  Nginx& operator=(const Nginx&) = delete;

  bool running() const { return port_ != 0; }
  std::string url(const std::string& path = "") const;

 private:
  int port_ = 0;
  std::string state_;
};

}  // namespace testkit
