// Whether the desktop's tray host has taken the tray's item, and what the tray does while it
// has not. The indicator library asks the host once, when the host's name appears; a request
// that is lost is never repeated (the library can see the name before its own bus lookup has
// returned and then drops the request; a host can refuse or not answer in time). So while a
// host is on the bus and the item is not taken, the host is asked again after a growing wait,
// and once the item has been missing for a while the program says so.
#pragma once

#include <chrono>
#include <optional>

#include "util/clock.h"

namespace galvorue {

class TrayRegistration {
 public:
  struct Timing {
    // The first wait before the host is asked again; it doubles up to the longest and
    // starts again from the first once the item is taken.
    std::chrono::milliseconds first_retry{5000};
    std::chrono::milliseconds longest_retry{60000};
    // How long the item may be missing before an ERROR line says so.
    std::chrono::milliseconds report_after{30000};
  };

  struct Due {
    bool ask_again = false;
    // When to check again; none while the item is taken.
    std::optional<std::chrono::milliseconds> check_again_in;
  };

  explicit TrayRegistration(const Clock& clock, Timing timing);
  explicit TrayRegistration(const Clock& clock) : TrayRegistration(clock, Timing{}) {}

  // The host was asked to take the item (by the library when the item was built, or again).
  void asked();
  // The library's word: a host took the item, or the item lost its host.
  void taken(bool is_taken);
  // Whether a host (the StatusNotifierWatcher's name) is on the session bus.
  void host_present(bool present);
  // What is due now. Writes the ERROR line once per absence; when told to ask again, the
  // caller asks, calls asked() and checks again.
  Due check();

 private:
  using Time = Clock::Monotonic;

  void report_absence();

  const Clock& clock_;
  Timing timing_;
  bool taken_ = false;
  bool host_ = false;
  bool reported_ = false;
  Time missing_since_;
  std::optional<Time> ask_at_;
  std::chrono::milliseconds next_wait_;
};

}  // namespace galvorue
