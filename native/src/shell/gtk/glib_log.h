#pragma once

namespace shell::gtk {

// Sends every GLib, GTK and WebKit message of this process into the logging facade, under
// "gtk::{domain}" or "webkit::{domain}", whose targets are capped at warn.
void route_toolkit_logs();

}  // namespace shell::gtk
