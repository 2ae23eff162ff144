/*
 * Implements the recording-engine doubles declared alongside. FakeAudioHost hands out
 * FakeInputStream objects that each share a Live entry with the host: push() and fail() reach only
 * the entries whose stream was started, and a stream's destructor removes its entry, so a dropped
 * stream gets nothing more. FakeLoopbackBackend plays a shared LoopbackScript packet by packet,
 * CapturingFrameSink notes everything in a shared SinkRecord, and the recorder starter runs a
 * thread that drains the control channel. Tests change this shared state from other threads, so it
 * is read and written under the host's, script's or record's mutex.
 */
#include "support/recorder_fakes.h"

#include <unistd.h>

#include <thread>

namespace galvorue::testing::recorder {

// Owns one shared Live entry in the host; start() marking it started is the only switch push() and
// fail() look at. It holds the host by reference, so the host must outlive it.
class FakeInputStream final : public InputStream {
 public:
  FakeInputStream(FakeAudioHost& host, std::shared_ptr<FakeAudioHost::Live> live)
      : host_(host), live_(live) {}
  // Erasing under the host's lock means a push() on another thread either finishes first or no
  // longer sees this stream.
  ~FakeInputStream() override {
    std::lock_guard<std::mutex> lk(host_.m_);
    std::erase(host_.live_, live_);
  }
  Status start() override {
    std::lock_guard<std::mutex> lk(host_.m_);
    // A failed start leaves the entry unstarted, so running_streams() does not count it.
    if (host_.start_error) return Err(*host_.start_error);
    live_->started = true;
    return Ok();
  }

