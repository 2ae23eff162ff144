// Capture of what the computer plays, on a thread of its own, as mono chunks at the
// output device's mix rate. The capture is written against a small loopback interface
// (mix format, shared loopback stream, packets with a silent flag, a bounded wait) so
// that each platform supplies only that interface.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "services/audio_host/capture_absence.h"
#include "services/mixer/audio_chunk.h"
#include "services/system_audio/loopback_format.h"
#include "util/result.h"
#include "util/threads.h"

namespace galvorue {

struct LoopbackReady {
  std::string device_id;
  std::string role;  // "multimedia"
  uint32_t sample_rate = 0;
};

// The first message of the capture thread: ready, or the text of the failed step.
using LoopbackReadyMessage = Result<LoopbackReady>;
using ReadyChannel = Channel<LoopbackReadyMessage>;

struct LoopbackPacket {
  const void* data = nullptr;  // null: the packet is silence
  uint32_t frames = 0;
  uint32_t flags = 0;  // kBufferFlagSilent
};

enum class LoopbackWait { kSignalled, kTimeout, kFailed };

// The platform's loopback of the default output device. Every failure text is
// "<step> failed: <detail>". Used by one thread only.
class LoopbackBackend {
 public:
  virtual ~LoopbackBackend() = default;  // releases everything it holds
  // Opens the default output device and gives its id.
  virtual Result<std::string> open_default_output() = 0;
  virtual Result<MixFormatDesc> mix_format() = 0;
  // A shared-mode loopback stream in the mix format, not yet started.
  virtual Status initialize_loopback(const MixFormatDesc& format) = 0;
  virtual Status start() = 0;
  // Waits at most `timeout` for packets.
  virtual LoopbackWait wait(std::chrono::milliseconds timeout) = 0;
  virtual Result<uint32_t> next_packet_size() = 0;
  virtual Result<LoopbackPacket> get_buffer() = 0;
  virtual Status release_buffer(uint32_t frames) = 0;
  virtual void stop() = 0;
};

using LoopbackBackendFactory = std::function<std::unique_ptr<LoopbackBackend>()>;

// How long one wait may last: the stop flag is looked at between waits, so the
// recorder's join stays short even while the output plays nothing.
inline constexpr std::chrono::milliseconds kLoopbackWaitTimeout{50};

// The whole capture; its failure has been sent on the ready channel already. `on_running` is
// called once the stream runs, right after the ready message.
Status capture_system_loopback(LoopbackBackend& backend, const ChunkChannel::Sender& chunks,
                               const std::atomic<bool>& stop, const ReadyChannel::Sender& ready,
                               const std::function<void()>& on_running = nullptr);

// The capture thread's entry. A capture that fails after it ran (the sound server went away)
// is tried again with a new backend, at the recovery's pace, until stopped; its long absence
// and its return are told through the recovery.
void loopback_thread_main(const LoopbackBackendFactory& make_backend, ChunkChannel::Sender chunks,
                          std::shared_ptr<std::atomic<bool>> stop, ReadyChannel::Sender ready,
                          const CaptureRecovery& recovery = {});

}  // namespace galvorue
