// The Quorvander launcher.
#include "shell/gtk/embedded.h"
#include "shell/gtk/run.h"

// Passes in the embedded interface and icon; run's result becomes the exit status.
int main(int argc, char** argv) {
  return shell::gtk::run(argc, argv, {shell::gtk::embedded_ui(), shell::gtk::embedded_window_icon()});
}
