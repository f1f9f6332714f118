#pragma once
// The sample release of `scripts/run`, laid out by quor-demo-release and served by nginx on
// 127.0.0.1 for the length of one test.
#include <filesystem>
#include <map>
#include <string>

namespace guitest {

class DemoCdn {
 public:
  explicit DemoCdn(const std::filesystem::path& dir);  // empty url() when it cannot start
  ~DemoCdn();
  DemoCdn(const DemoCdn&) = delete;
  DemoCdn& operator=(const DemoCdn&) = delete;

  const std::string& url() const { return url_; }
  // The variables that point a launcher at it: release and service bases and the release key.
  std::map<std::string, std::string> env() const;

 private:
  std::string url_, pubkey_, state_;
};

// Checks every file of the installed manifest under `install_root` against its digest;
// answers how many files were checked (0 when there is no installed manifest).
int expect_install_matches_manifest(const std::filesystem::path& install_root);

}  // namespace guitest
