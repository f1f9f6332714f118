// The launcher's test build: the launcher itself, but with the self-updater settings that the
// test tools read from QUOR_TEST_UPDATER_*, so that a window test can serve it an update.
#include "../../tools/common/updater_settings_from_env.h"
#include "shell/gtk/embedded.h"
#include "shell/gtk/run.h"

int main(int argc, char** argv) {
  return shell::gtk::run(argc, argv, {shell::gtk::embedded_ui(), shell::gtk::embedded_window_icon()},
                         quor_tools::updater_settings_from_env());
}
