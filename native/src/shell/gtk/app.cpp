/*
 * Opens the launcher's one GTK window, with a WebKit view that loads its page from the embedded
 * assets through a private scheme. serve_asset answers the page's requests, on_bridge_message
 * passes its calls to the Bridge, and emit sends events back as scripts. The signal handlers share
 * one MainWindow, which main_ keeps alive, while other code holds a WindowHandle that fails once
 * the window is gone. Closing the window clears that state and ends the main loop; restart takes
 * the same way out after noting which program to start.
 */
#include "shell/gtk/app.h"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>
#ifdef GDK_WINDOWING_X11
#include <gdk/gdkx.h>
#endif

#include <fmt/format.h>

#include "shell/gtk/main_thread.h"
#include "log/log.h"
#include "log/log_dir.h"

namespace shell::gtk {

constexpr std::string_view kGlue = "shell::glue";
constexpr const char* kScheme = "quor";
// The closing slash matters to the prefix test in on_bridge_message: without it, a longer host
// name that starts with localhost would match as well.
constexpr std::string_view kOrigin = "quor://localhost/";

// The signal handlers receive this as a raw pointer, so it must outlive the widgets. on_destroy
// clears alive and view, and later callbacks test them before they touch a widget.
struct MainWindow {
  GtkApp* app = nullptr;
  const AppContext* context = nullptr;
  Bridge* bridge = nullptr;
  std::string label;
  GtkWidget* window = nullptr;
  WebKitWebView* view = nullptr;
  bool alive = false;
};

namespace {

// --- the embedded assets under our own scheme -------------------------------------------

void fail_request(WebKitURISchemeRequest* request, GQuark domain, int code, const std::string& text) {
  GError* error = g_error_new_literal(domain, code, text.c_str());
  webkit_uri_scheme_request_finish_error(request, error);
  g_error_free(error);
}

// Answers one request of the private scheme: the path is the asset key, and a missing or corrupt
// asset finishes the request with an error instead of a response.
void serve_asset(WebKitURISchemeRequest* request, gpointer data) {
  const auto* context = static_cast<const AppContext*>(data);
  const char* path = webkit_uri_scheme_request_get_path(request);
  // A null or empty path becomes "/", so the lookup and the error text get a usable key.
  std::string key = path && *path ? path : "/";
  const EmbeddedAsset* asset = context->assets->find(key);
  if (!asset) return fail_request(request, G_IO_ERROR, G_IO_ERROR_NOT_FOUND, fmt::format("{} not found", key));
  auto bytes = decompress(*asset);
  if (!bytes) return fail_request(request, G_IO_ERROR, G_IO_ERROR_INVALID_DATA, bytes.error());

  const std::string type(content_type(key));
  // The stream is read after this function returns, so the bytes move to the heap. The GBytes
  // deletes the string when its last reference goes.
  auto* owned = new std::string(std::move(*bytes));
  GBytes* body = g_bytes_new_with_free_func(owned->data(), owned->size(),
                                            [](gpointer p) { delete static_cast<std::string*>(p); }, owned);
  GInputStream* stream = g_memory_input_stream_new_from_bytes(body);
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, g_bytes_get_size(body));
  webkit_uri_scheme_response_set_status(response, 200, "OK");
  webkit_uri_scheme_response_set_content_type(response, type.c_str());
  // Setting headers replaces the content type, so it goes into the headers as well.
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Content-Type", type.c_str());
  // The policy belongs to documents, so scripts, styles and images are sent without it.
  if (key.ends_with(".html"))
    soup_message_headers_append(headers, "Content-Security-Policy", csp_header(*context, key).c_str());
  // The response takes ownership of the headers, which is why they are not released below with the
  // other objects.
  webkit_uri_scheme_response_set_http_headers(response, headers);
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
  g_bytes_unref(body);
}

// --- the page's bridge ----------------------------------------------------------------------

gboolean on_bridge_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                           gpointer data) {
  // A message that is not a string stays empty, fails to parse in Bridge::handle and is rejected
  // there, so the page still gets an answer.
  auto* win = static_cast<MainWindow*>(data);
  std::string message;
  if (jsc_value_is_string(value)) {
    char* text = jsc_value_to_string(value);
    message = text;
    g_free(text);
  }
  const char* uri = win->view ? webkit_web_view_get_uri(win->view) : nullptr;
  // The address is that of the view's current document. With no view or no address the caller
  // counts as not local, and the bridge refuses the call.
  const bool local = uri && std::string_view(uri).starts_with(kOrigin);
  // The answer may come long after this handler returns, so the reply and the script context each
  // get a reference that lasts until then.
  webkit_script_message_reply_ref(reply);
  JSCContext* js = JSC_CONTEXT(g_object_ref(jsc_value_get_context(value)));
  win->bridge->handle(message, {win->label, win->label, local}, [reply, js](bool ok, std::string json) {
    // A command may answer from another thread, but WebKit objects belong to the main one. The
    // envelope is built first and carried over as a plain string.
    post([reply, js, envelope = reply_envelope(ok, json)] {
      JSCValue* answer = jsc_value_new_string(js, envelope.c_str());
      webkit_script_message_reply_return_value(reply, answer);
      g_object_unref(answer);
      // These two releases match the references taken above, so the callback must run exactly once
      // for each message.
      webkit_script_message_reply_unref(reply);
      g_object_unref(js);
    });
  });
  // TRUE tells WebKit that the reply is taken care of, even though it may follow later.
  return TRUE;
}

