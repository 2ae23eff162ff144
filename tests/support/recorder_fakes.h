// Test doubles of the recording engine: an audio host, a loopback backend, a frame sink
// that keeps what it is given, a clock that runs a script while the recorder sleeps, and
// a recorder thread that only listens to its control channel.
#pragma once

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "services/audio_host/audio_host.h"
#include "services/recorder/frame_sink.h"
#include "services/recorder/recorder_services.h"
#include "services/system_audio/loopback_capture.h"
#include "support/fakes.h"
#include "util/clock.h"

namespace galvorue::testing::recorder {

struct FakeDevice {
  std::string key;
  Result<std::string> name;
  InputConfig config{1, 48000, SampleFormat::kF32};
  std::optional<std::string> config_error;
};

class FakeAudioHost final : public AudioHost {
 public:
  Result<std::vector<InputDevice>> input_devices() override;
  std::optional<InputDevice> default_input_device() override;
  InputDeviceSnapshot input_snapshot() override;
  Result<InputConfig> default_input_config(const InputDevice& device) override;
  Result<std::unique_ptr<InputStream>> build_input_stream(const InputDevice& device,
                                                          const InputConfig& config,
                                                          InputDataCallback on_data,
                                                          InputErrorCallback on_error) override;

  // Calls the data callback of every running stream, as the host's capture thread would.
  void push(const void* data, size_t sample_count);
  void push_f32(const std::vector<float>& samples) { push(samples.data(), samples.size()); }
  void fail(const std::string& error);
  size_t running_streams() const;
  std::vector<std::string> streams_built_on() const;
  // Questions about the devices so far; a snapshot is one.
  int device_queries() const { return device_queries_.load(); }

  std::vector<FakeDevice> devices;
  std::optional<std::string> default_key;
  bool list_fails = false;
  std::optional<std::string> build_error;
  std::optional<std::string> start_error;
  // Runs on the asking thread before each question about the devices is answered; a test
  // holds it there to play a sound server that does not answer.
  std::function<void()> on_device_query;

 private:
  friend class FakeInputStream;
  struct Live {
    InputDataCallback on_data;
    InputErrorCallback on_error;
    bool started = false;
  };
  mutable std::mutex m_;
  std::vector<std::shared_ptr<Live>> live_;
  std::vector<std::string> built_on_;
  std::atomic<int> device_queries_{0};

  void note_device_query();
  std::vector<InputDevice> listed() const;
  std::optional<InputDevice> default_device() const;
};

FakeDevice device(std::string name, SampleFormat format = SampleFormat::kF32, uint32_t rate = 48000,
                  uint16_t channels = 1);

// What a fake loopback backend does; shared with the test, which may change it meanwhile.
struct LoopbackScript {
  std::mutex m;
  std::optional<std::string> open_error;
  bool hold_open = false;  // opening waits until release_open()
  std::condition_variable open_released;
  MixFormatDesc format{kWaveFormatIeeeFloat, 2, 48000, 32, {}};
  std::deque<std::vector<float>> packets;  // interleaved float frames
  std::optional<std::string> buffer_error;
  // Once the packets are gone, the stream ends: waits fail and the next packet size gives this.
  std::optional<std::string> stream_end;
  std::atomic<bool> stopped{false};
  std::atomic<int> opened{0};

  void release_open() {
    {
      std::lock_guard<std::mutex> lk(m);
      hold_open = false;
    }
    open_released.notify_all();
  }
};

LoopbackBackendFactory fake_loopback(std::shared_ptr<LoopbackScript> script);

// A frame as the sink was given it, and when: the time on the record's clock, since that
// clock was made (0 without a clock).
struct WrittenFrame {
  std::vector<float> samples;
  std::chrono::milliseconds at{0};
};

// Everything a sink was given.
struct SinkRecord {
  mutable std::mutex m;
  std::vector<WrittenFrame> frames;
  const FakeClock* clock = nullptr;  // times each frame when set
  std::optional<std::string> recipient;
  bool finished = false;
  bool dropped_unfinished = false;
  std::optional<std::string> open_error;    // the opener fails with this text
  std::optional<std::string> write_error;   // every write fails with this text
  std::optional<std::string> finish_error;  // finish fails with this text

  size_t frame_count() const {
    std::lock_guard<std::mutex> lk(m);
    return frames.size();
  }
  // The frames written at or after `t`.
  size_t count_from(std::chrono::milliseconds t) const {
    std::lock_guard<std::mutex> lk(m);
    return std::count_if(frames.begin(), frames.end(), [&](const WrittenFrame& f) { return f.at >= t; });
  }
  void reset() {
    std::lock_guard<std::mutex> lk(m);
    frames.clear();
    recipient.reset();
    finished = dropped_unfinished = false;
    open_error.reset();
    write_error.reset();
    finish_error.reset();
  }
};

// The one double of `FrameSink`: notes each frame in its record and fails as the record
// says. It closes the file it was given, if any.
class CapturingFrameSink final : public FrameSink {
 public:
  explicit CapturingFrameSink(std::shared_ptr<SinkRecord> record, int fd = -1);
  ~CapturingFrameSink() override;
  Status write_frame(std::span<const float> samples) override;
  Status finish() override;

 private:
  std::shared_ptr<SinkRecord> r_;
  int fd_;
};

// Writes a stand-in header into the file so a healthy recording is never empty.
OutputOpener capturing_output(std::shared_ptr<SinkRecord> record);

// A recorder thread that records the control messages it receives and ends at Stop or
// when the channel closes; with end_at_once it ends straight away.
struct FakeRecorders {
  std::mutex m;
  std::vector<RecorderControl> received;
  std::vector<std::optional<std::string>> device_names;
  std::vector<float> gains;
  std::vector<bool> system_audio;
  bool end_at_once = false;
  std::optional<std::string> spawn_error;

  std::vector<RecorderControl> messages() {
    std::lock_guard<std::mutex> lk(m);
    return received;
  }
};

std::function<Result<JoinHandle>(RecorderThreadArgs, const RecorderDeps&)> fake_recorder_starter(
    std::shared_ptr<FakeRecorders> recorders);

// Waits (really) until pred holds or the limit passes.
bool eventually(const std::function<bool()>& pred, std::chrono::milliseconds limit = std::chrono::seconds(5));

}  // namespace galvorue::testing::recorder
