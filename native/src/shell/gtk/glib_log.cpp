/*
 * Replaces GLib's own log output: GLib calls the writer for each structured record, which is
 * reduced to a level, a target and a message and passed to the logging facade.
 */
#include "shell/gtk/glib_log.h"

#include <glib.h>

#include <string>
#include <string_view>

#include "log/log.h"

namespace shell::gtk {
namespace {

// A record can carry further flag bits besides its level, so bits are tested, most severe first,
// rather than the whole value compared.
logging::Level level_of(GLogLevelFlags flags) {
  if (flags & (G_LOG_LEVEL_ERROR | G_LOG_LEVEL_CRITICAL)) return logging::Level::Error;
  if (flags & G_LOG_LEVEL_WARNING) return logging::Level::Warn;
  if (flags & (G_LOG_LEVEL_MESSAGE | G_LOG_LEVEL_INFO)) return logging::Level::Info;
  return logging::Level::Debug;
}

// No domain gives "gtk"; "WebKitGTK" gives "webkit::WebKitGTK" and "Gtk" gives "gtk::Gtk".
std::string target_of(std::string_view domain) {
  if (domain.empty()) return "gtk";
  const bool web = domain.find("WebKit") != std::string_view::npos || domain.find("JSC") != std::string_view::npos;
  return std::string(web ? "webkit::" : "gtk::") + std::string(domain);
}

GLogWriterOutput writer(GLogLevelFlags flags, const GLogField* fields, gsize count, gpointer) {
  std::string_view domain, message;
  for (gsize i = 0; i < count; ++i) {
    std::string_view key = fields[i].key;
    if (fields[i].length >= 0) continue;  // binary fields carry nothing we print
    if (key == "GLIB_DOMAIN") domain = static_cast<const char*>(fields[i].value);
    if (key == "MESSAGE") message = static_cast<const char*>(fields[i].value);
  }
  std::string target = target_of(domain);
  logging::Level level = level_of(flags);
  if (logging::enabled(target, level)) logging::write(level, target, message);
  return G_LOG_WRITER_HANDLED;
}

}  // namespace

// GLib accepts a writer function only once per process, so this must not be called again.
void route_toolkit_logs() { g_log_set_writer_func(writer, nullptr, nullptr); }

}  // namespace shell::gtk