void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
  // A new document has its own listeners; the old ones died with their page.
  if (event == WEBKIT_LOAD_COMMITTED) static_cast<MainWindow*>(data)->app->listeners().clear();
}

// --- window ---------------------------------------------------------------------------------

gboolean close_window(GtkAccelGroup*, GObject*, guint, GdkModifierType, gpointer data) {
  auto* win = static_cast<MainWindow*>(data);
  // This asks for a close as the title bar button does; the actual teardown then arrives through
  // on_destroy.
  if (win->alive) gtk_window_close(GTK_WINDOW(win->window));
  return TRUE;
}

// A bare web view binds no undo keys; the page's own editing history is the one to step through.
gboolean undo_in_page(GtkAccelGroup*, GObject*, guint, GdkModifierType, gpointer data) {
  auto* win = static_cast<MainWindow*>(data);
  // Only the view pointer needs testing here, since on_destroy sets it to null. Returning TRUE
  // keeps the key from going any further.
  if (win->view) webkit_web_view_execute_editing_command(win->view, WEBKIT_EDITING_COMMAND_UNDO);
  return TRUE;
}

gboolean redo_in_page(GtkAccelGroup*, GObject*, guint, GdkModifierType, gpointer data) {
  auto* win = static_cast<MainWindow*>(data);
  if (win->view) webkit_web_view_execute_editing_command(win->view, WEBKIT_EDITING_COMMAND_REDO);
  return TRUE;
}

void on_destroy(GtkWidget*, gpointer data) {
  auto* win = static_cast<MainWindow*>(data);
  // The state is cleared before window_closed ends the main loop, so a callback that still runs
  // finds the window marked as gone. The view is a child of the window and is destroyed with it.
  win->alive = false;
  win->view = nullptr;
  win->app->window_closed();
}

// The standard keys without a visible menu bar: close the window, quit, undo and redo. The other
// edit keys (copy, cut, paste, select all) are the web view's own.
void add_accelerators(MainWindow* win) {
  GtkAccelGroup* group = gtk_accel_group_new();
  gtk_accel_group_connect(group, GDK_KEY_z, GDK_CONTROL_MASK, GTK_ACCEL_VISIBLE,
                          g_cclosure_new(G_CALLBACK(undo_in_page), win, nullptr));
  gtk_accel_group_connect(group, GDK_KEY_z, static_cast<GdkModifierType>(GDK_CONTROL_MASK | GDK_SHIFT_MASK),
                          GTK_ACCEL_VISIBLE, g_cclosure_new(G_CALLBACK(redo_in_page), win, nullptr));
  gtk_accel_group_connect(group, GDK_KEY_w, GDK_CONTROL_MASK, GTK_ACCEL_VISIBLE,
                          g_cclosure_new(G_CALLBACK(close_window), win, nullptr));
  // Quit shares the close handler: this is the only window, and closing it ends the main loop.
  gtk_accel_group_connect(group, GDK_KEY_q, GDK_CONTROL_MASK, GTK_ACCEL_VISIBLE,
                          g_cclosure_new(G_CALLBACK(close_window), win, nullptr));
  gtk_window_add_accel_group(GTK_WINDOW(win->window), group);
  // The window holds its own reference to the group, so the local one can go.
  g_object_unref(group);
}

