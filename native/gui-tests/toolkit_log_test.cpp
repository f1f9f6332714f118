/*
 * Sends GLib structured log records through the handler that route_toolkit_logs() installs and
 * compares them with what an observer of the logging facade collects.
 */
#include <glib.h>

#include <gtest/gtest.h>

#include "shell/gtk/glib_log.h"
#include "log/log.h"

namespace {

TEST(ToolkitLogs, GoToTheFacadeUnderCappedTargets) {
  shell::gtk::route_toolkit_logs();
  std::vector<std::string> seen;
  logging::set_observer([&](logging::Level level, std::string_view target, std::string_view message) {
    seen.push_back(std::string(logging::level_name(level)) + " " + std::string(target) + " " + std::string(message));
  });
  g_log_structured("Gtk", G_LOG_LEVEL_WARNING, "MESSAGE", "a gtk warning");
  g_log_structured("Gtk", G_LOG_LEVEL_MESSAGE, "MESSAGE", "a gtk message");
  g_log_structured("WebKit", G_LOG_LEVEL_CRITICAL, "MESSAGE", "a web view failure");
  g_log_structured("WebKit", G_LOG_LEVEL_DEBUG, "MESSAGE", "web view chatter");
  g_log_structured(nullptr, G_LOG_LEVEL_WARNING, "MESSAGE", "no domain");
  // The observer writes into seen by reference, so it is removed before seen goes away.
  logging::set_observer({});
  // Message and debug records are missing here, critical arrives as ERROR, and a null domain
  // leaves the bare target gtk.
  EXPECT_EQ(seen, (std::vector<std::string>{"WARN gtk::Gtk a gtk warning", "ERROR webkit::WebKit a web view failure",
                                            "WARN gtk no domain"}));
}

}  // namespace
