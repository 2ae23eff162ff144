#include "services/local_presence_server/presence_server.h"

#include <httplib.h>
#include <sys/socket.h>

#include <cerrno>
#include <system_error>

#include "foundation/backend_log.h"
#include "util/json.h"

namespace galvorue {
namespace {

constexpr unsigned char kPingGif[] = {0x47, 0x49, 0x46, 0x38, 0x39, 0x61, 0x01, 0x00, 0x01, 0x00, 0x80,
                                      0x00, 0x00, 0xFF, 0xFF, 0xFF, 0x00, 0x00, 0x00, 0x21, 0xF9, 0x04,
                                      0x01, 0x00, 0x00, 0x00, 0x00, 0x2C, 0x00, 0x00, 0x00, 0x00, 0x01,
                                      0x00, 0x01, 0x00, 0x00, 0x02, 0x02, 0x44, 0x01, 0x00, 0x3B};

// Small limits: the probe reads nothing, so nothing large or slow needs to be waited for.
constexpr size_t kMaxRequestBody = 1024;
constexpr time_t kReadTimeoutSeconds = 5;
constexpr time_t kWriteTimeoutSeconds = 5;
constexpr size_t kWorkerThreads = 8;
// The library listens with a backlog of 5, so a burst of probes would see dropped SYNs
// and a one-second retransmit; the listening socket gets a usual backlog instead.
constexpr int kListenBacklog = 128;

constexpr const char* kAllowOrigin = "Access-Control-Allow-Origin";
constexpr const char* kAllowPrivateNetwork = "Access-Control-Allow-Private-Network";

std::string system_error_text(int err) {
  if (err == 0) return "unknown error";
  return std::system_category().message(err);
}

void handle_presence_health(const std::string& body, httplib::Response& res) {
  res.status = 200;
  res.set_header(kAllowOrigin, "*");
  res.set_header(kAllowPrivateNetwork, "true");
  res.set_content(body, "application/json; charset=utf-8");
}

void handle_presence_ping(httplib::Response& res) {
  res.status = 200;
  res.set_header(kAllowOrigin, "*");
  res.set_header(kAllowPrivateNetwork, "true");
  res.set_header("Cache-Control", "no-store");
  res.set_content(std::string(presence_ping_gif()), "image/gif");
}

bool is_preflight(const httplib::Request& req) {
  return req.method == "OPTIONS" && req.has_header("Origin") &&
         req.has_header("Access-Control-Request-Method");
}

// Any origin, methods GET, HEAD and OPTIONS, any request header, private-network access
// when asked; no credentials, no exposed headers, no max-age.
void answer_preflight(const httplib::Request& req, httplib::Response& res) {
  res.status = 200;
  res.set_header(kAllowOrigin, "*");
  res.set_header("Access-Control-Allow-Methods", "GET,HEAD,OPTIONS");
  res.set_header("Access-Control-Allow-Headers", "*");
  if (req.get_header_value("Access-Control-Request-Private-Network") == "true")
    res.set_header(kAllowPrivateNetwork, "true");
  res.set_header("Vary", "origin, access-control-request-method, access-control-request-headers");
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
  httplib::Server server;
  socket_t listening = INVALID_SOCKET;
};

LocalPresenceServer::LocalPresenceServer(std::string version) : impl_(std::make_unique<Impl>()) {
  auto& svr = impl_->server;
  // SO_REUSEADDR only: the library's default adds SO_REUSEPORT, which would let a second
  // process bind the same port and share the probes instead of failing to bind.
  svr.set_socket_options([impl = impl_.get()](socket_t sock) {
    int one = 1;
    setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    impl->listening = sock;
  });
  svr.new_task_queue = [] { return new httplib::ThreadPool(kWorkerThreads); };
  svr.set_payload_max_length(kMaxRequestBody);
  // Head and body are written separately; without this a probe waits on delayed ACKs.
  svr.set_tcp_nodelay(true);
  svr.set_read_timeout(kReadTimeoutSeconds, 0);
  svr.set_write_timeout(kWriteTimeoutSeconds, 0);
  svr.set_pre_routing_handler([](const httplib::Request& req, httplib::Response& res) {
    if (!is_preflight(req)) return httplib::Server::HandlerResponse::Unhandled;
    answer_preflight(req, res);
    return httplib::Server::HandlerResponse::Handled;
  });
  // The version never changes while the program runs: the body is built once.
  svr.Get(kPresenceHealthPath,
          [body = presence_health_body(version)](const httplib::Request&, httplib::Response& res) {
            handle_presence_health(body, res);
          });
  svr.Get(kPresencePingPath,
          [](const httplib::Request&, httplib::Response& res) { handle_presence_ping(res); });
  // Replies the routes did not make (404, 413, ...) still allow any origin, exactly once.
  svr.set_post_routing_handler([](const httplib::Request&, httplib::Response& res) {
    if (!res.has_header(kAllowOrigin)) res.set_header(kAllowOrigin, "*");
  });
}

LocalPresenceServer::~LocalPresenceServer() { stop(); }

Status LocalPresenceServer::bind(int port) {
  std::string addr = std::string(kPresenceHost) + ":" + std::to_string(port);
  errno = 0;
  bool bound = port == 0 ? (port_ = impl_->server.bind_to_any_port(kPresenceHost)) > 0
                         : impl_->server.bind_to_port(kPresenceHost, port);
  if (!bound) {
    std::string cause = system_error_text(errno);
    append_backend_log("[GalvoRue] local presence HTTP: bind " + addr + " failed: " + cause +
                       " (another instance may already listen)");
    return Err("bind " + addr, cause);
  }
  if (port != 0) port_ = port;
  if (impl_->listening != INVALID_SOCKET) ::listen(impl_->listening, kListenBacklog);
  append_backend_log("[GalvoRue] local presence HTTP: http://" + std::string(kPresenceHost) + ":" +
                     std::to_string(port_) + kPresenceHealthPath + " and " + kPresencePingPath);
  return Ok();
}

void LocalPresenceServer::serve() {
  errno = 0;
  if (impl_->server.listen_after_bind()) return;
  append_backend_log("[GalvoRue] local presence HTTP server ended: " + system_error_text(errno));
}

bool LocalPresenceServer::is_running() const { return impl_->server.is_running(); }

void LocalPresenceServer::stop() {
  if (impl_) impl_->server.stop();
}

void run_local_presence_server(std::string version) {
  LocalPresenceServer server(std::move(version));
  if (!server.bind(kPresencePort)) return;
  server.serve();
}

}  // namespace galvorue
