// Kept apart: the X11 headers' macros (None, Status, ...) clash with GoogleTest's names.
#include <gdk/gdkx.h>
#include <gtk/gtk.h>

#include <string>

namespace guitest {

std::string x_window_id(GtkWidget* window) {
  return std::to_string(gdk_x11_window_get_xid(gtk_widget_get_window(window)));
}

}  // namespace guitest
