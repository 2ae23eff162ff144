// One copy per user: whoever holds the lock file is the primary and listens on a Unix
// socket beside it; a later launch connects, sends its arguments and working folder as
// one line of JSON, waits for "ok" and ends. Both live in a folder only this user may
// enter, and the primary still checks each peer's uid. No session bus is needed.
#include <fcntl.h>
#include <glib-unix.h>
#include <glib.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <set>
#include <thread>

#include "foundation/backend_log.h"
#include "foundation/private_dir.h"
#include "foundation/single_instance.h"
#include "util/owned_fd.h"
#include "util/panic.h"

namespace galvorue {
namespace {

using namespace std::chrono_literals;

constexpr auto kForwardPatience = 2s;  // a primary that is starting up binds within this
// A primary takes a later launch only once its event loop runs, which a loaded machine
// may delay well beyond the time it needs to bind.
constexpr auto kAckPatience = 30s;
constexpr auto kPeerPatience = 5s;  // a peer must have sent its line by then
constexpr const char* kAck = "ok\n";
// Peers read at once. Each may buffer up to kMaxLaunchMessageBytes, so this bounds the
// memory and descriptors a flood of connections can take; later peers wait in the
// socket's backlog until one is done.
constexpr size_t kMaxPeers = 16;

std::string os_error() { return std::strerror(errno); }

void warn(std::string_view text) { append_backend_log(log_line("WARN", text)); }

Result<sockaddr_un> socket_address(const std::filesystem::path& path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (path.native().size() >= sizeof(address.sun_path))
    return Err("Failed to use the instance socket", "its path is too long");
  std::memcpy(address.sun_path, path.c_str(), path.native().size() + 1);
  return address;
}

bool send_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes.remove_prefix(size_t(n));
  }
  return true;
}

class UnixSingleInstance;

// One accepted peer, read on the main loop until its line is complete.
struct Peer {
  UnixSingleInstance* owner;
  OwnedFd fd;
  std::string buffer;
  guint read_source = 0;
  guint timeout_source = 0;
};

class UnixSingleInstance final : public SingleInstance {
 public:
  explicit UnixSingleInstance(std::filesystem::path dir)
      : dir_(std::move(dir)), lock_path_(dir_ / "instance.lock"), socket_path_(dir_ / "instance.sock") {}

  ~UnixSingleInstance() override {
    closing_ = true;
    if (listen_source_) g_source_remove(listen_source_);
    for (Peer* peer : std::set<Peer*>(peers_)) drop(peer);
  }

