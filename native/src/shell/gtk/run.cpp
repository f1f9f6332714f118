#include "shell/gtk/run.h"

#include <glib-unix.h>
#include <gtk/gtk.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <optional>
#include <string>

#include <fmt/format.h>

#include "commands/dispatcher.h"
#include "lib/cancel_flag.h"
#include "platform/places.h"
#include "platform/text.h"
#include "shell/app_config.h"
#include "shell/bridge.h"
#include "shell/config_thread.h"
#include "shell/focus.h"
#include "shell/gtk/app.h"
#include "shell/gtk/glib_log.h"
#include "log/log.h"
#include "log/log_dir.h"
#include "self_update/bundle.h"
#include "self_update/kept_bundle.h"
#include "self_update/launcher_updater.h"
#include "self_update/restart.h"
#include "shell/single_instance.h"
#include "self_update/updater_config.h"

namespace shell::gtk {
namespace {

constexpr int kPanicStatus = 101;

int fatal(const std::string& error) {
  std::fprintf(stderr, "error while running the Quorvander launcher: %s\n", error.c_str());
  std::fflush(stderr);
  return 1;
}

// The application handle exists only from step 8 on; a second start that arrives earlier
// finds no window to show, which is what focus_main_window does without one.
std::atomic<lib::AppHandle*> g_app{nullptr};

class NoWindow final : public lib::AppHandle {
 public:
  std::shared_ptr<lib::Window> get_window(std::string_view) override { return nullptr; }
  void emit(std::string_view, const nlohmann::ordered_json&) override {}
  support::Result<std::filesystem::path> app_log_dir() override { return support::fail("not started"); }
  void restart(const std::filesystem::path&) override {}
};

}  // namespace

int run(int argc, char** argv, const Embedded& embedded, const std::optional<self_update::UpdaterSettings>& updater) {
  const std::string identifier = "com.quorvander.launcher";

  // Single instance first: a second start must end before anything else is touched.
  auto instance = SingleInstance::start(single_instance_socket(identifier), this_start(argc, argv),
                                        [](SecondStart start) {
                                          static NoWindow none;
                                          lib::AppHandle* app = g_app.load();
                                          on_second_instance(app ? *app : none, start.args, start.cwd);
                                        });
  if (instance->role() == SingleInstance::Role::Handed) return 0;

  // Logging: standard output from the start, the rotating file from here on.
  auto log_dir = logging::app_log_dir(identifier);
  if (!log_dir) return fatal(log_dir.error());
  if (auto logging = logging::init(*log_dir); !logging) return fatal(logging.error());
  route_toolkit_logs();

  // Self-updater: settings that cannot work (an endpoint that is not HTTPS) stop here.
  const self_update::UpdaterSettings self_updater_settings = updater.value_or(self_update::launcher_updater_settings());
  if (auto made = self_update::launcher_updater(self_updater_settings); !made) return fatal(made.error());

  // Managed state: the one piece of it, the cancel flag.
  lib::CancelFlag cancel = lib::make_cancel_flag();

  // Generated configuration: on its own thread with a large stack.
  std::optional<support::Result<AppContext>> built;
  auto started = run_on_sized_thread(kConfigStackBytes, [&] {
    built = build_context(embedded.assets, embedded.window_icon);
  });
  if (!started) {
    std::fprintf(stderr, "unable to create thread with 8MiB stack: %s\n", started.error().c_str());
    return kPanicStatus;
  }
  if (!built || !*built) {
    std::fprintf(stderr, "the generated configuration failed during creation: %s\n",
                 built ? built->error().c_str() : "no result");
    return kPanicStatus;
  }
  const AppContext& context = **built;

  // Application: toolkit, window, web view, the command handler behind the bridge.
  if (!gtk_init_check(&argc, &argv)) return fatal("cannot open the display (is DISPLAY set?)");
  auto web_view = platform::web_view_dirs(identifier);
  if (!web_view) return fatal("could not resolve the home directory");
  GtkApp app(context, *web_view);
  // The command dispatcher is the one handler of the page's calls.
  commands::Dispatcher dispatcher(app, cancel, commands::Services{updater.value_or(updater_settings(context))});
  Bridge bridge(context.permissions, dispatcher, app.listeners(), app);
  if (auto opened = app.open_windows(bridge); !opened) return fatal(opened.error());
  // This launcher runs and has its window: the bundle an update replaced is no longer needed.
  if (auto own = self_update::bundle_target(self_updater_settings.bundle)) self_update::settle_after_start(own->folder);
  g_app = &app;
  // Ending by signal is an ordinary close: the socket file must go with the process.
  for (int signal : {SIGTERM, SIGINT, SIGHUP})
    g_unix_signal_add(signal, [](gpointer) -> gboolean {
      gtk_main_quit();
      return G_SOURCE_REMOVE;
    }, nullptr);

  // Event loop: until the last window is closed.
  gtk_main();
  g_app = nullptr;

  // Long commands still running end with the process (no join): an interrupted install is
  // resumed by the next run.
  const std::optional<std::filesystem::path> restart = app.restart_program();
  instance.reset();  // the socket goes before a restarted launcher looks for it
  if (restart) {
    // The program in the bundle just put in place: this process's own file is the old one.
    logging::info("quor_shell", "restarting the launcher as {}", platform::display(*restart));
    return fatal(self_update::restart_as(*restart, argv));
  }
  std::fflush(nullptr);
  std::_Exit(0);
}

}  // namespace shell::gtk
