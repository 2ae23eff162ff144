// The recorder's 20 ms clock: resample both sources, mix one frame per tick, stop 250 ms
// after being told to.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "services/mixer/audio_chunk.h"
#include "services/recorder/frame_sink.h"
#include "services/recorder/tick_stats.h"
#include "util/clock.h"
#include "util/threads.h"

namespace galvorue {

enum class RecorderControl : uint8_t { kStop = 0, kPause = 1, kResume = 2 };
using ControlChannel = Channel<RecorderControl>;

inline constexpr std::chrono::milliseconds kTickInterval{20};
inline constexpr std::chrono::milliseconds kStopTail{250};
// How long past its time a tick may wait for a started source that is short of a frame.
inline constexpr std::chrono::milliseconds kShortSourceWait{8};
// Each source starts with this much silence ahead of its first audio: as long as the longest
// fragment the capture asks the server for (the system audio's 40 ms). The mix then runs two
// frames behind the capture, and a fragment that comes up to its own length late, as the
// server's do now and then on a quiet machine, still finds its queue whole.
inline constexpr size_t kSourceSlackSamples = 2 * 960;
// Each source's queue holds at most this much 48 kHz audio.
inline constexpr size_t kQueueCapacity = 3 * 48000;

struct RecorderLoopIo {
  ControlChannel::Receiver& control;
  ChunkChannel::Receiver& mic;
  ChunkChannel::Receiver& loopback;
  FrameSink& sink;
  const Clock& clock;
  std::function<void()> stop_loopback;  // sets the loopback's stop flag
  TickStats* stats = nullptr;           // reset at the start, then counted into; none: not counted
  // Waits until `until` on `clock` for the next chunk of a source that is short of a frame at
  // its tick. None: waits on the channel itself. Tests put the chunk's arrival here.
  std::function<std::optional<AudioChunk>(ChunkChannel::Receiver&, Clock::Monotonic until)> wait_for_chunk;
};

struct RecorderLoopSettings {
  uint32_t mic_rate = 48000;  // the device's default rate
  float gain = 1.0f;
};

// How a loop ended: stopped, or at the first frame the sink refused, with its text; nothing
// after it could be saved.
struct RecorderLoopEnd {
  std::optional<std::string> write_failure;
  std::chrono::milliseconds recorded{0};  // the audio handed to the sink, the refused frame included
};

// Runs until the first due tick at or after the stop deadline, then writes out the audio the
// sources still hold; or until a frame cannot be written (the loopback is then told to
// stop). A control channel closed without a Stop counts as a Stop. A pause keeps what the
// sources hold and drops what arrives until the resume.
RecorderLoopEnd run_recorder_loop(RecorderLoopIo io, RecorderLoopSettings settings);

}  // namespace galvorue