// The toolkit's own window colour would show for a moment before the page paints.
void set_window_background(GtkWidget* window, const Rgba& colour) {
  GtkCssProvider* css = gtk_css_provider_new();
  // CSS wants the colours as 0 to 255 but alpha as 0 to 1, so only alpha is divided: {5, 6, 12,
  // 255} becomes 5, 6, 12 and 1.
  const std::string rule = fmt::format("window {{ background-color: rgba({}, {}, {}, {}); }}", colour.r, colour.g,
                                       colour.b, colour.a / 255.0);
  gtk_css_provider_load_from_data(css, rule.c_str(), -1, nullptr);
  gtk_style_context_add_provider(gtk_widget_get_style_context(window), GTK_STYLE_PROVIDER(css),
                                 GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  g_object_unref(css);
}

void set_icon(GtkWindow* window, const WindowIcon& icon) {
  // The pixbuf uses the caller's pixels without copying them, and no free function is given, so
  // that memory must outlive the icon. A row is 32 * 4 = 128 bytes.
  GdkPixbuf* pixbuf = gdk_pixbuf_new_from_data(icon.rgba.data(), GDK_COLORSPACE_RGB, TRUE, 8, icon.width,
                                               icon.height, icon.width * 4, nullptr, nullptr);
  gtk_window_set_icon(window, pixbuf);
  g_object_unref(pixbuf);
}

// What other code gets as the window. It holds a weak reference, so a handle kept after the close
// does not prolong the window's state; its calls fail instead.
class WindowHandle final : public lib::Window {
 public:
  explicit WindowHandle(std::weak_ptr<MainWindow> window) : window_(std::move(window)) {}

  support::Result<void> minimize() override {
    return with_window([](MainWindow& w) { gtk_window_iconify(GTK_WINDOW(w.window)); });
  }
  support::Result<void> unminimize() override {
    return with_window([](MainWindow& w) { gtk_window_deiconify(GTK_WINDOW(w.window)); });
  }
  support::Result<void> show() override {
    return with_window([](MainWindow& w) { gtk_widget_show(w.window); });
  }
  support::Result<void> set_focus() override {
    return with_window([](MainWindow& w) {
      guint32 time = GDK_CURRENT_TIME;
#ifdef GDK_WINDOWING_X11
      // Window managers refuse to raise a window for a request without a real time stamp.
      GdkWindow* gdk = gtk_widget_get_window(w.window);
      if (gdk && GDK_IS_X11_WINDOW(gdk)) time = gdk_x11_get_server_time(gdk);
#endif
      gtk_window_present_with_time(GTK_WINDOW(w.window), time);
    });
  }
  support::Result<bool> is_minimized() override {
    bool minimized = false;
    TRY_VOID(with_window([&](MainWindow& w) {
      GdkWindow* gdk = gtk_widget_get_window(w.window);
      // Before the widget has a GDK window there is no state to ask for, and the answer is false.
      minimized = gdk && (gdk_window_get_state(gdk) & GDK_WINDOW_STATE_ICONIFIED);
    }));
    return minimized;
  }

 private:
  // Runs op on the main thread if the window is still open. The lambda captures locals by
  // reference and done is read right after it, so run_on_main has to finish the work before it
  // returns.
  template <class F>
  support::Result<void> with_window(F&& op) {
    bool done = false;
    run_on_main([&] {
      auto w = window_.lock();
      // The lock alone is not enough: the state can outlive the widgets, and alive tells whether
      // they still exist.
      if (!w || !w->alive) return;
      op(*w);
      done = true;
    });
    if (!done) return support::fail("the launcher window is closed");
    return {};
  }
  std::weak_ptr<MainWindow> window_;
};

}  // namespace

GtkApp::GtkApp(const AppContext& context, platform::WebViewDirs web_view)
    : context_(context), web_view_(std::move(web_view)) {}

GtkApp::~GtkApp() = default;

