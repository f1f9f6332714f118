/*
 * Moves work onto the thread that owns GLib's default main context, as one-shot sources that
 * delete their closure after running.
 */
#include "shell/gtk/main_thread.h"

#include <glib.h>

#include <future>

namespace shell::gtk {
namespace {

gboolean run_once(gpointer data) {
  auto* work = static_cast<std::function<void()>*>(data);
  (*work)();
  delete work;
  return G_SOURCE_REMOVE;
}

}  // namespace

bool on_main_thread() { return g_main_context_is_owner(g_main_context_default()); }

void post(std::function<void()> work) {
  g_idle_add_full(G_PRIORITY_DEFAULT, run_once, new std::function<void()>(std::move(work)), nullptr);
}

void run_on_main(const std::function<void()>& work) {
  if (on_main_thread()) {
    work();
    return;
  }
  std::promise<void> done;
  auto finished = done.get_future();
  // Capturing locals by reference holds because the caller blocks in wait() until the closure has
  // run.
  post([&] {
    work();
    done.set_value();
  });
  finished.wait();
}

}  // namespace shell::gtk
