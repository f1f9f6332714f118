#pragma once
// One launcher window in the test program itself, with the real bridge and dispatcher, for
// looking at a page from inside.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <chrono>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "commands/dispatcher.h"
#include "lib/cancel_flag.h"
#include "shell/app_config.h"
#include "shell/bridge.h"
#include "shell/gtk/app.h"
#include "support/scratch_dir.h"

namespace guitest {

class Page {
 public:
  explicit Page(const shell::AssetTable& assets)
      : context_(*shell::build_context(assets, icon_)), app_(context_, {scratch_ / "web/data", scratch_ / "web/cache"}),
        dispatcher_(app_, lib::make_cancel_flag(), {}),
        bridge_(context_.permissions, dispatcher_, app_.listeners(), app_) {
    // Earlier pages of this program keep their windows: this page's is the new one.
    GList* before = gtk_window_list_toplevels();
    auto opened = app_.open_windows(bridge_);
    EXPECT_TRUE(opened) << opened.error();
    GList* windows = gtk_window_list_toplevels();
    for (GList* w = windows; w; w = w->next)
      if (!g_list_find(before, w->data) && GTK_IS_BIN(w->data) &&
          WEBKIT_IS_WEB_VIEW(gtk_bin_get_child(GTK_BIN(w->data)))) {
        window_ = GTK_WIDGET(w->data);
        view_ = WEBKIT_WEB_VIEW(gtk_bin_get_child(GTK_BIN(w->data)));
      }
    g_list_free(windows);
    g_list_free(before);
  }

  // Runs an async function body in the page and answers its JSON-encoded result.
  nlohmann::json js(const std::string& body) {
    struct Call {
      bool done = false;
      std::string result, error;
    } call;
    webkit_web_view_call_async_javascript_function(
        view_, body.c_str(), -1, nullptr, nullptr, nullptr, nullptr,
        [](GObject* source, GAsyncResult* result, gpointer data) {
          auto* c = static_cast<Call*>(data);
          GError* error = nullptr;
          JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), result, &error);
          if (error) {
            c->error = error->message;
            g_error_free(error);
          } else {
            char* text = jsc_value_to_json(value, 0);
            c->result = text ? text : "null";
            g_free(text);
            g_object_unref(value);
          }
          c->done = true;
        },
        &call);
    spin_until([&] { return call.done; });
    EXPECT_TRUE(call.error.empty()) << call.error << "\n" << body;
    return call.error.empty() ? nlohmann::json::parse(call.result) : nlohmann::json();
  }

  void wait_loaded() {
    spin_until([&] { return !webkit_web_view_is_loading(view_); });
  }

  // Opens another address of the embedded interface, such as "index.html?state=ready".
  void open(const std::string& address) {
    webkit_web_view_load_uri(view_, ("quor://localhost/" + address).c_str());
    wait_loaded();
  }

  // Takes the window off the screen, so that it is not mistaken for the launcher's.
  void hide() {
    if (window_) gtk_widget_hide(window_);
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
  }

  template <class F>
  void spin_until(F&& ready) {
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!ready() && std::chrono::steady_clock::now() < until) g_main_context_iteration(nullptr, FALSE);
    ASSERT_TRUE(ready()) << "the page did not answer within a minute";
  }

  shell::gtk::GtkApp& app() { return app_; }
  GtkWidget* window() const { return window_; }
  WebKitWebView* view() const { return view_; }

 private:
  testkit::ScratchDir scratch_;
  std::vector<unsigned char> icon_ = std::vector<unsigned char>(4096, 200);
  shell::AppContext context_;
  shell::gtk::GtkApp app_;
  commands::Dispatcher dispatcher_;
  shell::Bridge bridge_;
  GtkWidget* window_ = nullptr;
  WebKitWebView* view_ = nullptr;
};

}  // namespace guitest
