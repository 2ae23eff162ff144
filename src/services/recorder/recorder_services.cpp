/*
 * Builds the production set of recorder services and keeps one process-wide set, created on the
 * first call to recorder_services(), that every caller reads and that ScopedRecorderServices swaps
 * out and later restores. spawn_recorder_thread adapts recorder_thread to the shape of
 * RecorderServices::start_recorder.
 */
#include "services/recorder/recorder_services.h"

#include "services/audio_host/pulse/pulse_audio_host.h"
#include "services/recorder/encrypted_frame_sink.h"
#include "services/system_audio/pulse/pulse_loopback_backend.h"

namespace galvorue {

Result<JoinHandle> spawn_recorder_thread(RecorderThreadArgs args, const RecorderDeps& deps) {
  // The args sit behind a shared pointer so the lambda copies only the pointer, and the thread
  // moves the arguments out of it once when it runs.
  auto shared = std::make_shared<RecorderThreadArgs>(std::move(args));
  return try_spawn_thread("recorder", [shared, deps] { recorder_thread(std::move(*shared), deps); });
}

Result<JoinHandle> start_finisher_thread(std::function<void()> body) {
  return try_spawn_thread("finisher", std::move(body));
}

RecorderServices production_recorder_services() {
  RecorderServices s;
  s.host = std::make_shared<PulseAudioHost>();
  s.loopback = [] { return make_pulse_loopback_backend(); };
  s.clock = &system_clock();
  s.open_output = open_encrypted_frame_sink;
  s.check_recipient = check_age_recipient;
  s.start_recorder = spawn_recorder_thread;
  s.tick_stats = std::make_shared<TickStats>();
  return s;
}

RecorderServices& recorder_services() {
  static RecorderServices services = production_recorder_services();
  return services;
}

ScopedRecorderServices::ScopedRecorderServices(RecorderServices replacement)
    : previous_(recorder_services()) {
  recorder_services() = std::move(replacement);
}

ScopedRecorderServices::~ScopedRecorderServices() { recorder_services() = std::move(previous_); }

}  // namespace galvorue
