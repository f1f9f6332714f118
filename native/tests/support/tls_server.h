#pragma once
// An HTTPS server on 127.0.0.1 for tests, with a certificate from a certificate authority made
// for this server alone: only a client given ca_file() trusts it.
#include <atomic>
#include <chrono>
#include <deque>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace httplib {
class SSLServer;
}

namespace testkit {

class TlsServer {
 public:
  struct Route {
    int status = 200;
    std::string body;
    std::string content_type = "application/octet-stream";
    // Stall: after half of the body, wait this long before the rest.
    std::chrono::milliseconds stall{0};
    // When set, the answer is a redirect (status 302 unless `status` says 3xx) to this URL.
    std::string location;
    // The body, then 64 KiB pieces of filler without end and without a length, as fast as they
    // go or with this pause before each.
    bool endless = false;
    std::chrono::milliseconds endless_pause{0};
  };
  struct Request {
    std::string path;
    std::string accept;
    std::string user_agent;
  };

  TlsServer();
  ~TlsServer();
  TlsServer(const TlsServer&) = delete;
  TlsServer& operator=(const TlsServer&) = delete;

  // "https://127.0.0.1:{port}" followed by `path`.
  std::string url(std::string_view path) const;
  // The PEM file of the test authority.
  const std::filesystem::path& ca_file() const { return ca_file_; }

  // Answers GET `path` with `route`; paths without a route answer 404.
  void serve(const std::string& path, Route route);
  // Answers the requests for `path` with `routes` in turn; the last one answers every later one.
  void serve_in_turn(const std::string& path, std::vector<Route> routes);
  std::vector<Request> requests() const;

 private:
  std::filesystem::path dir_;
  std::filesystem::path ca_file_;
  std::unique_ptr<httplib::SSLServer> server_;
  std::thread thread_;
  int port_ = 0;
  std::atomic<bool> stopping_{false};
  mutable std::mutex mutex_;
  std::map<std::string, std::deque<Route>> routes_;
  std::vector<Request> requests_;
};

}  // namespace testkit
