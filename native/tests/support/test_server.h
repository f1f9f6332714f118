#pragma once
// An in-process HTTP server for network tests, on 127.0.0.1 and a free port.
//
//   testkit::TestServer server;                      // or TestServer server(folder)
//   server.put("/rel/alpha/macos/manifest.json", bytes);
//   server.set_fault("/blobs/ab/ab12.zst", {.status = 404});
//   fetch(server.url("/rel/alpha/macos/manifest.json"));
//   EXPECT_EQ(server.count("/blobs/ab/ab12"), 1u);
//
// Content: bodies registered with put() first, then files under the folder given to the
// constructor. GET and POST are answered alike (a POST's body is recorded). A single
// "Range: bytes=N-" or "bytes=N-M" is honoured with 206 unless a fault says to ignore it.
// Unknown paths answer 404. Every request is counted and its headers recorded.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace testkit {

// What a path does wrong. Fields combine; a default Fault serves normally.
struct Fault {
  int status = 0;           // answer this status with `status_body` instead of the content
  std::string status_body;
  std::string location;     // sent as the Location header of a `status` answer (a redirect)
  bool ignore_range = false;  // answer 200 with the whole body to a range request
  bool range_from_zero = false;  // answer a range request 206 with "bytes 0-..." and the whole body
  bool range_without_content_range = false;  // answer it 206 with the whole body, no Content-Range
  // After the content (none is needed), filler bytes without end and without a length: at
  // full speed, or at the trickle's pace when one is set.
  bool endless = false;
  std::chrono::milliseconds head_delay{0};  // wait before sending the response head
  std::optional<std::uint64_t> stall_at;    // after this many body bytes, wait `body_stall`
  std::chrono::milliseconds body_stall{0};
  std::optional<std::uint64_t> drop_at;  // close the connection after this many body bytes
  std::size_t trickle_bytes = 0;         // send the body this many bytes at a time...
  std::chrono::milliseconds trickle_every{0};  // ...with this pause before each piece
  bool corrupt = false;                  // every body byte inverted (an undecodable .zst)
  // The first `held` requests to the path wait until all of them have arrived and are then
  // answered with `held_body`; later ones are served as usual. No client of such a round can
  // ask again before every client of it has been answered.
  std::size_t held = 0;
  std::string held_body;
};

struct SeenRequest {
  std::string method;
  std::string path;
  std::multimap<std::string, std::string> headers;  // names as sent
  std::string body;

  // The first value of a header (names compared without case), or empty.
  std::string header(std::string_view name) const;
};

class TestServer {
 public:
  TestServer();
  explicit TestServer(std::filesystem::path root);
  ~TestServer();
  TestServer(const TestServer&) = delete;
  TestServer& operator=(const TestServer&) = delete;

  int port() const;
  // "http://127.0.0.1:{port}" followed by `path`.
  std::string url(std::string_view path = "") const;

  void put(std::string path, std::string bytes);
  void remove(const std::string& path);

  // A fault for one path; the path "*" applies to every path without a fault of its own.
  void set_fault(std::string path, Fault fault);
  void clear_faults();
  // Every path ending in ".zst" answers 404 (the CDN has no compressed blobs).
  void set_missing_zst(bool missing);

  std::size_t count(std::string_view path) const;
  std::vector<SeenRequest> requests() const;
  std::vector<SeenRequest> requests_to(std::string_view path) const;
  void clear_log();
  // The most requests that were being answered at the same moment (head not yet sent).
  std::size_t max_concurrent() const;

  struct State;

 private:
  std::shared_ptr<State> state_;
};

}  // namespace testkit
