// The presence probe: a tiny HTTP server on 127.0.0.1 that lets a page in the user's
// browser tell that the desktop application is running.
//
// Two GET routes (a JSON health reply naming the product and version, and a 1x1
// transparent GIF), any origin allowed, Private Network Access preflights accepted.
// Its three status lines go to backend.log only, without time stamp or tag.
#pragma once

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

class LocalPresenceServer {
 public:
  explicit LocalPresenceServer(std::string version);
  ~LocalPresenceServer();
  LocalPresenceServer(const LocalPresenceServer&) = delete;
  LocalPresenceServer& operator=(const LocalPresenceServer&) = delete;

  // One attempt to bind 127.0.0.1:<port>. Logs the bind-failure line and fails, or logs
  // the listening line. Port 0 picks a free port (tests); port() then tells which.
  Status bind(int port);
  int port() const { return port_; }
  // Serves until stop(); logs "... server ended: {e}" when serving ends with an error.
  void serve();
  // True once serve() accepts connections.
  bool is_running() const;
  // Ends serve() from another thread (a call before serve() runs has no effect).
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
