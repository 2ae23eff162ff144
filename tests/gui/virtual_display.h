// An Xvfb server of the test process's own, on a display number Xvfb picks itself.
#pragma once

#include <sys/types.h>

#include <string>

namespace galvorue::testing {

class VirtualDisplay {
 public:
  VirtualDisplay() = default;
  ~VirtualDisplay() { stop(); }
  // Starts Xvfb and waits until it accepts clients; false when it cannot start.
  bool start();
  void stop();
  const std::string& name() const { return name_; }

 private:
  pid_t pid_ = -1;
  std::string name_;
};

}  // namespace galvorue::testing
