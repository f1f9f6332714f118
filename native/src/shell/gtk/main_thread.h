#pragma once
// The toolkit may only be touched from the thread running the event loop; workers hand their
// window work over to it.
#include <functional>

namespace shell::gtk {

// Queues `work` for the event loop, in the order of the calls, from any thread.
void post(std::function<void()> work);

// Runs `work` on the event loop's thread and waits for it; at once when already there.
void run_on_main(const std::function<void()>& work);

bool on_main_thread();

}  // namespace shell::gtk