  Result<InstanceRole> claim_or_forward(const LaunchRequest& own) override {
    if (auto ready = ensure_private_dir(dir_); !ready) return std::unexpected(ready.error());
    auto address = socket_address(socket_path_);
    if (!address) return std::unexpected(address.error());
    lock_ = OwnedFd(::open(lock_path_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
    if (lock_.get() < 0) return Err("Failed to open " + lock_path_.string(), os_error());
    const std::string message = encode_launch_request(own);
    const auto deadline = std::chrono::steady_clock::now() + kForwardPatience;
    while (true) {
      // A primary that died released its lock: then this launch takes over.
      if (::flock(lock_.get(), LOCK_EX | LOCK_NB) == 0) return become_primary(*address);
      if (errno != EWOULDBLOCK && errno != EINTR)
        return Err("Failed to lock " + lock_path_.string(), os_error());
      switch (forward(*address, message)) {
        case Forwarded::kTaken:
          return InstanceRole::kForwarded;
        case Forwarded::kUnanswered:
          // Sending again could hand the same links over twice.
          return Err("Failed to reach the running copy", "it took the connection but did not answer");
        case Forwarded::kNoConnection:
          break;
      }
      if (std::chrono::steady_clock::now() > deadline)
        return Err("Failed to reach the running copy", "it holds the lock but does not answer");
      std::this_thread::sleep_for(50ms);
    }
  }

  void serve(std::function<void(LaunchRequest)> on_launch) override {
    on_launch_ = std::move(on_launch);
    watch_listener();
  }

 private:
  Result<InstanceRole> become_primary(const sockaddr_un& address) {
    // Only the lock holder gets here, so a socket file left by a killed primary is stale.
    ::unlink(socket_path_.c_str());
    listener_ = OwnedFd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (listener_.get() < 0) return Err("Failed to create the instance socket", os_error());
    if (::bind(listener_.get(), reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0)
      return Err("Failed to bind " + socket_path_.string(), os_error());
    if (::listen(listener_.get(), 16) != 0)
      return Err("Failed to listen on " + socket_path_.string(), os_error());
    return InstanceRole::kPrimary;
  }

  enum class Forwarded { kNoConnection, kTaken, kUnanswered };

  static Forwarded forward(const sockaddr_un& address, const std::string& message) {
    OwnedFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (fd.get() < 0) return Forwarded::kNoConnection;
    if (::connect(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0)
      return Forwarded::kNoConnection;
    const auto patience = std::chrono::duration_cast<std::chrono::seconds>(kAckPatience).count();
    timeval limit{patience, 0};
    ::setsockopt(fd.get(), SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof(limit));
    ::setsockopt(fd.get(), SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof(limit));
    if (!send_all(fd.get(), message)) return Forwarded::kUnanswered;
    char ack[4] = {};
    size_t got = 0;
    while (got < 3) {
      ssize_t n = ::recv(fd.get(), ack + got, 3 - got, 0);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return Forwarded::kUnanswered;
      got += size_t(n);
    }
    return std::string_view(ack, 3) == kAck ? Forwarded::kTaken : Forwarded::kUnanswered;
  }

  void watch_listener() {
    if (listener_.get() < 0 || listen_source_ || closing_) return;
    listen_source_ = g_unix_fd_add(listener_.get(), G_IO_IN, &UnixSingleInstance::on_incoming, this);
  }

  static gboolean on_incoming(gint, GIOCondition, gpointer data) {
    auto* self = static_cast<UnixSingleInstance*>(data);
    run_guarded_main([&] { self->accept_peers(); });
    if (self->peers_.size() < kMaxPeers) return G_SOURCE_CONTINUE;
    self->listen_source_ = 0;  // listening again once a peer is done
    return G_SOURCE_REMOVE;
  }

  void accept_peers() {
    while (peers_.size() < kMaxPeers) {
      int fd = ::accept4(listener_.get(), nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
      if (fd < 0) return;
      OwnedFd peer_fd(fd);
      ucred cred{};
      socklen_t length = sizeof(cred);
      if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &length) != 0 || cred.uid != ::getuid()) {
        warn("Refused a second launch of another user");
        continue;
      }
      auto* peer = new Peer{this, std::move(peer_fd), {}, 0, 0};
      peers_.insert(peer);
      peer->read_source =
          g_unix_fd_add(peer->fd.get(), GIOCondition(G_IO_IN | G_IO_HUP | G_IO_ERR), &on_peer_readable, peer);
      peer->timeout_source =
          g_timeout_add(guint(std::chrono::milliseconds(kPeerPatience).count()), &on_peer_timeout, peer);
    }
  }

  static void drop(Peer* peer) {
    if (peer->read_source) g_source_remove(peer->read_source);
    if (peer->timeout_source) g_source_remove(peer->timeout_source);
    UnixSingleInstance* owner = peer->owner;
    owner->peers_.erase(peer);
    delete peer;
    owner->watch_listener();
  }

  static gboolean on_peer_timeout(gpointer data) {
    auto* peer = static_cast<Peer*>(data);
    peer->timeout_source = 0;  // removed by returning G_SOURCE_REMOVE
    run_guarded_main([&] {
      warn("Ignored a second launch that sent no complete message");
      drop(peer);
    });
    return G_SOURCE_REMOVE;
  }

  static gboolean on_peer_readable(gint, GIOCondition, gpointer data) {
    auto* peer = static_cast<Peer*>(data);
    bool done = true;
    run_guarded_main([&] { done = peer->owner->read_peer(*peer); });
    if (!done) return G_SOURCE_CONTINUE;
    peer->read_source = 0;  // removed by returning G_SOURCE_REMOVE
    drop(peer);
    return G_SOURCE_REMOVE;
  }

  // True once the peer is finished with, whatever the outcome.
  bool read_peer(Peer& peer) {
    char chunk[65536];
    while (true) {
      ssize_t n = ::recv(peer.fd.get(), chunk, sizeof(chunk), 0);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return false;
      if (n <= 0) {
        warn("Ignored a second launch that sent no complete message");
        return true;
      }
      peer.buffer.append(chunk, size_t(n));
      if (auto end = peer.buffer.find('\n'); end != std::string::npos) {
        take_message(peer, std::string_view(peer.buffer).substr(0, end));
        return true;
      }
      if (peer.buffer.size() >= kMaxLaunchMessageBytes) {
        warn("Ignored a second launch whose message is larger than 1 MiB");
        return true;
      }
    }
  }

  void take_message(Peer& peer, std::string_view line) {
    if (line.size() + 1 > kMaxLaunchMessageBytes) {
      warn("Ignored a second launch whose message is larger than 1 MiB");
      return;
    }
    auto request = decode_launch_request(line);
    if (!request) {
      warn("Ignored a malformed message from a second launch");  // its content may hold a token
      return;
    }
    // The later launch may end as soon as its message is taken. Should the answer not reach
    // it, it says so itself; the links it sent are handled here all the same.
    (void)send_all(peer.fd.get(), kAck);
    if (on_launch_) on_launch_(std::move(*request));
  }

  std::filesystem::path dir_, lock_path_, socket_path_;
  OwnedFd lock_, listener_;
  guint listen_source_ = 0;
  bool closing_ = false;
  std::function<void(LaunchRequest)> on_launch_;
  std::set<Peer*> peers_;
};

}  // namespace

std::unique_ptr<SingleInstance> make_unix_single_instance(std::filesystem::path dir) {
  return std::make_unique<UnixSingleInstance>(std::move(dir));
}

}  // namespace galvorue
