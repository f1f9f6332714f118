/*
 * Keeps one launcher listening on a socket and passes later starts to it. A start first connects:
 * if a launcher of the same user answers, it writes its folder and arguments and becomes Handed;
 * if nobody listens, it removes the leftover file, binds and becomes Primary; other outcomes make
 * it Alone, without a listener. The Primary's Listener accepts on its own thread, reads each
 * message to its end, decodes it and calls the callback on that thread. Encoding and decoding must
 * change together, since the bytes pass between two processes.
 */
#include "shell/single_instance.h"

#include <unistd.h>

#include <cerrno>

#include <algorithm>
#include <system_error>
#include <thread>

#include <asio/io_context.hpp>
#include <asio/local/stream_protocol.hpp>
#include <asio/read.hpp>
#include <asio/buffers_iterator.hpp>
#include <asio/streambuf.hpp>
#include <asio/write.hpp>

#include "log/log.h"
#include "platform/file_lock.h"
#include "platform/local_socket.h"
#include "platform/peer_user.h"
#include "platform/runtime_dir.h"
#include "platform/text.h"

namespace shell {
namespace {
using asio::local::stream_protocol;
constexpr std::string_view kTarget = "quor_shell::single_instance";

// Another user's process must neither receive our arguments nor bring our window forward.
bool same_user(int socket_fd) { return platform::peer_user(socket_fd) == geteuid(); }
}  // namespace

// Dots and dashes become underscores: "com.quorvander.launcher" gives
// "com_quorvander_launcher_si.sock" in the runtime folder. A failure to find that folder is passed
// on to the caller.
support::Result<std::filesystem::path> single_instance_socket(std::string_view identifier) {
  std::string name(identifier);
  std::replace(name.begin(), name.end(), '.', '_');
  std::replace(name.begin(), name.end(), '-', '_');
  return TRY(platform::runtime_dir()) / (name + "_si.sock");
}

// The folder, two NULs, then the arguments with one NUL between them: "/tmp" with "a" and "b"
// gives "/tmp\0\0a\0b". Paths and argv strings cannot contain a NUL, which leaves it free as the
// separator.
std::string encode_second_start(const SecondStart& start) {
  std::string out = start.cwd;
  out.append(2, '\0');
  for (std::size_t i = 0; i < start.args.size(); ++i) {
    if (i) out.push_back('\0');
    out += start.args[i];
  }
  return out;
}

SecondStart decode_second_start(std::string_view message) {
  SecondStart out;
  // The explicit length is needed: a plain literal would end at its first NUL and be empty,
  // matching at position 0.
  auto split = message.find(std::string_view("\0\0", 2));
  if (split == std::string_view::npos) {
    out.cwd = std::string(message);
    return out;
  }
  out.cwd = std::string(message.substr(0, split));
  std::string_view rest = message.substr(split + 2);
  while (!rest.empty()) {
    auto nul = rest.find('\0');
    // After the last NUL, `nul` is npos and substr runs to the end, which gives the final
    // argument.
    out.args.emplace_back(rest.substr(0, nul));
    if (nul == std::string_view::npos) break;
    rest.remove_prefix(nul + 1);
  }
  return out;
}

struct SingleInstance::Listener {
  Listener(std::filesystem::path path, Callback callback)
      : path(std::move(path)), callback(std::move(callback)), acceptor(io) {}

  // The handlers use this object, so the thread must be joined before any member is destroyed.
  ~Listener() {
    io.stop();
    if (thread.joinable()) thread.join();
    // A listener that never bound must not take away the socket of a launcher that did.
    if (!bound) return;
    std::error_code ignored;
    std::filesystem::remove(path, ignored);
  }

  std::error_code listen() {
    std::error_code ec;
    stream_protocol::endpoint endpoint(path.string());
    const int fd = platform::open_local_stream_socket();
    if (fd < 0) return std::error_code(errno, asio::system_category());
    // On success the acceptor owns the descriptor; only when assign fails must it be closed here.
    acceptor.assign(endpoint.protocol(), fd, ec);
    if (ec) ::close(fd);
    if (!ec) acceptor.bind(endpoint, ec);
    // Set before listening starts, since bind has already created the file and the destructor must
    // remove it even when listen fails.
    if (!ec) bound = true;
    if (!ec) acceptor.listen(asio::socket_base::max_listen_connections, ec);
    if (ec) return ec;
    // run() returns as soon as it has no work, so the first accept is queued before the thread
    // starts.
    accept();
    thread = std::thread([this] { io.run(); });
    return {};
  }

  void accept() {
    acceptor.async_accept([this](std::error_code ec, stream_protocol::socket peer) {
      if (ec == asio::error::operation_aborted) return;
      if (!ec && !same_user(peer.native_handle()))
        logging::warn(kTarget, "ignored a second start of another user");
      else if (!ec)
        read(std::make_shared<stream_protocol::socket>(std::move(peer)));
      // Queued again after refusals and errors too, so one failed connection does not end the
      // listening.
      accept();
    });
  }

