#pragma once
// A file system mounted for one test, gone with it (needs root or CAP_SYS_ADMIN).
#include <filesystem>
#include <string>

namespace testkit {

class Mount {
 public:
  Mount(const std::filesystem::path& target, const char* type, const char* source, unsigned long flags,
        const char* data);
  ~Mount();
  Mount(const Mount&) = delete;
  Mount& operator=(const Mount&) = delete;

  // Why mounting was refused (not root, no CAP_SYS_ADMIN), or empty.
  const std::string& error() const { return error_; }
  void remount(unsigned long flags);
  void resize(const char* data);
  void unmount();

 private:
  std::filesystem::path target_;
  std::string error_;
};

}  // namespace testkit
