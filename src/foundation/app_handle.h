// The ports through which the core reaches the desktop shell. The shell implements
// them on GTK/WebKit; tests use fakes. Nothing here touches GTK.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "util/json.h"
#include "util/result.h"
#include "util/tasks.h"

namespace galvorue {

// One window of the shell, by label. Every call is made on the main thread.
class WindowPort {
 public:
  virtual ~WindowPort() = default;
  virtual std::string label() const = 0;
  virtual Status show() = 0;
  virtual Status hide() = 0;
  virtual Status unminimize() = 0;
  virtual Status set_focus() = 0;
  virtual Status set_size(double width, double height) = 0;
  virtual Status set_min_size(std::optional<std::pair<double, double>> size) = 0;
  virtual Status set_resizable(bool resizable) = 0;
  virtual Status center() = 0;
  virtual bool is_visible() const = 0;
};

struct Rgba32Icon {
  uint32_t width = 0;
  uint32_t height = 0;
  std::vector<uint8_t> rgba;
};

class AppHandle {
 public:
  virtual ~AppHandle() = default;
  // Sends an event to the page. Thread-safe and never blocks: it is queued for the
  // main thread, in order with command replies. Failures are ignored.
  virtual void emit(std::string_view event, const Json& payload) = 0;
  // The window with this label, or nullptr. Main thread only.
  virtual WindowPort* window(std::string_view label) = 0;
  // Opens a URL in the default browser (never through a shell).
  virtual Status open_url(const std::string& url) = 0;
  // Ends the event loop; the process then exits with the code.
  virtual void request_exit(int code) = 0;
  // Runs a function on the main thread, after everything queued before it.
  virtual void post_to_main(std::function<void()> fn) = 0;
  virtual TaskRunner& tasks() = 0;
  virtual std::string version() const = 0;
  virtual std::optional<Rgba32Icon> default_window_icon() const = 0;
};

}  // namespace galvorue