// Builds the window in a fixed order: scheme, bridge script and message handler first, then the
// view, and the page load only when all of them are in place. The bridge is kept by pointer and
// must outlive the window.
support::Result<void> GtkApp::open_windows(Bridge& bridge) {
  const WindowConfig* config = find_window(context_, "main");
  if (!config) return support::fail("the configuration has no window main");

  const std::string data_dir = web_view_.data.string();
  const std::string cache_dir = web_view_.cache.string();
  WebKitWebsiteDataManager* data = webkit_website_data_manager_new(
      "base-data-directory", data_dir.c_str(), "base-cache-directory", cache_dir.c_str(), nullptr);
  WebKitWebContext* web = webkit_web_context_new_with_website_data_manager(data);
  g_object_unref(data);
  webkit_web_context_set_cache_model(web, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
  // The scheme has to be known before the page loads. The const_cast only fits the untyped data
  // argument, as serve_asset reads the context through a const pointer.
  webkit_web_context_register_uri_scheme(web, kScheme, serve_asset, const_cast<AppContext*>(&context_), nullptr);
  // Without this WebKit would not treat the page's origin as a secure context.
  webkit_security_manager_register_uri_scheme_as_secure(webkit_web_context_get_security_manager(web), kScheme);

  auto win = std::make_shared<MainWindow>();
  win->app = this;
  win->context = &context_;
  win->bridge = &bridge;
  win->label = config->label;

  WebKitUserContentManager* content = webkit_user_content_manager_new();
  const std::string script(bridge_script());
  WebKitUserScript* user_script =
      webkit_user_script_new(script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(content, user_script);
  webkit_user_script_unref(user_script);
  // Connected before the handler is registered, so no message can arrive unheard. The signal
  // detail, the registered name and the name in the bridge script must all be the same.
  g_signal_connect(content, "script-message-with-reply-received::quor", G_CALLBACK(on_bridge_message), win.get());
  webkit_user_content_manager_register_script_message_handler_with_reply(content, "quor", nullptr);

  // Both properties can be set only while the view is constructed. The view then holds its own
  // references, so the local ones are dropped below.
  win->view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", web, "user-content-manager",
                                           content, nullptr));
  g_object_unref(web);
  g_object_unref(content);
  // GDK takes each channel as 0 to 1: a blue of 12 becomes about 0.047.
  const GdkRGBA background{config->background.r / 255.0, config->background.g / 255.0,
                           config->background.b / 255.0, config->background.a / 255.0};
  webkit_web_view_set_background_color(win->view, &background);
  g_signal_connect(win->view, "load-changed", G_CALLBACK(on_load_changed), win.get());

  win->window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  GtkWindow* window = GTK_WINDOW(win->window);
  gtk_window_set_title(window, config->title.c_str());
  const int width = static_cast<int>(config->width);
  const int height = static_cast<int>(config->height);
  // Without a resizable frame the window takes its content's request: pin it.
  gtk_widget_set_size_request(GTK_WIDGET(win->view), width, height);
  gtk_window_set_default_size(window, width, height);
  gtk_window_set_resizable(window, config->resizable);
  if (config->center) gtk_window_set_position(window, GTK_WIN_POS_CENTER);
  gtk_window_set_decorated(window, config->decorations);
  gtk_window_set_deletable(window, config->closable);
  gtk_window_set_accept_focus(window, config->focusable);
  set_icon(window, context_.icon);
  set_window_background(win->window, config->background);
  // The container takes over the view's floating reference, so the view lives and dies with the
  // window.
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(win->view));
  g_signal_connect(win->window, "destroy", G_CALLBACK(on_destroy), win.get());
  add_accelerators(win.get());
  win->alive = true;

  // The origin ends in a slash and the page has none, so "index.html" is requested as
  // "/index.html", the form asset keys have.
  const std::string page = std::string(kOrigin) + config->page;
  webkit_web_view_load_uri(win->view, page.c_str());
  if (config->visible) gtk_widget_show_all(win->window);

  // From here main_ owns the state behind the raw pointers given to the signals; the local shared
  // pointer ends with this function.
  main_ = win;
  // get_window reads the handle under the same lock.
  std::lock_guard lock(handle_mutex_);
  handle_ = std::make_shared<WindowHandle>(win);
  return {};
}

std::shared_ptr<lib::Window> GtkApp::get_window(std::string_view label) {
  // Null means an unknown label, or that the window is not open yet or already closed. A handle
  // handed out earlier stays valid to call and reports the close as a failure.
  if (label != "main") return nullptr;
  std::lock_guard lock(handle_mutex_);
  return handle_;
}

void GtkApp::emit(std::string_view event, const nlohmann::ordered_json& payload) {
  // Event name and payload are copied because the task runs later. The listener ids are read only
  // then, so a page loaded in between does not get calls meant for the old one's listeners.
  post([this, event = std::string(event), payload] {
    if (!main_ || !main_->alive) return;
    for (std::uint64_t id : listeners_.ids(event)) {
      const std::string script = event_script(event, id, payload);
      webkit_web_view_evaluate_javascript(main_->view, script.c_str(), -1, nullptr, nullptr, nullptr, nullptr,
                                          nullptr);
    }
  });
}

support::Result<std::filesystem::path> GtkApp::app_log_dir() { return logging::app_log_dir(context_.identity.identifier); }

void GtkApp::restart(const std::filesystem::path& program) {
  {
    // The path is stored before the task is posted, so it is in place by the time the main loop
    // ends.
    std::lock_guard lock(restart_mutex_);
    restart_program_ = program;
  }
  post([this] {
    // Destroying the window leads through on_destroy to gtk_main_quit; without a live window the
    // loop has to be ended directly.
    if (main_ && main_->alive) gtk_widget_destroy(main_->window);
    else gtk_main_quit();
  });
}

std::optional<std::filesystem::path> GtkApp::restart_program() const {
  // Returns a copy, so the caller needs no lock afterwards.
  std::lock_guard lock(restart_mutex_);
  return restart_program_;
}

void GtkApp::window_closed() {
  {
    // Dropping the handle first makes get_window return null from now on. The lock covers just
    // that step and is free again before the loop is told to quit.
    std::lock_guard lock(handle_mutex_);
    handle_.reset();
  }
  logging::debug(kGlue, "the window main was closed");
  gtk_main_quit();
}

}  // namespace shell::gtk
