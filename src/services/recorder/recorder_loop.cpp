#include "services/recorder/recorder_loop.h"

#include <deque>
#include <optional>

#include "services/mixer/mixer.h"
#include "services/mixer/resampler.h"
#include "util/console.h"

namespace galvorue {
namespace {

// Every waiting chunk into its queue. A chunk worth more than one resampler call is
// resampled to its end, so no input waits in the resampler while the queue runs dry.
void drain_source(ChunkChannel::Receiver& rx, std::deque<AudioChunk>& arrived, Resampler& resampler,
                  SampleQueue& queue) {
  rx.drain_into(arrived);
  for (AudioChunk& chunk : arrived) {
    std::vector<float> out = resampler.process(chunk);
    queue.append(out);
    while (out.size() == kMaxResamplerOutput) {
      out = resampler.process(AudioChunk{{}, chunk.sample_rate, 1});
      queue.append(out);
    }
  }
}

class RecorderLoop {
 public:
  RecorderLoop(RecorderLoopIo io, RecorderLoopSettings settings)
      : io_(std::move(io)),
        settings_(settings),
        mic_resampler_(settings.mic_rate),
        loop_resampler_(kOutputRate) {}

  void run() {
    if (io_.stats) io_.stats->reset();
    next_tick_ = io_.clock.monotonic();
    while (true) {
      if (take_control_message()) continue;
      drain_source(io_.mic, arrived_, mic_resampler_, mic_queue_);
      drain_source(io_.loopback, arrived_, loop_resampler_, loop_queue_);
      auto now = io_.clock.monotonic();
      if (now < next_tick_) {
        io_.clock.sleep_for(next_tick_ - now);
        continue;
      }
      if (io_.stats) io_.stats->record_tick(now - next_tick_);
      next_tick_ += kTickInterval;
      if (deadline_ && io_.clock.monotonic() >= *deadline_) return;
      if (paused_) {
        clear_queues();
        continue;
      }
      write_one_frame();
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
          clear_queues();
          paused_ = true;
          break;
        case RecorderControl::kResume:
          paused_ = false;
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

  void clear_queues() {
    mic_queue_.clear();
    loop_queue_.clear();
  }

  void write_one_frame() {
    if (io_.stats) count_padding();
    mix_frame(mic_queue_, loop_queue_, settings_.gain, frame_);
    if (auto written = io_.sink.write_frame(frame_); !written)
      console().err("[GalvoRue] Opus write failed: " + written.error());
  }

  // A source counts as short only once it has delivered: a loopback that never started, or
  // a recording without system audio, pads every frame by design; so does the system audio
  // in the tail after a stop, which the loopback leaves as soon as it sees its stop flag.
  void count_padding() {
    mic_started_ = mic_started_ || mic_queue_.size() > 0;
    loop_started_ = loop_started_ || loop_queue_.size() > 0;
    const bool loop_running = loop_started_ && !deadline_;
    io_.stats->record_frame(mic_started_ && mic_queue_.size() < kFrameSamples,
                            loop_running && loop_queue_.size() < kFrameSamples);
  }

  RecorderLoopIo io_;
  RecorderLoopSettings settings_;
  Resampler mic_resampler_;
  Resampler loop_resampler_;
  SampleQueue mic_queue_{"Microphone", kQueueCapacity};
  SampleQueue loop_queue_{"System", kQueueCapacity};
  Frame frame_{};
  std::deque<AudioChunk> arrived_;  // reused by every drain
  bool paused_ = false;
  bool mic_started_ = false;
  bool loop_started_ = false;
  std::optional<Clock::Monotonic> deadline_;
  Clock::Monotonic next_tick_;
};

}  // namespace

void run_recorder_loop(RecorderLoopIo io, RecorderLoopSettings settings) {
  RecorderLoop(std::move(io), settings).run();
}

}  // namespace galvorue
