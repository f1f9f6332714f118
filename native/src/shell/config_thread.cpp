/*
 * Runs the work on a new thread with the requested stack size and joins it, so the caller's
 * function object outlives its use there.
 */
#include "shell/config_thread.h"

#include <pthread.h>

#include <cstring>

namespace shell {
namespace {
void* trampoline(void* arg) {
  (*static_cast<const std::function<void()>*>(arg))();
  return nullptr;
}
}  // namespace

support::Result<void> run_on_sized_thread(std::size_t stack_bytes, const std::function<void()>& work) {
  // std::thread cannot choose its stack size.
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  int rc = pthread_attr_setstacksize(&attr, stack_bytes);
  pthread_t thread;
  // The pthread calls return their error number instead of setting errno; a refused stack size
  // skips the start.
  if (rc == 0) rc = pthread_create(&thread, &attr, trampoline, const_cast<std::function<void()>*>(&work));
  pthread_attr_destroy(&attr);
  if (rc != 0) return support::fail(std::strerror(rc));
  pthread_join(thread, nullptr);
  return {};
}

}  // namespace shell
