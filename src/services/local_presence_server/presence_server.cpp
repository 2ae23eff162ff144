#include "services/local_presence_server/presence_server.h"

#include <arpa/inet.h>
#include <microhttpd.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <system_error>
#include <vector>

#include "foundation/backend_log.h"
#include "services/local_presence_server/connection_deadlines.h"
#include "util/json.h"
#include "util/panic.h"

namespace galvorue {
namespace {

constexpr unsigned char kPingGif[] = {0x47, 0x49, 0x46, 0x38, 0x39, 0x61, 0x01, 0x00, 0x01, 0x00, 0x80,
                                      0x00, 0x00, 0xFF, 0xFF, 0xFF, 0x00, 0x00, 0x00, 0x21, 0xF9, 0x04,
                                      0x01, 0x00, 0x00, 0x00, 0x00, 0x2C, 0x00, 0x00, 0x00, 0x00, 0x01,
                                      0x00, 0x01, 0x00, 0x00, 0x02, 0x02, 0x44, 0x01, 0x00, 0x3B};

// The probe reads no body: anything longer than this is refused without being read.
constexpr uint64_t kMaxRequestBody = 1024;
// A burst of connections waits in the kernel instead of being dropped (a dropped SYN costs
// a probe a one-second retransmit).
constexpr int kListenBacklog = 1024;

constexpr const char* kAllowOrigin = "Access-Control-Allow-Origin";
constexpr const char* kAllowPrivateNetwork = "Access-Control-Allow-Private-Network";

std::string system_error_text(int err) {
  if (err == 0) return "unknown error";
  return std::system_category().message(err);
}

struct Reply {
  unsigned status = MHD_HTTP_OK;
  std::string_view body;
  const char* content_type = nullptr;
  std::vector<std::pair<const char*, const char*>> headers;
};

const char* request_header(MHD_Connection* connection, const char* name) {
  return MHD_lookup_connection_value(connection, MHD_HEADER_KIND, name);
}

bool is_preflight(MHD_Connection* connection, std::string_view method) {
  return method == MHD_HTTP_METHOD_OPTIONS && request_header(connection, "Origin") &&
         request_header(connection, "Access-Control-Request-Method");
}

// Any origin, methods GET, HEAD and OPTIONS, any request header, private-network access
// when asked; no credentials, no exposed headers, no max-age.
Reply preflight_reply(MHD_Connection* connection) {
  Reply r;
  r.headers = {{kAllowOrigin, "*"},
               {"Access-Control-Allow-Methods", "GET,HEAD,OPTIONS"},
               {"Access-Control-Allow-Headers", "*"}};
  const char* pna = request_header(connection, "Access-Control-Request-Private-Network");
  if (pna && std::string_view(pna) == "true") r.headers.emplace_back(kAllowPrivateNetwork, "true");
  r.headers.emplace_back("Vary", "origin, access-control-request-method, access-control-request-headers");
  return r;
}

bool body_too_large(MHD_Connection* connection) {
  const char* length = request_header(connection, MHD_HTTP_HEADER_CONTENT_LENGTH);
  if (length) {
    char* end = nullptr;
    errno = 0;
    unsigned long long n = std::strtoull(length, &end, 10);
    if (errno != 0 || n > kMaxRequestBody) return true;
  }
  const char* coding = request_header(connection, MHD_HTTP_HEADER_TRANSFER_ENCODING);
  return coding != nullptr;  // a chunked body has no announced end
}

}  // namespace

std::string presence_health_body(std::string_view version) {
  Json body = Json::object();
  body["ok"] = true;
  body["product"] = "galvorue-desktop";
  body["version"] = std::string(version);
  return to_compact(body);
}

std::string_view presence_ping_gif() { return {reinterpret_cast<const char*>(kPingGif), sizeof kPingGif}; }

struct LocalPresenceServer::Impl {
  PresenceLimits limits;
  // The version never changes while the program runs: the body is built once.
  std::string health_body;
  int listening = -1;
  MHD_Daemon* daemon = nullptr;
  ConnectionDeadlines deadlines;

  std::mutex m;
  std::condition_variable cv;
  bool stopping = false;
  bool running = false;

