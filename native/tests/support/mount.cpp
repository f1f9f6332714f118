/*
 * Wraps mount(2) and keeps a refusal as text instead of throwing; an empty error_ also tells the
 * destructor and unmount() that there is a mount to detach.
 */
#include "support/mount.h"

#include <sys/mount.h>

#include <cerrno>
#include <cstring>

namespace testkit {

Mount::Mount(const std::filesystem::path& target, const char* type, const char* source, unsigned long flags,
             const char* data)
    : target_(target) {
  std::filesystem::create_directories(target);
  if (::mount(source, target.c_str(), type, flags, data) != 0) error_ = std::strerror(errno);
}

Mount::~Mount() {
  if (error_.empty()) ::umount2(target_.c_str(), MNT_DETACH);
}

void Mount::remount(unsigned long flags) {
  // MS_REMOUNT with MS_BIND changes only this mount point's flags, such as read-only, not the file
  // system behind it.
  if (::mount(nullptr, target_.c_str(), nullptr, MS_REMOUNT | MS_BIND | flags, nullptr) != 0)
    error_ = std::strerror(errno);
}

void Mount::resize(const char* data) {
  if (::mount(nullptr, target_.c_str(), nullptr, MS_REMOUNT, data) != 0) error_ = std::strerror(errno);
}

void Mount::unmount() {
  if (error_.empty()) ::umount2(target_.c_str(), MNT_DETACH);
  // Any text here keeps the destructor from detaching a second time.
  error_ = "unmounted";
}

}  // namespace testkit
