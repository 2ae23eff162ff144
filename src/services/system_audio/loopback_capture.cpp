#include "services/system_audio/loopback_capture.h"

#include <thread>

#include "foundation/backend_log.h"
#include "util/console.h"

namespace galvorue {
namespace {

// Sends every pending packet; the stop flag is not looked at while packets are pending.
Status drain_packets(LoopbackBackend& backend, const LoopbackFormat& format,
                     const ChunkChannel::Sender& chunks) {
  while (true) {
    auto size = backend.next_packet_size();
    if (!size) return std::unexpected(size.error());
    if (*size == 0) return Ok();
    auto packet = backend.get_buffer();
    if (!packet) return std::unexpected(packet.error());
    AudioChunk chunk{packet_to_mono(packet->data, packet->frames, packet->flags, format), format.sample_rate,
                     1};
    (void)chunks.send(std::move(chunk));  // fails only once the recorder is gone and wants no more
    if (auto released = backend.release_buffer(packet->frames); !released) return released;
  }
}

// A failed wait is a stream that ended (the sound server went away, the device was removed):
// what it delivered before is sent on, and the capture fails with the reason the stream
// gives at its next packet.
Status end_of_stream(LoopbackBackend& backend, const LoopbackFormat& format,
                     const ChunkChannel::Sender& chunks) {
  if (auto st = drain_packets(backend, format, chunks); !st) return st;
  return Err("Wait failed", "the system audio stream ended");
}

Status run_capture(LoopbackBackend& backend, const ChunkChannel::Sender& chunks,
                   const std::atomic<bool>& stop, const ReadyChannel::Sender& ready, bool& started,
                   const std::function<void()>& on_running) {
  auto device_id = backend.open_default_output();
  if (!device_id) return std::unexpected(device_id.error());
  auto mix = backend.mix_format();
  if (!mix) return std::unexpected(mix.error());
  LoopbackFormat format = parse_mix_format(*mix);
  console().err(format_line(format));
  if (auto st = backend.initialize_loopback(*mix); !st) return st;
  if (auto st = backend.start(); !st) return st;
  // A recorder that stopped waiting has reported the time-out itself.
  (void)ready.send(LoopbackReady{*device_id, "multimedia", format.sample_rate});
  started = true;
  if (on_running) on_running();

  while (!stop.load()) {
    auto waited = backend.wait(kLoopbackWaitTimeout);
    if (waited == LoopbackWait::kTimeout) continue;
    if (waited == LoopbackWait::kFailed) return end_of_stream(backend, format, chunks);
    if (auto st = drain_packets(backend, format, chunks); !st) return st;
  }
  return Ok();
}

}  // namespace

Status capture_system_loopback(LoopbackBackend& backend, const ChunkChannel::Sender& chunks,
                               const std::atomic<bool>& stop, const ReadyChannel::Sender& ready,
                               const std::function<void()>& on_running) {
  bool started = false;
  Status result = run_capture(backend, chunks, stop, ready, started, on_running);
  backend.stop();
  if (!result) {
    // Nobody reads `ready` after the start: a failure during the recording, which then goes
    // on with the microphone alone, would go unseen without its log line.
    if (started) append_backend_log(log_line("ERROR", "System audio capture stopped: " + result.error()));
    (void)ready.send(std::unexpected(result.error()));  // the recorder reads it while starting only
  }
  return result;
}

namespace {

// Sleeps up to `wait`, in short steps so that a stop is seen; false when stopped.
bool wait_unless_stopped(std::chrono::milliseconds wait, const std::atomic<bool>& stop) {
  const auto until = std::chrono::steady_clock::now() + wait;
  while (!stop.load()) {
    const auto now = std::chrono::steady_clock::now();
    if (now >= until) return true;
    std::this_thread::sleep_for(
        std::min<std::chrono::steady_clock::duration>(until - now, kLoopbackWaitTimeout));
  }
  return false;
}

// After a capture that ran and failed: new backends at the recovery's pace until one runs
// again (and, should it fail in turn, from a new loss) or the recording stops. Nobody reads
// `ready` any more.
void reconnect_after_failure(const LoopbackBackendFactory& make_backend, const ChunkChannel::Sender& chunks,
                             const std::atomic<bool>& stop, const CaptureRecovery& recovery) {
  auto [ready, unread] = ReadyChannel::make();
  CaptureAbsence absence(recovery);
  while (wait_unless_stopped(absence.next_wait(), stop)) {
    std::unique_ptr<LoopbackBackend> backend = make_backend();
    if (!backend) return;
    bool ran = false;
    Status result = capture_system_loopback(*backend, chunks, stop, ready, [&] {
      ran = true;
      tell_back("System audio", recovery);
    });
    if (result) return;  // it ran until stopped
    // Each failed attempt's text goes unread; it must not pile up while the server stays away.
    while (unread.try_recv()) {
    }
    if (ran)
      absence = CaptureAbsence(recovery);  // a new failure, logged: a new loss
    else if (absence.due_to_tell())
      tell_long_away("System audio", recovery, absence);
  }
}

}  // namespace

void loopback_thread_main(const LoopbackBackendFactory& make_backend, ChunkChannel::Sender chunks,
                          std::shared_ptr<std::atomic<bool>> stop, ReadyChannel::Sender ready,
                          const CaptureRecovery& recovery) {
  std::unique_ptr<LoopbackBackend> backend = make_backend();
  if (!backend) {
    // A recorder that stopped waiting has reported the time-out itself.
    (void)ready.send(std::unexpected(std::string("no system audio loopback on this platform")));
    return;
  }
  // Its failures went to `ready` or, once capturing, to the log.
  bool ran = false;
  Status result = capture_system_loopback(*backend, chunks, *stop, ready, [&] { ran = true; });
  backend.reset();
  if (!result && ran) reconnect_after_failure(make_backend, chunks, *stop, recovery);
}

}  // namespace galvorue