  Impl(std::string version, PresenceLimits l)
      : limits(l),
        health_body(presence_health_body(version)),
        deadlines(l.request_deadline, l.max_connections) {}
  ~Impl() {
    if (listening >= 0) ::close(listening);
  }

  Reply route(MHD_Connection* connection, std::string_view url, std::string_view method) const {
    if (is_preflight(connection, method)) return preflight_reply(connection);
    bool readable = method == MHD_HTTP_METHOD_GET || method == MHD_HTTP_METHOD_HEAD;
    if (readable && url == kPresenceHealthPath)
      return Reply{MHD_HTTP_OK,
                   health_body,
                   "application/json; charset=utf-8",
                   {{kAllowOrigin, "*"}, {kAllowPrivateNetwork, "true"}}};
    if (readable && url == kPresencePingPath)
      return Reply{MHD_HTTP_OK,
                   presence_ping_gif(),
                   "image/gif",
                   {{kAllowOrigin, "*"}, {kAllowPrivateNetwork, "true"}, {"Cache-Control", "no-store"}}};
    return Reply{MHD_HTTP_NOT_FOUND, {}, nullptr, {{kAllowOrigin, "*"}}};
  }

  static MHD_Result send(MHD_Connection* connection, const Reply& reply) {
    MHD_Response* response = MHD_create_response_from_buffer(
        reply.body.size(), const_cast<char*>(reply.body.data()), MHD_RESPMEM_PERSISTENT);
    if (!response) return MHD_NO;
    if (reply.content_type)
      MHD_add_response_header(response, MHD_HTTP_HEADER_CONTENT_TYPE, reply.content_type);
    for (const auto& [name, value] : reply.headers) MHD_add_response_header(response, name, value);
    MHD_Result queued = MHD_queue_response(connection, reply.status, response);
    MHD_destroy_response(response);
    return queued;
  }

  // Called by the library once the head is in. The reply goes out at once, so no body is
  // ever read: one the head announces as too large is answered 413 and the connection closed.
  MHD_Result answer(MHD_Connection* connection, const char* url, const char* method, size_t* upload_size,
                    void** request_state) {
    if (*request_state != nullptr) {
      *upload_size = 0;  // body bytes after the reply was queued are passed over
      return MHD_YES;
    }
    *request_state = this;
    if (body_too_large(connection))
      return send(connection, Reply{MHD_HTTP_CONTENT_TOO_LARGE, {}, nullptr, {{kAllowOrigin, "*"}}});
    return send(connection, route(connection, url, method));
  }

  // The library's callbacks run behind a catch boundary: a failure is reported and the
  // library gets the answer that closes the connection.
  static MHD_Result on_request(void* cls, MHD_Connection* connection, const char* url, const char* method,
                               const char*, const char*, size_t* upload_size, void** request_state) noexcept {
    MHD_Result result = MHD_NO;
    (void)run_guarded([&] {
      result = static_cast<Impl*>(cls)->answer(connection, url, method, upload_size, request_state);
    });  // a failure was reported by the boundary; MHD_NO closes the connection
    return result;
  }

  // Without its entry a connection still ends by the library's idle time limit.
  static void on_connection(void* cls, MHD_Connection* connection, void**,
                            MHD_ConnectionNotificationCode code) noexcept {
    auto* self = static_cast<Impl*>(cls);
    (void)run_guarded([&] {
      if (code == MHD_CONNECTION_NOTIFY_STARTED) {
        const MHD_ConnectionInfo* info =
            MHD_get_connection_info(connection, MHD_CONNECTION_INFO_CONNECTION_FD);
        if (info) self->deadlines.opened(connection, info->connect_fd);
      } else {
        self->deadlines.closed(connection);
      }
    });  // a failure was reported by the boundary
  }

