// The one way other threads reach GTK and WebKit: a FIFO run on the main loop, so
// events and command replies reach the page in the order they were posted.
#pragma once

#include <functional>

namespace galvorue {

class MainThread {
 public:
  // Thread-safe; fn runs on the main loop after everything posted before it.
  static void post(std::function<void()> fn);
};

}  // namespace galvorue
