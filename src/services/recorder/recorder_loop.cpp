#include "services/recorder/recorder_loop.h"

#include <deque>
#include <optional>

#include "services/mixer/mixer.h"
#include "services/mixer/resampler.h"
#include "util/console.h"

namespace galvorue {
namespace {

// One source's way from its channel to its 48 kHz queue.
struct Source {
  Source(ChunkChannel::Receiver& channel, uint32_t rate, const char* name)
      : rx(channel), resampler(rate), queue(name, kQueueCapacity) {}

  // A chunk worth more than one resampler call is resampled to its end, so no input waits
  // in the resampler while the queue runs dry.
  void take(const AudioChunk& chunk) {
    std::vector<float> out = resampler.process(chunk);
    keep(out);
    while (out.size() == kMaxResamplerOutput) {
      out = resampler.process(AudioChunk{{}, chunk.sample_rate, 1});
      keep(out);
    }
    may_wait = true;
  }

  // Every waiting chunk into the queue; `arrived` is scratch space reused by every drain.
  void drain(std::deque<AudioChunk>& arrived) {
    rx.drain_into(arrived);
    for (const AudioChunk& chunk : arrived) take(chunk);
  }

  bool short_of_a_frame() const { return queue.size() < kFrameSamples; }

  // The server hands out audio in fragments whose arrival wobbles around the ticks; a
  // fragment's length of silence ahead of the first one absorbs a fragment that late. It is
  // given once: a pause keeps the queue, so the audio after a resume follows the audio
  // before the pause, as far behind the capture as before.
  void keep(const std::vector<float>& samples) {
    if (paused) return;  // resampled all the same, so the audio after a resume joins on smoothly
    if (!has_slack) {
      queue.append(std::vector<float>(kSourceSlackSamples, 0.0f));
      has_slack = true;
    }
    queue.append(samples);
  }

  ChunkChannel::Receiver& rx;
  Resampler resampler;
  SampleQueue queue;
  bool started = false;  // has delivered since the recording began
  bool may_wait = true;  // off once a wait for it went unanswered, on again when it delivers
  bool has_slack = false;
  bool paused = false;  // what arrives is dropped
};

class RecorderLoop {
 public:
  RecorderLoop(RecorderLoopIo io, RecorderLoopSettings settings)
      : io_(std::move(io)),
        settings_(settings),
        mic_(io_.mic, settings.mic_rate, "Microphone"),
        loop_(io_.loopback, kOutputRate, "System") {}

  RecorderLoopEnd run() {
    if (io_.stats) io_.stats->reset();
    next_tick_ = io_.clock.monotonic();
    while (true) {
      if (take_control_message()) continue;
      mic_.drain(arrived_);
      loop_.drain(arrived_);
      auto now = io_.clock.monotonic();
      if (now < next_tick_) {
        io_.clock.sleep_for(next_tick_ - now);
        continue;
      }
      const auto lateness = now - next_tick_;
      if (io_.stats) io_.stats->record_tick(lateness);
      next_tick_ += kTickInterval;
      if (deadline_ && io_.clock.monotonic() >= *deadline_) {
        write_out_queued();
        return end_;
      }
      if (mic_.paused) continue;  // the sources are paused together
      if (!write_one_frame(lateness)) {
        if (io_.stop_loopback) io_.stop_loopback();
        return end_;
      }
    }
  }

 private:
  // True when a message was handled; the pass then starts over.
  bool take_control_message() {
    if (auto msg = io_.control.try_recv()) {
      switch (*msg) {
        case RecorderControl::kStop:
          begin_stop();
          break;
        case RecorderControl::kPause:
          set_paused(true);
          break;
        case RecorderControl::kResume:
          set_paused(false);
          break;
      }
      return true;
    }
    // Nobody can send a Stop any more: end as if one had come.
    if (!deadline_ && io_.control.is_disconnected()) {
      begin_stop();
      return true;
    }
    return false;
  }

