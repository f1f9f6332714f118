#include "platform/mapped_file.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <mutex>
#include <utility>

namespace platform {
namespace {

// The maps being read, by address. A SIGBUS whose address lies inside one means its file
// shrank: the rest of that map is replaced by zero pages and the slot remembers it. The handler
// touches nothing but these atomics and two system calls.
struct Guard {
  std::atomic<std::uintptr_t> begin{0};
  std::atomic<std::uintptr_t> end{0};
  std::atomic<bool> hit{false};
};
constexpr int kGuards = 64;
Guard guards[kGuards];
struct sigaction previous_action {};
std::uintptr_t page_size = 4096;
constexpr std::uintptr_t kReserved = 1;  // a slot being filled: no address lies in [1, 0)

void on_sigbus(int signal, siginfo_t* info, void* context) {
  const auto address = reinterpret_cast<std::uintptr_t>(info->si_addr);
  for (Guard& g : guards) {
    const std::uintptr_t begin = g.begin.load(), end = g.end.load();
    if (begin == 0 || address < begin || address >= end) continue;
    const std::uintptr_t from = address & ~(page_size - 1);
    if (::mmap(reinterpret_cast<void*>(from), end - from, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0) ==
        MAP_FAILED)
      break;
    g.hit.store(true);
    return;
  }
  // Not one of ours: whoever handled SIGBUS before does, or the default ends the process when
  // the faulting access runs again.
  if ((previous_action.sa_flags & SA_SIGINFO) && previous_action.sa_sigaction) {
    previous_action.sa_sigaction(signal, info, context);
    return;
  }
  if (previous_action.sa_handler != SIG_DFL && previous_action.sa_handler != SIG_IGN) {
    previous_action.sa_handler(signal);
    return;
  }
  ::signal(SIGBUS, SIG_DFL);
}

void install_handler() {
  static std::once_flag once;
  std::call_once(once, [] {
    page_size = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
    struct sigaction action {};
    action.sa_sigaction = on_sigbus;
    action.sa_flags = SA_SIGINFO;
    sigemptyset(&action.sa_mask);
    ::sigaction(SIGBUS, &action, &previous_action);
  });
}

int take_guard(const void* data, std::size_t size) {
  install_handler();
  const auto begin = reinterpret_cast<std::uintptr_t>(data);
  for (int i = 0; i < kGuards; ++i) {
    std::uintptr_t free = 0;
    if (!guards[i].begin.compare_exchange_strong(free, kReserved)) continue;
    guards[i].hit.store(false);
    guards[i].end.store(begin + size);
    guards[i].begin.store(begin);
    return i;
  }
  return -1;
}

bool same_time(const struct timespec& a, const struct timespec& b) {
  return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

}  // namespace

support::Result<MappedFile, int> MappedFile::open(const std::filesystem::path& path, std::uint64_t max_bytes) {
  // O_NONBLOCK: a FIFO planted at the name is refused below instead of waiting for a writer.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return std::unexpected(errno);
  struct stat st{};
  int code = 0;
  if (::fstat(fd, &st) != 0) code = errno;
  else if (S_ISDIR(st.st_mode)) code = EISDIR;
  else if (!S_ISREG(st.st_mode)) code = EINVAL;
  else if (static_cast<std::uint64_t>(st.st_size) > max_bytes) code = EFBIG;
  if (code != 0) {
    ::close(fd);
    return std::unexpected(code);
  }
  const auto size = static_cast<std::size_t>(st.st_size);
  void* data = nullptr;
  if (size > 0) {
    data = ::mmap(nullptr, size, PROT_READ, MAP_SHARED, fd, 0);
    if (data == MAP_FAILED) {
      code = errno;
      ::close(fd);
      return std::unexpected(code);
    }
  }
  MappedFile file(fd, data, size, st.st_ctim);
  // Without a guard slot a shrinking file could end the process: better not to read it at all.
  if (size > 0 && file.guard_ < 0) return std::unexpected(EMFILE);
  return file;
}

MappedFile::MappedFile(int fd, void* data, std::size_t size, const struct timespec& changed)
    : fd_(fd), data_(data), size_(size), changed_(changed) {
  if (size_ > 0) guard_ = take_guard(data_, size_);
}

MappedFile::MappedFile(MappedFile&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), data_(std::exchange(other.data_, nullptr)),
      size_(std::exchange(other.size_, 0)), guard_(std::exchange(other.guard_, -1)), changed_(other.changed_) {}

MappedFile& MappedFile::operator=(MappedFile&& other) noexcept {
  if (this != &other) {
    release();
    fd_ = std::exchange(other.fd_, -1);
    data_ = std::exchange(other.data_, nullptr);
    size_ = std::exchange(other.size_, 0);
    guard_ = std::exchange(other.guard_, -1);
    changed_ = other.changed_;
  }
  return *this;
}

MappedFile::~MappedFile() { release(); }

void MappedFile::release() {
  if (data_) ::munmap(data_, size_);
  // The slot is given back only once nothing of the map remains, so no fault can still find it.
  if (guard_ >= 0) {
    guards[guard_].end.store(0);
    guards[guard_].begin.store(0);
  }
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  data_ = nullptr;
  size_ = 0;
  guard_ = -1;
}

bool MappedFile::intact() const {
  if (guard_ >= 0 && guards[guard_].hit.load()) return false;
  if (fd_ < 0) return true;
  struct stat st{};
  if (::fstat(fd_, &st) != 0) return false;
  return static_cast<std::size_t>(st.st_size) == size_ && same_time(st.st_ctim, changed_);
}

}  // namespace platform
