// One running copy per user: a later launch hands its arguments to the running one.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "util/result.h"

namespace galvorue {

struct LaunchRequest {
  std::vector<std::string> args;  // the program path first
  std::string cwd;
};

// The largest message a later launch may send, line break included.
inline constexpr size_t kMaxLaunchMessageBytes = 1 << 20;

// One line of JSON: {"args":[…],"cwd":"…"} and a line break. Text that is not valid
// UTF-8 is made valid first.
std::string encode_launch_request(const LaunchRequest& request);
// The line without its line break; an error for anything but exactly that shape.
Result<LaunchRequest> decode_launch_request(std::string_view line);

enum class InstanceRole { kPrimary, kForwarded };

class SingleInstance {
 public:
  virtual ~SingleInstance() = default;
  // Becomes the primary, or hands `own` to the running primary and answers kForwarded
  // once the primary has taken it.
  virtual Result<InstanceRole> claim_or_forward(const LaunchRequest& own) = 0;
  // The primary starts taking later launches; each reaches `on_launch` on the main loop.
  virtual void serve(std::function<void(LaunchRequest)> on_launch) = 0;
};

// The primary holds a lock file and listens on a Unix socket beside it, both in `dir`
// (a private folder of this user). Defined by the shell.
std::unique_ptr<SingleInstance> make_unix_single_instance(std::filesystem::path dir);

}  // namespace galvorue
