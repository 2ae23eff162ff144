// The sound server's bounds for tests that record from a private daemon. A sanitised build on
// a busy machine can starve the daemon for seconds, which a healthy desktop never does: with
// the process's bounds the set-up would give up, and the test would fail on the machine's load.
#pragma once

#include <chrono>

#include "services/audio_host/pulse/pulse_session.h"
#include "services/recorder/recorder_services.h"

namespace galvorue::testing::pulse {

inline constexpr PulseTimeouts kPatientTimeouts{std::chrono::seconds(30), std::chrono::seconds(30)};

// The recorder services in use, waiting as long for the system audio's first data as its
// set-up may take.
inline RecorderServices patient_recorder_services() {
  RecorderServices services = recorder_services();
  services.loopback_start_timeout = 2 * (kPatientTimeouts.query + kPatientTimeouts.capture_setup);
  return services;
}

// Both, for a test's lifetime. A test that checks a bound sets its own inside.
struct PatientSoundServer {
  ScopedPulseTimeouts timeouts{kPatientTimeouts};
  ScopedRecorderServices services{patient_recorder_services()};
};

}  // namespace galvorue::testing::pulse