  // Reads until the sender closes its end, so end of file is the normal finish and other errors
  // drop the message. The captured pointers keep the socket and the buffer alive until the handler
  // has run.
  void read(std::shared_ptr<stream_protocol::socket> peer) {
    auto buffer = std::make_shared<asio::streambuf>();
    asio::async_read(*peer, *buffer, [this, peer, buffer](std::error_code ec, std::size_t) {
      if (ec && ec != asio::error::eof) return;
      std::string message(asio::buffers_begin(buffer->data()), asio::buffers_end(buffer->data()));
      callback(decode_second_start(message));
    });
  }

  std::filesystem::path path;
  Callback callback;
  // Declared before the acceptor, which needs it both when built and when destroyed.
  asio::io_context io;
  stream_protocol::acceptor acceptor;
  std::thread thread;
  bool bound = false;
};

SingleInstance::SingleInstance(Role role, std::unique_ptr<Listener> listener)
    : role_(role), listener_(std::move(listener)) {}

SingleInstance::~SingleInstance() = default;

// A failed handover does not stop the launcher: a missing socket path or a thrown exception is
// logged and leaves this start Alone.
std::unique_ptr<SingleInstance> SingleInstance::start(const support::Result<std::filesystem::path>& socket,
                                                      const SecondStart& start, Callback on_second) {
  if (!socket) {
    logging::warn(kTarget, "failed to notify the running launcher: {}", socket.error());
    return std::unique_ptr<SingleInstance>(new SingleInstance(Role::Alone, nullptr));
  }
  try {
    return start_or_throw(*socket, start, std::move(on_second));
  } catch (const std::exception& e) {
    logging::warn(kTarget, "failed to notify the running launcher: {}", e.what());
    return std::unique_ptr<SingleInstance>(new SingleInstance(Role::Alone, nullptr));
  }
}

std::unique_ptr<SingleInstance> SingleInstance::start_or_throw(const std::filesystem::path& socket,
                                                               const SecondStart& start, Callback on_second) {
  // Two starts at once (a double-click) take turns from the connect to the listen: otherwise both
  // find nobody listening, and the later one removes the earlier one's fresh socket and listens
  // too. Without the lock file the start goes on unguarded.
  std::filesystem::path lock_path = socket;
  // The lock is a file beside the socket, "..._si.lock" for "..._si.sock", because the socket file
  // itself is removed and made anew below.
  lock_path.replace_extension(".lock");
  const auto turn = platform::lock_file(lock_path, /*wait=*/true);
  if (!turn) logging::debug(kTarget, "could not lock {}: {}", lock_path.string(), platform::os_error(turn.error()));
  asio::io_context io;
  stream_protocol::socket client(io);
  std::error_code ec;
  client.connect(stream_protocol::endpoint(socket.string()), ec);
  if (!ec && !same_user(client.native_handle())) {
    logging::warn(kTarget, "failed to notify the running launcher: {} belongs to another user", socket.string());
    return std::unique_ptr<SingleInstance>(new SingleInstance(Role::Alone, nullptr));
  }
  if (!ec) {
    asio::write(client, asio::buffer(encode_second_start(start)), ec);
    // Closing marks the end of the message, which the listener's read waits for.
    client.close();
    if (!ec) return std::unique_ptr<SingleInstance>(new SingleInstance(Role::Handed, nullptr));
    logging::warn(kTarget, "failed to notify the running launcher: {}", ec.message());
    return std::unique_ptr<SingleInstance>(new SingleInstance(Role::Alone, nullptr));
  }
  // ENOENT means there is no socket file, ECONNREFUSED a file nobody listens on. Other errors do
  // not show that the launcher is gone, so the file is then left in place.
  const bool nobody_listens = ec.category() == asio::system_category() &&
                              (ec.value() == ENOENT || ec.value() == ECONNREFUSED);
  if (!nobody_listens) {
    logging::warn(kTarget, "failed to notify the running launcher: {}", ec.message());
    return std::unique_ptr<SingleInstance>(new SingleInstance(Role::Alone, nullptr));
  }
  // Nobody accepts: whatever file is there was left by a launcher that is gone.
  std::error_code ignored;
  std::filesystem::remove(socket, ignored);
  auto listener = std::make_unique<Listener>(socket, std::move(on_second));
  if (auto failed = listener->listen()) {
    logging::warn(kTarget, "could not listen for a second launcher on {}: {}", socket.string(), failed.message());
    // Destroying the listener also removes the socket file if bind had succeeded.
    listener.reset();
    return std::unique_ptr<SingleInstance>(new SingleInstance(Role::Alone, nullptr));
  }
  return std::unique_ptr<SingleInstance>(new SingleInstance(Role::Primary, std::move(listener)));
}

// The folder stays empty when it cannot be read or when the lossy conversion would change it, as
// with invalid UTF-8. The arguments include argv[0].
SecondStart this_start(int argc, char** argv) {
  SecondStart out;
  std::error_code ec;
  auto cwd = std::filesystem::current_path(ec);
  if (!ec && platform::lossy_utf8(cwd.native()) == cwd.native()) out.cwd = cwd.native();
  for (int i = 0; i < argc; ++i) out.args.emplace_back(argv[i]);
  return out;
}

}  // namespace shell
