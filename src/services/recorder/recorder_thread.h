// One recording's thread: builds the capture chain (system audio, input device, output
// file, microphone), runs the 20 ms clock until stopped, then closes everything.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "services/audio_host/audio_host.h"
#include "services/audio_host/capture_absence.h"
#include "services/mixer/audio_chunk.h"
#include "services/recorder/capture_notices.h"
#include "services/recorder/frame_sink.h"
#include "services/recorder/level_meter.h"
#include "services/recorder/recorder_loop.h"
#include "services/recorder/recordings_in_flight.h"
#include "services/system_audio/loopback_capture.h"
#include "util/cell.h"
#include "util/clock.h"
#include "util/owned_fd.h"

namespace galvorue {

// How a recorder ended, for whoever joins it.
struct RecorderOutcome {
  bool setup_failed = false;                // nothing was recorded
  std::optional<std::string> finish_error;  // the file may be incomplete
};

struct RecorderThreadArgs {
  ChunkChannel::Sender loopback_tx;
  ChunkChannel::Receiver loopback_rx;
  ChunkChannel::Sender mic_tx;
  ChunkChannel::Receiver mic_rx;
  ControlChannel::Receiver control_rx;
  std::string recipient;  // untrimmed, as stored
  std::filesystem::path path;
  OwnedFd file;  // the recording file, created exclusively by the start
  std::optional<std::string> device_name;
  Cell<std::string> current_device;
  std::shared_ptr<LevelMeter> level_meter;
  float gain = 1.0f;
  bool record_system_audio = true;
  Cell<RecorderOutcome> outcome;
  // Called once, on this thread, when the set-up fails: the reason without the line's prefix.
  std::function<void(const std::string& reason)> on_setup_failure;
  RecordingsInFlight::Token in_flight;
  // Called once, on this thread, when a frame cannot be written: the sink's text and the
  // audio handed to it until then. The file is finished after it returns.
  std::function<void(const std::string& cause, std::chrono::milliseconds recorded)> on_write_failure;
  // Told when a source's stream fails, stays away for a while, and runs again; from the
  // capture, keeper and loopback threads. None: nobody is told.
  std::shared_ptr<CaptureNotices> notices;
};

struct RecorderDeps {
  std::shared_ptr<AudioHost> host;
  LoopbackBackendFactory loopback;
  const Clock* clock = nullptr;
  OutputOpener open_output;
  std::chrono::milliseconds loopback_start_timeout{3000};
  std::shared_ptr<TickStats> tick_stats;  // the recording's clock figures; none: not counted
  ReconnectPacing reconnect;              // how a source the sound server dropped is tried again
};

void recorder_thread(RecorderThreadArgs args, const RecorderDeps& deps);

}  // namespace galvorue
