// The presence probe: a tiny HTTP server on 127.0.0.1 that lets a page in the user's
// browser tell that the desktop application is running.
//
// Two GET routes (a JSON health reply naming the product and version, and a 1x1
// transparent GIF), any origin allowed, Private Network Access preflights accepted.
// Its three status lines go to backend.log only, without time stamp or tag.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "util/result.h"

namespace galvorue {

inline constexpr const char* kPresenceHost = "127.0.0.1";
inline constexpr int kPresencePort = 39417;
inline constexpr const char* kPresenceHealthPath = "/galvorue-desktop/health";
inline constexpr const char* kPresencePingPath = "/galvorue-desktop/ping.gif";

// {"ok":true,"product":"galvorue-desktop","version":"<version>"}
std::string presence_health_body(std::string_view version);
// The 43 bytes of a 1x1 transparent GIF89a.
std::string_view presence_ping_gif();

// The port is open to every local account, so no client may hold more than its share:
// a request that is not whole by its deadline is cut off, a connection past the cap makes
// room by cutting off the oldest unfinished one, and each connection's buffer is fixed.
struct PresenceLimits {
  // From a connection's start, or the end of its previous reply, to the end of the next one.
  std::chrono::milliseconds request_deadline{5000};
  size_t max_connections = 256;
  // A request's line and headers must fit here; a larger one is answered with an error.
  size_t connection_memory_bytes = 16 * 1024;
};

class LocalPresenceServer {
 public:
  explicit LocalPresenceServer(std::string version, PresenceLimits limits = {});
  ~LocalPresenceServer();
  LocalPresenceServer(const LocalPresenceServer&) = delete;
  LocalPresenceServer& operator=(const LocalPresenceServer&) = delete;

  // One attempt to bind 127.0.0.1:<port> and listen on it. Logs the failure line, which
  // names the step ("bind" or "listen"), and fails, or logs the listening line. Port 0 picks a free port
  // (tests); port() then tells which.
  Status bind(int port);
  int port() const { return port_; }
  // Serves until stop(); logs "... server ended: {e}" when serving ends with an error.
  void serve();
  // True once serve() accepts connections.
  bool is_running() const;
  // Ends serve() from another thread; after it, serve() returns at once.
  void stop();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
  int port_ = 0;
};

// The task body started once by the setup step: binds 127.0.0.1:39417 and serves for the
// life of the process. Returns when binding fails or serving ends.
void run_local_presence_server(std::string version);

}  // namespace galvorue
