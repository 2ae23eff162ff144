// A capture source (the microphone, the computer's audio) that the sound server dropped
// during a recording: how often it is tried again, and when its absence is worth telling.
// It is tried for as long as the recording runs, since a sound server may come back at any
// time; after a while the clinician is told that the recording holds silence in its place.
#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <string_view>

#include "util/clock.h"

namespace galvorue {

struct ReconnectPacing {
  std::chrono::milliseconds first{250};
  std::chrono::milliseconds longest{2000};
  // A sound server that restarts is back within seconds; one still away after this is not
  // coming back by itself, and the clinician has to act.
  std::chrono::milliseconds tell_after{30000};
};

// How a source is brought back and whom it tells, on the thread that brings it back.
struct CaptureRecovery {
  ReconnectPacing pacing;
  const Clock* clock = nullptr;  // the loss's time and length; none: the system clock
  // Once per loss, when it has lasted `tell_after`: the local "HH:MM" of the loss.
  std::function<void(const std::string& since)> long_away;
  // Once per loss, when a new stream runs.
  std::function<void()> back;
};

// One loss, from the moment it is made: the waits before each new attempt (doubling from the
// first to the longest, then the longest without end) and whether it is now due to be told.
class CaptureAbsence {
 public:
  explicit CaptureAbsence(const CaptureRecovery& recovery);
  std::chrono::milliseconds next_wait();
  // True once: at the first call after the loss has lasted `tell_after`.
  bool due_to_tell();
  const std::string& since() const { return since_; }

 private:
  const Clock* clock_;
  ReconnectPacing pacing_;
  std::chrono::milliseconds next_;
  Clock::Monotonic lost_at_;
  std::string since_;
  bool told_ = false;
};

// "30 s", "1.5 s", "200 ms": a pacing figure for a log line.
std::string pacing_text(std::chrono::milliseconds d);

// What a source ("Microphone", "System audio") tells of its loss: the ERROR line once it
// has lasted `tell_after`, and the INFO line once a new stream runs, each followed by the
// recovery's own word.
void tell_long_away(std::string_view source, const CaptureRecovery& recovery, const CaptureAbsence& absence);
void tell_back(std::string_view source, const CaptureRecovery& recovery);

}  // namespace galvorue