  static void on_completed(void* cls, MHD_Connection* connection, void**,
                           MHD_RequestTerminationCode) noexcept {
    // A failure was reported by the boundary; the connection's deadline then ends it.
    (void)run_guarded([&] { static_cast<Impl*>(cls)->deadlines.reply_done(connection); });
  }
};

LocalPresenceServer::LocalPresenceServer(std::string version, PresenceLimits limits)
    : impl_(std::make_unique<Impl>(std::move(version), limits)) {}

LocalPresenceServer::~LocalPresenceServer() { stop(); }

namespace {

// The step that failed and the system's error.
struct SocketFailure {
  const char* step;
  int err;
};

// 127.0.0.1:<port> with SO_REUSEADDR only: SO_REUSEPORT would let a second process bind the
// same port and share the probes instead of failing to bind.
int bind_loopback(int port, SocketFailure& failure) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) {
    failure = {"bind", errno};
    return -1;
  }
  int one = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(port));
  ::inet_pton(AF_INET, kPresenceHost, &addr.sin_addr);
  if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    failure = {"bind", errno};
    ::close(fd);
    return -1;
  }
  if (::listen(fd, kListenBacklog) != 0) {
    failure = {"listen", errno};
    ::close(fd);
    return -1;
  }
  return fd;
}

int bound_port(int fd) {
  sockaddr_in addr{};
  socklen_t len = sizeof addr;
  if (::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) return 0;
  return ntohs(addr.sin_port);
}

}  // namespace

Status LocalPresenceServer::bind(int port) {
  std::string addr = std::string(kPresenceHost) + ":" + std::to_string(port);
  SocketFailure failure{};
  int fd = bind_loopback(port, failure);
  if (fd < 0) {
    std::string step = std::string(failure.step) + " " + addr;
    std::string cause = system_error_text(failure.err);
    append_backend_log("[GalvoRue] local presence HTTP: " + step + " failed: " + cause +
                       " (another instance may already listen)");
    return Err(step, cause);
  }
  if (impl_->listening >= 0) ::close(impl_->listening);
  impl_->listening = fd;
  port_ = bound_port(fd);
  append_backend_log("[GalvoRue] local presence HTTP: http://" + std::string(kPresenceHost) + ":" +
                     std::to_string(port_) + kPresenceHealthPath + " and " + kPresencePingPath);
  return Ok();
}

void LocalPresenceServer::serve() {
  Impl& s = *impl_;
  {
    std::lock_guard lk(s.m);
    if (s.stopping || s.listening < 0) return;
  }
  const auto& limits = s.limits;
  // The library's idle limit (whole seconds) backs up the request deadline.
  auto idle_seconds = static_cast<unsigned>(
      std::max<int64_t>(1, std::chrono::ceil<std::chrono::seconds>(limits.request_deadline).count() + 1));
  // Above the cap, so that a new connection is taken in and makes room by cutting off the oldest.
  auto hard_limit = static_cast<unsigned>(limits.max_connections + 64);
  errno = 0;
  s.daemon = MHD_start_daemon(MHD_USE_EPOLL_INTERNAL_THREAD, 0, nullptr, nullptr, &Impl::on_request, &s,
                              MHD_OPTION_LISTEN_SOCKET, static_cast<MHD_socket>(s.listening),
                              MHD_OPTION_CONNECTION_LIMIT, hard_limit, MHD_OPTION_CONNECTION_MEMORY_LIMIT,
                              limits.connection_memory_bytes, MHD_OPTION_CONNECTION_TIMEOUT, idle_seconds,
                              MHD_OPTION_NOTIFY_CONNECTION, &Impl::on_connection, &s,
                              MHD_OPTION_NOTIFY_COMPLETED, &Impl::on_completed, &s, MHD_OPTION_END);
  if (!s.daemon) {
    append_backend_log("[GalvoRue] local presence HTTP server ended: " + system_error_text(errno));
    return;
  }
  s.listening = -1;  // the library owns it now and closes it when it stops
  s.deadlines.start();
  {
    std::unique_lock lk(s.m);
    s.running = true;
    s.cv.wait(lk, [&] { return s.stopping; });
    s.running = false;
  }
  MHD_stop_daemon(s.daemon);
  s.daemon = nullptr;
  s.deadlines.stop();
}

bool LocalPresenceServer::is_running() const {
  std::lock_guard lk(impl_->m);
  return impl_->running;
}

void LocalPresenceServer::stop() {
  if (!impl_) return;
  std::lock_guard lk(impl_->m);
  impl_->stopping = true;
  impl_->cv.notify_all();
}

void run_local_presence_server(std::string version) {
  LocalPresenceServer server(std::move(version));
  if (!server.bind(kPresencePort)) return;
  server.serve();
}

}  // namespace galvorue