  void begin_stop() {
    if (io_.stop_loopback) io_.stop_loopback();
    deadline_ = io_.clock.monotonic() + kStopTail;
  }

  // What is queued at a pause was captured while recording; it stays for the frames after
  // the resume. From the next drain on, what arrives is dropped until the resume is taken.
  void set_paused(bool paused) { mic_.paused = loop_.paused = paused; }

  // The queues run two frames behind the capture, and a pause keeps what they held: at the
  // end that audio is written out too, the last frame padded with zeros.
  void write_out_queued() {
    while (mic_.queue.size() > 0 || loop_.queue.size() > 0)
      if (!write_frame()) return;
  }

  // False once the sink refused a frame.
  bool write_one_frame(Clock::Monotonic::duration lateness) {
    mic_.started = mic_.started || mic_.queue.size() > 0;
    loop_.started = loop_.started || loop_.queue.size() > 0;
    if (lateness < kShortSourceWait) wait_for_short_sources(kShortSourceWait - lateness);
    if (io_.stats) count_padding();
    return write_frame();
  }

  bool write_frame() {
    mix_frame(mic_.queue, loop_.queue, settings_.gain, frame_);
    end_.recorded += kTickInterval;
    auto written = io_.sink.write_frame(frame_);
    if (written) return true;
    console().err("[GalvoRue] Opus write failed: " + written.error());
    end_.write_failure = written.error();
    return false;
  }

  // A started source short of a frame at its tick, its slack spent, usually has a chunk on
  // its way: the server's fragments come at a multiple of the clock's period, so once a
  // fragment came a whole frame late the queue is short again. Waiting briefly for it keeps
  // the frame whole (the tick's time and the mix stay as they are). A source that sends
  // nothing within the wait is not waited for again until it delivers (a loopback that
  // ended, a stalled server); nor is the system audio after a stop, which the loopback
  // leaves at once. The wait ends kShortSourceWait after the tick's time, so a tick being
  // caught up after a stall does not wait at all.
  void wait_for_short_sources(Clock::Monotonic::duration budget) {
    const auto until = io_.clock.monotonic() + budget;
    wait_for(mic_, until);
    if (!deadline_) wait_for(loop_, until);
  }

  void wait_for(Source& source, Clock::Monotonic until) {
    if (!source.started || !source.may_wait) return;
    while (source.short_of_a_frame()) {
      std::optional<AudioChunk> chunk = next_chunk(source, until);
      if (!chunk) {
        source.may_wait = false;
        return;
      }
      source.take(*chunk);
      source.drain(arrived_);
    }
  }

  std::optional<AudioChunk> next_chunk(Source& source, Clock::Monotonic until) {
    if (io_.wait_for_chunk) return io_.wait_for_chunk(source.rx, until);
    auto left = until - io_.clock.monotonic();
    if (left <= left.zero()) return std::nullopt;
    return source.rx.recv_timeout(left);
  }

  // A source counts as short only once it has delivered: a loopback that never started, or
  // a recording without system audio, pads every frame by design; so does the system audio
  // in the tail after a stop.
  void count_padding() {
    io_.stats->record_frame(mic_.started && mic_.short_of_a_frame(),
                            loop_.started && !deadline_ && loop_.short_of_a_frame());
  }

  RecorderLoopIo io_;
  RecorderLoopSettings settings_;
  Source mic_;
  Source loop_;
  Frame frame_{};
  std::deque<AudioChunk> arrived_;  // reused by every drain
  std::optional<Clock::Monotonic> deadline_;
  Clock::Monotonic next_tick_;
  RecorderLoopEnd end_;
};

}  // namespace

RecorderLoopEnd run_recorder_loop(RecorderLoopIo io, RecorderLoopSettings settings) {
  return RecorderLoop(std::move(io), settings).run();
}

}  // namespace galvorue
