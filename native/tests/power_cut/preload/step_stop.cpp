// Preloaded into one program run: counts every durable step it takes on one file system (each
// rename, link, unlink, folder creation and removal, flush and file creation there), across all
// of its threads, and stops the whole process with SIGSTOP just before step QUOR_STEP_STOP_AT,
// so that whoever waits for it can cut the power there. Steps are numbered from 1; 0 (or no
// setting) only counts. The step it stopped at, and at the end the number of steps taken, go to
// the file QUOR_STEP_STOP_REPORT (outside that folder); with QUOR_STEP_STOP_TRACE set, every
// step too, one line each: the kind and the path ("fsync /root/game").
//
//   QUOR_STEP_STOP_UNDER   the folder (a mount point) whose steps count
//   QUOR_STEP_STOP_AT      the step to stop before
//   QUOR_STEP_STOP_REPORT  where the report goes
//   QUOR_STEP_STOP_TRACE   any value: report every step
//
// The settings are taken out of the environment at start, so programs it starts run untouched.
#include <dlfcn.h>
#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <atomic>

namespace {

char g_under[PATH_MAX];
std::size_t g_under_len = 0;
bool g_trace = false;
unsigned long g_stop_at = 0;
char g_report[PATH_MAX];
std::atomic<unsigned long> g_steps{0};
std::atomic<bool> g_stopping{false};

template <class F>
F next(const char* name) {
  return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}

void write_report(const char* text) {
  if (!g_report[0]) return;
  static auto real_open = next<int (*)(const char*, int, ...)>("open");
  const int fd = real_open(g_report, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  if (fd < 0) return;
  (void)!::write(fd, text, strlen(text));
  ::close(fd);
}

// Never returns: the process waits stopped until it is killed.
[[noreturn]] void hold() {
  for (;;) ::kill(::getpid(), SIGSTOP);
}

// The path an open descriptor was opened by; false when it has none.
bool fd_path(int fd, char (&path)[PATH_MAX]) {
  char link[64];
  snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  const ssize_t got = ::readlink(link, path, sizeof path - 1);
  path[got < 0 ? 0 : got] = '\0';
  return got > 0;
}

// `fd`: the file a flush is for, named in the report.
void step(const char* kind, const char* what, int fd = -1) {
  if (g_stopping.load()) hold();  // another thread reached the stop first
  const unsigned long n = g_steps.fetch_add(1) + 1;
  char named[PATH_MAX] = "";
  if (fd >= 0) {
    fd_path(fd, named);
    what = named;
  }
  char line[PATH_MAX + 64];
  if (g_trace) {
    snprintf(line, sizeof line, "%s %s\n", kind, what ? what : "");
    write_report(line);
  }
  if (n != g_stop_at) return;
  g_stopping.store(true);
  snprintf(line, sizeof line, "stopped before step %lu: %s %s\n", n, kind, what ? what : "");
  write_report(line);
  hold();
}

bool within(const char* absolute) {
  return strncmp(absolute, g_under, g_under_len) == 0 &&
         (absolute[g_under_len] == '/' || absolute[g_under_len] == '\0');
}

// Whether the path, taken relative to dirfd, lies on the counted mount.
bool counted_at(int dirfd, const char* path) {
  if (!g_under_len || !path) return false;
  if (path[0] == '/') return within(path);
  char base[PATH_MAX];
  if (dirfd == AT_FDCWD) {
    if (!::getcwd(base, sizeof base)) return false;
  } else {
    char link[64];
    snprintf(link, sizeof link, "/proc/self/fd/%d", dirfd);
    const ssize_t n = ::readlink(link, base, sizeof base - 1);
    if (n < 0) return false;
    base[n] = '\0';
  }
  return within(base);
}

bool counted(const char* path) { return counted_at(AT_FDCWD, path); }

bool counted_fd(int fd) {
  char path[PATH_MAX];
  return g_under_len && fd_path(fd, path) && within(path);
}

__attribute__((constructor)) void set_up() {
  const char* under = getenv("QUOR_STEP_STOP_UNDER");
  const char* at = getenv("QUOR_STEP_STOP_AT");
  const char* report = getenv("QUOR_STEP_STOP_REPORT");
  if (under && strlen(under) < sizeof g_under) {
    strcpy(g_under, under);
    g_under_len = strlen(g_under);
    while (g_under_len > 1 && g_under[g_under_len - 1] == '/') g_under[--g_under_len] = '\0';
  }
  g_trace = getenv("QUOR_STEP_STOP_TRACE") != nullptr;
  if (at) g_stop_at = strtoul(at, nullptr, 10);
  if (report && strlen(report) < sizeof g_report) strcpy(g_report, report);
  unsetenv("LD_PRELOAD");
  unsetenv("QUOR_STEP_STOP_UNDER");
  unsetenv("QUOR_STEP_STOP_AT");
  unsetenv("QUOR_STEP_STOP_REPORT");
  unsetenv("QUOR_STEP_STOP_TRACE");
}

__attribute__((destructor)) void tear_down() {
  char line[64];
  snprintf(line, sizeof line, "steps taken: %lu\n", g_steps.load());
  write_report(line);
}

bool creates(int flags) { return (flags & O_CREAT) != 0; }

mode_t mode_of(int flags, va_list args) {
  return creates(flags) || (flags & O_TMPFILE) == O_TMPFILE ? static_cast<mode_t>(va_arg(args, int)) : 0;
}

bool fopen_creates(const char* mode) { return mode && (strchr(mode, 'w') || strchr(mode, 'a')); }

}  // namespace

extern "C" {

int open(const char* path, int flags, ...) {
  static auto real = next<int (*)(const char*, int, ...)>("open");
  va_list args;
  va_start(args, flags);
  const mode_t mode = mode_of(flags, args);
  va_end(args);
  if (creates(flags) && counted(path)) step("create", path);
  return real(path, flags, mode);
}

int openat(int dirfd, const char* path, int flags, ...) {
  static auto real = next<int (*)(int, const char*, int, ...)>("openat");
  va_list args;
  va_start(args, flags);
  const mode_t mode = mode_of(flags, args);
  va_end(args);
  if (creates(flags) && counted_at(dirfd, path)) step("create", path);
  return real(dirfd, path, flags, mode);
}

int creat(const char* path, mode_t mode) {
  static auto real = next<int (*)(const char*, mode_t)>("creat");
  if (counted(path)) step("create", path);
  return real(path, mode);
}

FILE* fopen(const char* path, const char* mode) {
  static auto real = next<FILE* (*)(const char*, const char*)>("fopen");
  if (fopen_creates(mode) && counted(path)) step("create", path);
  return real(path, mode);
}

// On a 64-bit system the 64 forms are the same calls under a second name.
int open64(const char* path, int flags, ...) __attribute__((alias("open")));
int openat64(int dirfd, const char* path, int flags, ...) __attribute__((alias("openat")));
int creat64(const char* path, mode_t mode) __attribute__((alias("creat")));
FILE* fopen64(const char* path, const char* mode) __attribute__((alias("fopen")));

int rename(const char* from, const char* to) {
  static auto real = next<int (*)(const char*, const char*)>("rename");
  if (counted(from) || counted(to)) step("rename", from);
  return real(from, to);
}

int renameat(int fromfd, const char* from, int tofd, const char* to) {
  static auto real = next<int (*)(int, const char*, int, const char*)>("renameat");
  if (counted_at(fromfd, from) || counted_at(tofd, to)) step("rename", from);
  return real(fromfd, from, tofd, to);
}

int renameat2(int fromfd, const char* from, int tofd, const char* to, unsigned int flags) {
  static auto real = next<int (*)(int, const char*, int, const char*, unsigned int)>("renameat2");
  if (counted_at(fromfd, from) || counted_at(tofd, to)) step("rename", from);
  return real(fromfd, from, tofd, to, flags);
}

int link(const char* from, const char* to) {
  static auto real = next<int (*)(const char*, const char*)>("link");
  if (counted(to)) step("link", to);
  return real(from, to);
}

int linkat(int fromfd, const char* from, int tofd, const char* to, int flags) {
  static auto real = next<int (*)(int, const char*, int, const char*, int)>("linkat");
  if (counted_at(tofd, to)) step("link", to);
  return real(fromfd, from, tofd, to, flags);
}

int symlink(const char* target, const char* path) {
  static auto real = next<int (*)(const char*, const char*)>("symlink");
  if (counted(path)) step("link", path);
  return real(target, path);
}

int unlink(const char* path) {
  static auto real = next<int (*)(const char*)>("unlink");
  if (counted(path)) step("unlink", path);
  return real(path);
}

int unlinkat(int dirfd, const char* path, int flags) {
  static auto real = next<int (*)(int, const char*, int)>("unlinkat");
  if (counted_at(dirfd, path)) step("unlink", path);
  return real(dirfd, path, flags);
}

int rmdir(const char* path) {
  static auto real = next<int (*)(const char*)>("rmdir");
  if (counted(path)) step("unlink", path);
  return real(path);
}

int remove(const char* path) {
  static auto real = next<int (*)(const char*)>("remove");
  if (counted(path)) step("unlink", path);
  return real(path);
}

int mkdir(const char* path, mode_t mode) {
  static auto real = next<int (*)(const char*, mode_t)>("mkdir");
  if (counted(path)) step("mkdir", path);
  return real(path, mode);
}

int mkdirat(int dirfd, const char* path, mode_t mode) {
  static auto real = next<int (*)(int, const char*, mode_t)>("mkdirat");
  if (counted_at(dirfd, path)) step("mkdir", path);
  return real(dirfd, path, mode);
}

int fsync(int fd) {
  static auto real = next<int (*)(int)>("fsync");
  if (counted_fd(fd)) step("fsync", nullptr, fd);
  return real(fd);
}

int fdatasync(int fd) {
  static auto real = next<int (*)(int)>("fdatasync");
  if (counted_fd(fd)) step("fdatasync", nullptr, fd);
  return real(fd);
}

int syncfs(int fd) {
  static auto real = next<int (*)(int)>("syncfs");
  if (counted_fd(fd)) step("syncfs", nullptr, fd);
  return real(fd);
}

}  // extern "C"
