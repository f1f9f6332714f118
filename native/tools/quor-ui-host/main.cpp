// quor-ui-host --dist DIR [--port N] [--inject]: the browser test host. Serves the built
// interface on 127.0.0.1 and runs the page's calls through the launcher's own bridge gate and
// command dispatcher (a test tool, not part of the launcher):
//   POST /__host/invoke {"cmd","args"}  -> {"ok":bool,"value":answer or rejection}
//   GET  /__host/events                 -> server-sent events, one "quor:event" detail each
//   GET  /__host/bridge.js              -> the page side of the bridge (a browser init script)
//   GET  /__host/window                 -> the window operations so far
//   POST /__host/hold {"point","hit"}, POST /__host/release, GET /__host/hold
// --inject adds the bridge script to the served page, for a person with a plain browser.
// Prints "listening on http://127.0.0.1:PORT" once ready. Configuration comes from the QUOR_*
// environment variables, as for the launcher; QUOR_TEST_UPDATER_ENDPOINT and
// QUOR_TEST_UPDATER_PUBKEY replace the self-updater's endpoint and key (none by default, so
// the launcher update check fails at once instead of reaching out).
#include <httplib.h>
#include <signal.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <future>
#include <sstream>
#include <string>
#include <thread>

#include "commands/dispatcher.h"
#include "host_app.h"
#include "hold_point.h"
#include "lib/cancel_flag.h"
#include "page_bridge.h"
#include "shell/bridge.h"
#include "shell/permissions.h"

