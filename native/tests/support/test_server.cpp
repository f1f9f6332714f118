#include "support/test_server.h"

#include <httplib.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <fstream>
#include <iterator>
#include <mutex>
#include <stdexcept>
#include <thread>

namespace testkit {

namespace {

// HTTP header names ignore case. The casts are needed because tolower is undefined for negative
// char values.
bool iequals(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

// "bytes=N-" or "bytes=N-M"; anything else is treated as no range.
std::optional<std::pair<std::uint64_t, std::optional<std::uint64_t>>> parse_range(const std::string& value) {
  constexpr std::string_view prefix = "bytes=";
  if (value.rfind(prefix, 0) != 0) return std::nullopt;
  const std::string spec = value.substr(prefix.size());
  const auto dash = spec.find('-');
  // A leading dash is the suffix form, as in bytes=-500, and a comma means several ranges; both
  // count as no range and get the whole body.
  if (dash == std::string::npos || dash == 0 || spec.find(',') != std::string::npos) return std::nullopt;
  try {
    const std::uint64_t first = std::stoull(spec.substr(0, dash));
    const std::string rest = spec.substr(dash + 1);
    // bytes=5- gives 5 and no end, bytes=5-9 gives 5 and 9. Numbers that stoull cannot read or
    // hold throw, and count as no range too.
    if (rest.empty()) return std::pair{first, std::optional<std::uint64_t>{}};
    return std::pair{first, std::optional<std::uint64_t>{std::stoull(rest)}};
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

}  // namespace

std::string SeenRequest::header(std::string_view name) const {
  for (const auto& [k, v] : headers)
    if (iequals(k, name)) return v;
  return {};
}

struct TestServer::State {
  httplib::Server server;
  std::thread thread;
  int port = 0;
  std::filesystem::path root;

  // Guards the fields from bodies to most_in_handler. Where both locks are needed, wait_mutex is
  // taken first; the opposite order could deadlock.
  mutable std::mutex mutex;
  // Shared pointers let a body that is still being sent outlive remove() or a new put() of its
  // path.
  std::map<std::string, std::shared_ptr<const std::string>> bodies;
  std::map<std::string, Fault> faults;
  bool missing_zst = false;
  std::vector<SeenRequest> seen;
  std::map<std::string, std::size_t> held_arrived;  // requests of a path with a `held` fault
  std::size_t in_handler = 0;
  std::size_t most_in_handler = 0;

  // Wakes handlers that are waiting out a fault when the server stops.
  std::mutex wait_mutex;
  std::condition_variable wait_cv;
  std::atomic<bool> stopping{false};

  // Whether this request belongs to the held round of its path; if so, waits for the round.
  bool wait_for_round(const std::string& path, std::size_t round) {
    // Held from the counting to the wait, so the last arrival cannot notify between an earlier
    // request's check and its sleep.
    std::unique_lock lock(wait_mutex);
    std::size_t arrived;
    {
      std::lock_guard counted(mutex);
      arrived = ++held_arrived[path];
    }
    // With a round of 3, the first three requests wait for each other and return true together;
    // the fourth counts 4 and goes on to an ordinary answer.
    if (arrived > round) return false;
    wait_cv.notify_all();
    wait_cv.wait(lock, [&] {
      std::lock_guard counted(mutex);
      return stopping.load() || held_arrived[path] >= round;
    });
    return true;
  }

  // Sleeps for d but ends early once stopping is set, so that a long fault need not hold up the
  // server's shutdown.
  void pause(std::chrono::milliseconds d) {
    if (d.count() <= 0) return;
    std::unique_lock lock(wait_mutex);
    wait_cv.wait_for(lock, d, [&] { return stopping.load(); });
  }

  std::shared_ptr<const std::string> content(const std::string& path) {
    {
      std::lock_guard lock(mutex);
      if (auto it = bodies.find(path); it != bodies.end()) return it->second;
    }
    // Without a root only stored bodies exist. A path containing two dots in a row is refused
    // because it could climb out of root; this covers a name like a..b as well.
    if (root.empty() || path.find("..") != std::string::npos) return nullptr;
    // Request paths begin with a slash, and joining root with an absolute path would drop root;
    // relative_path() strips the slash first.
    const auto file = root / std::filesystem::path(path).relative_path();
    std::error_code ec;
    if (!std::filesystem::is_regular_file(file, ec)) return nullptr;
    std::ifstream in(file, std::ios::binary);
    return std::make_shared<const std::string>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }

  void handle(const httplib::Request& req, httplib::Response& res) {
    {
      std::lock_guard lock(mutex);
      // Counts this request before comparing. Head delays and held rounds add to the overlap, but
      // the sending of a streamed body does not, since httplib calls the content provider after
      // the handler has returned.
      most_in_handler = std::max(most_in_handler, ++in_handler);
    }
    answer(req, res);
    std::lock_guard lock(mutex);
    --in_handler;
  }

  void answer_endless(std::string head, const Fault& fault, httplib::Response& res) {
    res.status = 200;
    // Chunked encoding announces no total length, so the client cannot tell that the body will not
    // end. The real content goes first, then filler.
    res.set_chunked_content_provider(
        "application/octet-stream", [this, head = std::move(head), fault](std::size_t, httplib::DataSink& sink) {
          if (!head.empty() && !sink.write(head.data(), head.size())) return false;
          const std::string filler(fault.trickle_bytes > 0 ? fault.trickle_bytes : 64 * 1024, 'x');
          while (!stopping) {
            if (fault.trickle_bytes > 0) pause(fault.trickle_every);
            if (!sink.write(filler.data(), filler.size())) return false;
          }
          // Ends the transfer without sink.done(), so the client sees a broken body and not a
          // finished one.
          return false;
        });
  }

  void answer(const httplib::Request& req, httplib::Response& res) {
    // The server's own range handling would hide the faults; ranges are answered here.
    const_cast<httplib::Request&>(req).ranges.clear();
    Fault fault;
    bool zst_missing = false;
    {
      std::lock_guard lock(mutex);
      SeenRequest s{req.method, req.path, {}, req.body};
      for (const auto& [k, v] : req.headers) s.headers.emplace(k, v);
      // Logged before any delay, so the test can count a request that is still being held.
      seen.push_back(std::move(s));
      // A fault for the exact path replaces the * fault as a whole; the two are not merged.
      if (auto it = faults.find(req.path); it != faults.end()) {
        fault = it->second;
      } else if (auto all = faults.find("*"); all != faults.end()) {
        fault = all->second;
      }
      zst_missing = missing_zst && req.path.ends_with(".zst");
    }
    pause(fault.head_delay);
    // The order decides which fault wins: held round, missing .zst, fixed status, endless body,
    // then the range and body faults. The head delay above applies to all of them.
    if (fault.held > 0 && wait_for_round(req.path, fault.held)) {
      res.status = 200;
      res.set_content(fault.held_body, "application/octet-stream");
      return;
    }
    if (zst_missing) {
      res.status = 404;
      res.set_content("not found", "text/plain");
      return;
    }
    if (fault.status != 0) {
      res.status = fault.status;
      if (!fault.location.empty()) res.set_header("Location", fault.location);
      res.set_content(fault.status_body, "text/plain");
      return;
    }
    auto data = content(req.path);
    // Checked before missing content, so a path with nothing behind it can be endless too.
    if (fault.endless) {
      answer_endless(data ? *data : std::string(), fault, res);
      return;
    }
    if (!data) {
      res.status = 404;
      res.set_content("not found", "text/plain");
      return;
    }
    std::uint64_t begin = 0;
    std::uint64_t end = data->size();  // exclusive
    res.status = 200;
    const auto range = parse_range(req.get_header_value("Range"));
    // Both faults answer 206 but send the body from its first byte, whatever was asked. For 100
    // bytes, range_from_zero announces bytes 0-99/100; range_without_content_range alone sends no
    // such header.
    if (range && (fault.range_from_zero || fault.range_without_content_range)) {
      res.status = 206;
      if (fault.range_from_zero)
        res.set_header("Content-Range", "bytes 0-" + std::to_string(end - 1) + "/" + std::to_string(end));
    } else if (range && !fault.ignore_range) {
      if (range->first >= data->size()) {
        res.status = 416;
        res.set_header("Content-Range", "bytes */" + std::to_string(data->size()));
        res.set_content("", "text/plain");
        return;
      }
      begin = range->first;
      // The requested last byte is inclusive while end is exclusive: bytes=10-19 of 100 gives
      // begin 10, end 20 and the header bytes 10-19/100. An end past the body is cut to its size.
      if (range->second) end = std::min<std::uint64_t>(end, *range->second + 1);
      res.status = 206;
      res.set_header("Content-Range", "bytes " + std::to_string(begin) + "-" + std::to_string(end - 1) + "/" +
                                          std::to_string(data->size()));
    }
    if (end == begin) {
      res.set_content("", "application/octet-stream");
      return;
    }
    // Runs after answer() has returned, so it captures data and fault by value. sent and stalled
    // live in the lambda and count from begin: stall_at and drop_at are offsets into the part
    // being sent, not into the whole body.
    res.set_content_provider(
        end - begin, "application/octet-stream",
        [this, data, begin, end, fault, sent = std::uint64_t{0}, stalled = false](
            std::size_t, std::size_t, httplib::DataSink& sink) mutable {
          const std::size_t piece = fault.trickle_bytes > 0 ? fault.trickle_bytes : 64 * 1024;
          std::string buffer;
          while (begin + sent < end) {
            if (stopping) return false;
            if (fault.trickle_bytes > 0) pause(fault.trickle_every);
            std::uint64_t n = std::min<std::uint64_t>(piece, end - begin - sent);
            // Shortens the piece to stop exactly at the mark: with stall_at 100000 and pieces of
            // 65536, the second piece has 34464 bytes. Once stalled is set the mark no longer
            // applies; otherwise n would stay 0 and the loop would never advance.
            if (fault.stall_at && !stalled && sent + n > *fault.stall_at) n = *fault.stall_at - sent;
            if (fault.drop_at && sent + n > *fault.drop_at) n = *fault.drop_at - sent;
            // n is 0 when a mark is already reached, as with stall_at 0, where the pause comes
            // before the first byte.
            if (n > 0) {
              buffer.assign(data->data() + begin + sent, n);
              // Inverts every bit, so the length stays right while each byte is wrong: a digest
              // check notices it, a size check does not.
              if (fault.corrupt)
                for (char& c : buffer) c = static_cast<char>(~c);
              if (!sink.write(buffer.data(), buffer.size())) return false;
              sent += n;
            }
            if (fault.drop_at && sent >= *fault.drop_at) return false;  // closes the connection
            if (fault.stall_at && !stalled && sent >= *fault.stall_at) {
              stalled = true;
              pause(fault.body_stall);
            }
          }
          return true;
        });
  }
};

TestServer::TestServer() : TestServer(std::filesystem::path{}) {}

TestServer::TestServer(std::filesystem::path root) : state_(std::make_shared<State>()) {
  state_->root = std::move(root);
  auto* s = state_.get();
  auto handler = [s](const httplib::Request& req, httplib::Response& res) { s->handle(req, res); };
  s->server.Get(".*", handler);
  s->server.Post(".*", handler);
  // Binding comes before the thread starts, so the port is known to url() once the constructor
  // returns.
  s->port = s->server.bind_to_any_port("127.0.0.1");
  if (s->port <= 0) throw std::runtime_error("test server: no free port on 127.0.0.1");
  // The loop after this keeps the constructor waiting until the server runs, so a test can connect
  // at once.
  s->thread = std::thread([s] { s->server.listen_after_bind(); });
  while (!s->server.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

TestServer::~TestServer() {
  // Set before the notify, because a woken handler checks this flag and would otherwise go back to
  // waiting.
  state_->stopping = true;
  state_->wait_cv.notify_all();
  state_->server.stop();
  if (state_->thread.joinable()) state_->thread.join();
}

int TestServer::port() const { return state_->port; }

std::string TestServer::url(std::string_view path) const {
  return "http://127.0.0.1:" + std::to_string(state_->port) + std::string(path);
}

void TestServer::put(std::string path, std::string bytes) {
  std::lock_guard lock(state_->mutex);
  state_->bodies[std::move(path)] = std::make_shared<const std::string>(std::move(bytes));
}

void TestServer::remove(const std::string& path) {
  std::lock_guard lock(state_->mutex);
  state_->bodies.erase(path);
}

void TestServer::set_fault(std::string path, Fault fault) {
  std::lock_guard lock(state_->mutex);
  // A new fault starts its held round from zero; requests counted under an earlier one would use
  // up its places.
  state_->held_arrived.erase(path);
  state_->faults[std::move(path)] = std::move(fault);
}

// Lifts the missing .zst setting as well, but leaves the stored bodies and the request log.
void TestServer::clear_faults() {
  std::lock_guard lock(state_->mutex);
  state_->faults.clear();
  state_->held_arrived.clear();
  state_->missing_zst = false;
}

void TestServer::set_missing_zst(bool missing) {
  std::lock_guard lock(state_->mutex);
  state_->missing_zst = missing;
}

std::size_t TestServer::count(std::string_view path) const {
  std::lock_guard lock(state_->mutex);
  return static_cast<std::size_t>(
      std::count_if(state_->seen.begin(), state_->seen.end(), [&](const SeenRequest& r) { return r.path == path; }));
}

std::vector<SeenRequest> TestServer::requests() const {
  std::lock_guard lock(state_->mutex);
  return state_->seen;
}

std::vector<SeenRequest> TestServer::requests_to(std::string_view path) const {
  std::lock_guard lock(state_->mutex);
  std::vector<SeenRequest> out;
  for (const auto& r : state_->seen)
    if (r.path == path) out.push_back(r);
  return out;
}

void TestServer::clear_log() {
  std::lock_guard lock(state_->mutex);
  state_->seen.clear();
  // in_handler is left alone because requests still in progress will count it down; the next
  // arrival sets the maximum anew, those requests included.
  state_->most_in_handler = 0;
}

std::size_t TestServer::max_concurrent() const {
  std::lock_guard lock(state_->mutex);
  return state_->most_in_handler;
}

}  // namespace testkit