 private:
  FakeAudioHost& host_;
  std::shared_ptr<FakeAudioHost::Live> live_;
};

// The name serves as key and display name: device("Mic") gives key "Mic", one channel of f32 at
// 48000 by default.
FakeDevice device(std::string name, SampleFormat format, uint32_t rate, uint16_t channels) {
  return FakeDevice{name, name, InputConfig{channels, rate, format}, std::nullopt};
}

// Counted before the hook runs, so a test that holds the hook can already see that the question
// arrived.
void FakeAudioHost::note_device_query() {
  ++device_queries_;
  if (on_device_query) on_device_query();
}

std::vector<InputDevice> FakeAudioHost::listed() const {
  std::vector<InputDevice> out;
  for (const auto& d : devices) out.push_back(InputDevice{d.key, d.name});
  return out;
}

// Nullopt both when no default key is set and when that key names no device in the list.
std::optional<InputDevice> FakeAudioHost::default_device() const {
  if (!default_key) return std::nullopt;
  for (const auto& d : devices)
    if (d.key == *default_key) return InputDevice{d.key, d.name};
  return std::nullopt;
}

Result<std::vector<InputDevice>> FakeAudioHost::input_devices() {
  note_device_query();
  if (list_fails) return Err("listing failed");
  return listed();
}

std::optional<InputDevice> FakeAudioHost::default_input_device() {
  note_device_query();
  return default_device();
}

InputDeviceSnapshot FakeAudioHost::input_snapshot() {
  note_device_query();
  // The default device is answered even when listing fails, so the two parts of a snapshot fail
  // independently.
  if (list_fails) return {Err("listing failed"), default_device()};
  return {listed(), default_device()};
}

// Neither counted as a device query nor locked; an unknown key fails with "no such device".
Result<InputConfig> FakeAudioHost::default_input_config(const InputDevice& device) {
  for (const auto& d : devices) {
    if (d.key != device.key) continue;
    if (d.config_error) return Err(*d.config_error);
    return d.config;
  }
  return Err("no such device");
}

// The config is ignored. A build_error fails before anything is noted; otherwise the device key is
// noted in build order even if the stream never starts.
Result<std::unique_ptr<InputStream>> FakeAudioHost::build_input_stream(const InputDevice& device,
                                                                       const InputConfig&,
                                                                       InputDataCallback on_data,
                                                                       InputErrorCallback on_error) {
  std::lock_guard<std::mutex> lk(m_);
  if (build_error) return Err(*build_error);
  auto live = std::make_shared<Live>(Live{std::move(on_data), std::move(on_error), false});
  live_.push_back(live);
  built_on_.push_back(device.key);
  return std::unique_ptr<InputStream>(new FakeInputStream(*this, live));
}

// Callbacks run with m_ held, so a callback must not call push, fail, running_streams,
// streams_built_on or destroy a stream.
void FakeAudioHost::push(const void* data, size_t sample_count) {
  std::lock_guard<std::mutex> lk(m_);
  for (auto& live : live_)
    if (live->started) live->on_data(data, sample_count);
}

void FakeAudioHost::fail(const std::string& error) {
  std::lock_guard<std::mutex> lk(m_);
  for (auto& live : live_)
    if (live->started) live->on_error(error);
}

// Counts started streams only, not every built one.
size_t FakeAudioHost::running_streams() const {
  std::lock_guard<std::mutex> lk(m_);
  size_t n = 0;
  for (const auto& live : live_) n += live->started ? 1 : 0;
  return n;
}

std::vector<std::string> FakeAudioHost::streams_built_on() const {
  std::lock_guard<std::mutex> lk(m_);
  return built_on_;
}

namespace {

class FakeLoopbackBackend final : public LoopbackBackend {
 public:
  explicit FakeLoopbackBackend(std::shared_ptr<LoopbackScript> s) : s_(std::move(s)) {}
  // Also set here, so a test sees stopped whether the engine called stop() or only dropped the
  // backend.
  ~FakeLoopbackBackend() override { s_->stopped = true; }
  // Counted before waiting, so a test can see the attempt while hold_open blocks it until
  // release_open().
  Result<std::string> open_default_output() override {
    ++s_->opened;
    std::unique_lock<std::mutex> lk(s_->m);
    s_->open_released.wait(lk, [&] { return !s_->hold_open; });
    if (s_->open_error) return Err(*s_->open_error);
    return std::string("fake-sink");
  }
  Result<MixFormatDesc> mix_format() override {
    std::lock_guard<std::mutex> lk(s_->m);
    return s_->format;
  }
  Status initialize_loopback(const MixFormatDesc&) override { return Ok(); }
  Status start() override { return Ok(); }
  // The timeout is ignored: queued packets mean signalled, an ended stream means failed, otherwise
  // a 2 ms sleep then a timeout, so a polling loop does not spin.
  LoopbackWait wait(std::chrono::milliseconds) override {
    {
      std::lock_guard<std::mutex> lk(s_->m);
      if (!s_->packets.empty()) return LoopbackWait::kSignalled;
      if (s_->stream_end) return LoopbackWait::kFailed;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    return LoopbackWait::kTimeout;
  }
  // The size is in frames: 960 floats at 2 channels give 480. An empty queue with no end gives 0,
  // meaning nothing yet.
  Result<uint32_t> next_packet_size() override {
    std::lock_guard<std::mutex> lk(s_->m);
    if (s_->packets.empty() && s_->stream_end) return Err(*s_->stream_end);
    if (s_->packets.empty()) return 0u;
    return static_cast<uint32_t>(s_->packets.front().size() / s_->format.channels);
  }
  // Must follow a non-zero next_packet_size, as it takes the queue's front. The packet moves into
  // current_ so its data pointer stays valid until the next call; a buffer_error leaves the queue
  // untouched.
  Result<LoopbackPacket> get_buffer() override {
    std::lock_guard<std::mutex> lk(s_->m);
    if (s_->buffer_error) return Err("GetBuffer failed", *s_->buffer_error);
    current_ = std::move(s_->packets.front());
    s_->packets.pop_front();
    return LoopbackPacket{current_.data(), static_cast<uint32_t>(current_.size() / s_->format.channels), 0};
  }
  Status release_buffer(uint32_t) override { return Ok(); }
  void stop() override { s_->stopped = true; }

 private:
  std::shared_ptr<LoopbackScript> s_;
  std::vector<float> current_;
};

}  // namespace

CapturingFrameSink::CapturingFrameSink(std::shared_ptr<SinkRecord> record, int fd)
    : r_(std::move(record)), fd_(fd) {}

// A sink destroyed without finish() is flagged; the file the opener handed over is closed here.
CapturingFrameSink::~CapturingFrameSink() {
  std::lock_guard<std::mutex> lk(r_->m);
  if (!r_->finished) r_->dropped_unfinished = true;
  if (fd_ >= 0) ::close(fd_);
}

// The frame is noted before write_error is checked, so a failed write still appears in frames.
Status CapturingFrameSink::write_frame(std::span<const float> samples) {
  std::lock_guard<std::mutex> lk(r_->m);
  auto at = r_->clock ? std::chrono::duration_cast<std::chrono::milliseconds>(r_->clock->elapsed())
                      : std::chrono::milliseconds(0);
  r_->frames.push_back({{samples.begin(), samples.end()}, at});
  if (r_->write_error) return Err(*r_->write_error);
  return Ok();
}

Status CapturingFrameSink::finish() {
  std::lock_guard<std::mutex> lk(r_->m);
  r_->finished = true;
  // finished is set even when finish fails, so a failed finish is not reported as dropped.
  if (r_->finish_error) return Err(*r_->finish_error);
  return Ok();
}

// Each call makes a new backend over the same script, so a reopened capture continues from the
// packets the previous one left.
LoopbackBackendFactory fake_loopback(std::shared_ptr<LoopbackScript> script) {
  return [script] { return std::make_unique<FakeLoopbackBackend>(script); };
}

// The recipient is noted even when opening fails; on failure the opener closes the file itself, as
// no sink will own it.
OutputOpener capturing_output(std::shared_ptr<SinkRecord> record) {
  return [record](int fd, const std::string& recipient) -> Result<std::unique_ptr<FrameSink>> {
    {
      std::lock_guard<std::mutex> lk(record->m);
      record->recipient = recipient;
      if (record->open_error) {
        ::close(fd);
        return Err(*record->open_error);
      }
    }
    (void)!::write(fd, "header", 6);
    return std::unique_ptr<FrameSink>(new CapturingFrameSink(record, fd));
  };
}

// A spawn_error fails before anything is noted; otherwise the device, gain and system-audio flag
// are appended in call order, one entry each per start.
std::function<Result<JoinHandle>(RecorderThreadArgs, const RecorderDeps&)> fake_recorder_starter(
    std::shared_ptr<FakeRecorders> recorders) {
  return [recorders](RecorderThreadArgs args, const RecorderDeps&) -> Result<JoinHandle> {
    {
      std::lock_guard<std::mutex> lk(recorders->m);
      if (recorders->spawn_error) return Err(*recorders->spawn_error);
      recorders->device_names.push_back(args.device_name);
      recorders->gains.push_back(args.gain);
      recorders->system_audio.push_back(args.record_system_audio);
    }
    auto shared = std::make_shared<RecorderThreadArgs>(std::move(args));
    // The arguments, control channel included, are dropped before a thread that does nothing is
    // returned.
    if (recorders->end_at_once) {
      shared.reset();
      return try_spawn_thread("", [] {});
    }
    return try_spawn_thread("", [shared, recorders] {
      // Ends at kStop, which is itself recorded, or when recv() gives nothing.
      while (auto msg = shared->control_rx.recv()) {
        std::lock_guard<std::mutex> lk(recorders->m);
        recorders->received.push_back(*msg);
        if (*msg == RecorderControl::kStop) break;
      }
    });
  };
}

bool eventually(const std::function<bool()>& pred, std::chrono::milliseconds limit) {
  auto end = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < end) {
    if (pred()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  // Checked once more after the limit, so a condition that became true during the last sleep still
  // counts; a limit of 0 is one check.
  return pred();
}

}  // namespace galvorue::testing::recorder