namespace {

struct Options {
  std::string dist;
  int port = 0;
  bool inject = false;
};

int usage() {
  std::fprintf(stderr, "usage: quor-ui-host --dist DIR [--port N] [--inject]\n");
  return 2;
}

self_update::UpdaterSettings updater_settings() {
  self_update::UpdaterSettings settings;
  auto variable = [](const char* name) -> const char* {
    const char* value = std::getenv(name);
    return value && *value ? value : nullptr;
  };
  if (const char* endpoint = variable("QUOR_TEST_UPDATER_ENDPOINT")) settings.endpoints = {endpoint};
  if (const char* pubkey = variable("QUOR_TEST_UPDATER_PUBKEY")) settings.pubkey = pubkey;
  if (const char* ca = variable("QUOR_TEST_UPDATER_CA")) settings.ca_file = ca;
  return settings;
}

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// The page with the bridge script ahead of the interface's module script.
std::string injected_page(const std::string& dist) {
  std::string page = read_file(dist + "/index.html");
  const std::string tag = "<script src=\"/__host/bridge.js\"></script>";
  if (auto head = page.find("<head>"); head != std::string::npos) page.insert(head + 6, tag);
  return page;
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg == "--dist" && i + 1 < argc) {
      options.dist = argv[++i];
    } else if (arg == "--port" && i + 1 < argc) {
      options.port = std::atoi(argv[++i]);
    } else if (arg == "--inject") {
      options.inject = true;
    } else {
      return usage();
    }
  }
  if (options.dist.empty()) return usage();

  // Signals are taken by one thread so that the server stops cleanly.
  sigset_t stop_signals;
  sigemptyset(&stop_signals);
  sigaddset(&stop_signals, SIGINT);
  sigaddset(&stop_signals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);

  auto permissions = shell::permissions::resolve(shell::permissions::catalogue(), shell::permissions::main_capability());
  if (!permissions) {
    std::fprintf(stderr, "quor-ui-host: %s\n", permissions.error().c_str());
    return 1;
  }
  shell::ListenerRegistry listeners;
  quor_ui_host::EventHub hub;
  quor_ui_host::HostApp app(listeners, hub);
  commands::Services services{updater_settings()};
  commands::Dispatcher dispatcher(app, lib::make_cancel_flag(), services);
  shell::Bridge bridge(*permissions, dispatcher, listeners, app);
  // The page is the host's own content, in the launcher's one window.
  const shell::permissions::Caller caller{"main", "main", true};

  httplib::Server server;
  server.new_task_queue = [] { return new httplib::ThreadPool(32); };
  std::string origin;

  // Only the host's own page may drive it: a page of another origin gets nothing.
  server.set_pre_routing_handler([&](const httplib::Request& req, httplib::Response& res) {
    const std::string host = req.get_header_value("Host");
    const std::string from = req.get_header_value("Origin");
    if (host != origin.substr(7) && host != "localhost:" + origin.substr(origin.rfind(':') + 1)) {
      res.status = 403;
      return httplib::Server::HandlerResponse::Handled;
    }
    if (!from.empty() && from != origin && from != "http://" + host) {
      res.status = 403;
      return httplib::Server::HandlerResponse::Handled;
    }
    if (options.inject && req.method == "GET" && (req.path == "/" || req.path == "/index.html")) {
      res.set_content(injected_page(options.dist), "text/html; charset=utf-8");
      return httplib::Server::HandlerResponse::Handled;
    }
    return httplib::Server::HandlerResponse::Unhandled;
  });

  server.Get("/__host/bridge.js", [](const httplib::Request&, httplib::Response& res) {
    res.set_content(std::string(quor_ui_host::kPageBridge), "text/javascript; charset=utf-8");
  });

  server.Post("/__host/invoke", [&](const httplib::Request& req, httplib::Response& res) {
    std::promise<std::string> replied;
    auto reply = replied.get_future();
    bridge.handle(req.body, caller, [&replied](bool ok, std::string json) {
      replied.set_value(shell::reply_envelope(ok, json));
    });
    res.set_content(reply.get(), "application/json");
  });

  server.Get("/__host/events", [&](const httplib::Request&, httplib::Response& res) {
    // A new stream is a freshly loaded page: listeners of the page before it are gone.
    listeners.clear();
    auto stream = hub.open();
    res.set_header("Cache-Control", "no-store");
    res.set_chunked_content_provider(
        "text/event-stream",
        [&hub, stream](std::size_t, httplib::DataSink& sink) {
          if (auto detail = hub.next(stream, 5000)) {
            std::string frame = "data: " + *detail + "\n\n";
            return sink.write(frame.data(), frame.size());
          }
          if (stream->closed) {
            sink.done();
            return true;
          }
          static const std::string kKeepAlive = ": keep-alive\n\n";
          return sink.write(kKeepAlive.data(), kKeepAlive.size());
        },
        [&hub, stream](bool) { hub.drop(stream); });
  });

  server.Get("/__host/window", [&](const httplib::Request&, httplib::Response& res) {
    res.set_content(app.operations().dump(), "application/json");
  });

  server.Post("/__host/hold", [](const httplib::Request& req, httplib::Response& res) {
    auto body = nlohmann::json::parse(req.body, nullptr, false);
    if (body.is_discarded() || !body.is_object() || !body.contains("point") || !body["point"].is_string()) {
      res.status = 400;
      res.set_content("{\"error\":\"expected {\\\"point\\\": string, \\\"hit\\\": number}\"}", "application/json");
      return;
    }
    long hit = body.contains("hit") && body["hit"].is_number_integer() ? body["hit"].get<long>() : 1;
    quor_ui_host::arm_hold(body["point"].get<std::string>(), hit);
    res.set_content(quor_ui_host::hold_state().dump(), "application/json");
  });
  server.Get("/__host/hold", [](const httplib::Request&, httplib::Response& res) {
    res.set_content(quor_ui_host::hold_state().dump(), "application/json");
  });
  server.Post("/__host/release", [](const httplib::Request&, httplib::Response& res) {
    quor_ui_host::release_hold();
    res.set_content(quor_ui_host::hold_state().dump(), "application/json");
  });

  if (!server.set_mount_point("/", options.dist)) {
    std::fprintf(stderr, "quor-ui-host: %s is not a folder\n", options.dist.c_str());
    return 1;
  }

  int port = options.port ? (server.bind_to_port("127.0.0.1", options.port) ? options.port : -1)
                          : server.bind_to_any_port("127.0.0.1");
  if (port <= 0) {
    std::fprintf(stderr, "quor-ui-host: cannot listen on 127.0.0.1:%d\n", options.port);
    return 1;
  }
  origin = "http://127.0.0.1:" + std::to_string(port);

  std::thread stopper([&] {
    int signal = 0;
    sigwait(&stop_signals, &signal);
    hub.close();
    quor_ui_host::release_hold();
    server.stop();
  });
  stopper.detach();

  std::printf("listening on %s\n", origin.c_str());
  std::fflush(stdout);
  server.listen_after_bind();
  // Long commands may still run (a watched game, a held install); nobody waits for them now.
  std::fflush(nullptr);
  std::_Exit(0);
}
