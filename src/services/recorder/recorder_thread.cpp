/*
 * Runs one recording on its own thread. It starts the system-audio loopback thread first, then
 * finds the input device, opens the encrypted output on the recording file, starts the microphone
 * keeper, and hands the channels and sink to run_recorder_loop until it returns. A failed set-up
 * stops the loopback, closes sink and file, deletes the file, marks the outcome and calls
 * on_setup_failure. After the loop the microphone goes first, then the loopback is stopped and
 * joined, then the sink is finished, its error stored in the outcome.
 */
#include "services/recorder/recorder_thread.h"

#include <unistd.h>

#include <atomic>
#include <utility>

#include "services/recorder/audio_devices.h"
#include "services/recorder/mic_keeper.h"
#include "services/recorder/mic_stream.h"
#include "util/console.h"
#include "util/text.h"

namespace galvorue {
namespace {

// A loopback thread ends within one bounded wait of its stop flag; this covers a sound
// server that stops answering while the stream is torn down.
constexpr std::chrono::milliseconds kLoopbackJoinLimit{2000};

class LoopbackRun {
 public:
  LoopbackRun(std::shared_ptr<std::atomic<bool>> stop, JoinHandle thread)
      : stop_(std::move(stop)), thread_(std::move(thread)) {}
  LoopbackRun(LoopbackRun&&) = default;
  LoopbackRun& operator=(LoopbackRun&&) = default;
  // Destruction also stops and joins, so a LoopbackRun dropped on any path, an early return
  // included, does not leave its thread running with the flag unset.
  ~LoopbackRun() { stop_and_join(); }

  void signal_stop() {
    // A moved-from run holds a null stop_, which this check skips.
    if (stop_) stop_->store(true);
  }

  void stop_and_join() {
    if (!thread_.joinable()) return;
    signal_stop();
    // Polls every 5 ms up to kLoopbackJoinLimit (2000 ms) instead of joining outright, so a
    // loopback thread stuck in the sound server cannot hang the recorder's shutdown.
    auto limit = std::chrono::steady_clock::now() + kLoopbackJoinLimit;
    while (!thread_.is_finished() && std::chrono::steady_clock::now() < limit)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    if (thread_.is_finished()) {
      thread_.join();
      return;
    }
    // The thread owns all it uses; left to finish on its own, it cannot hold the file.
    console().err("[GalvoRue] System audio loopback did not stop in time");
    thread_.detach();
  }

 private:
  std::shared_ptr<std::atomic<bool>> stop_;
  JoinHandle thread_;
};

// How a source is brought back during this recording, and told to its notices.
CaptureRecovery recovery_of(CaptureSource source, const RecorderThreadArgs& args, const RecorderDeps& deps) {
  // Both callbacks stay null when there is no notices object; each one captures the source, so a
  // notice names whether the microphone or the computer audio changed.
  CaptureRecovery recovery{deps.reconnect, deps.clock, nullptr, nullptr};
  if (auto notices = args.notices) {
    recovery.long_away = [notices, source](const std::string& since) { notices->long_away(source, since); };
    recovery.back = [notices, source] { notices->back(source); };
  }
  return recovery;
}

std::optional<LoopbackRun> start_system_audio(RecorderThreadArgs& args, const RecorderDeps& deps) {
  if (!args.record_system_audio) {
    console().out("[GalvoRue] System loopback skipped (settings); recording microphone only");
    return std::nullopt;
  }
  // The flag is shared by the thread's lambda and the LoopbackRun, so signal_stop reaches the
  // thread with no other link between them.
  auto stop = std::make_shared<std::atomic<bool>>(false);
  auto [ready_tx, ready_rx] = ReadyChannel::make();
  auto thread = try_spawn_thread(
      "loopback", [factory = deps.loopback, chunks = args.loopback_tx, stop, ready = std::move(ready_tx),
                   recovery = recovery_of(CaptureSource::kComputerAudio, args, deps)]() mutable {
        loopback_thread_main(factory, std::move(chunks), stop, std::move(ready), recovery);
      });
  if (!thread) {
    console().err("[GalvoRue] System audio loopback failed: " + thread.error());
    return std::nullopt;
  }
  LoopbackRun run(stop, std::move(*thread));
  // Waits up to loopback_start_timeout (3000 ms by default) for the thread's first report: no
  // value means a timeout, and a report carries either the sample rate or an error.
  auto first = ready_rx.recv_timeout(deps.loopback_start_timeout);
  if (first && first->has_value()) {
    console().out("[GalvoRue] System audio loopback started (" + std::to_string((*first)->sample_rate) +
                  " Hz)");
    return run;
  }
  if (first)
    console().err("[GalvoRue] System audio loopback failed: " + first->error());
  else
    console().err("[GalvoRue] System audio loopback timed out starting");
  // The thread is stopped here and nullopt returned; recorder_thread goes on without a loopback
  // rather than failing the recording.
  run.stop_and_join();
  return std::nullopt;
}

struct CaptureChain {
  std::optional<LoopbackRun> loopback;
  std::unique_ptr<FrameSink> sink;
  std::unique_ptr<MicKeeper> mic;
  uint32_t mic_rate = 0;
};

// Prints the reason with the prefix but returns it bare, so on_setup_failure receives it without
// the prefix.
std::unexpected<std::string> setup_error(std::string reason) {
  console().err("[GalvoRue] " + reason);
  return Err(std::move(reason));
}

// The microphone again after its stream failed: the same device (or the default) in the same
// format, since the recorder's clock resamples from the first one's rate.
Result<std::unique_ptr<InputStream>> rebuild_mic_stream(AudioHost& host,
                                                        const std::optional<std::string>& name,
                                                        const InputConfig& config,
                                                        const ChunkChannel::Sender& mic_tx,
                                                        const std::shared_ptr<LevelMeter>& meter,
                                                        InputErrorCallback on_error) {
  // The device is looked up again by name, and any format change is refused: a 44100 Hz default
  // after a 48000 Hz start fails here instead of feeding the loop samples at a rate it does not
  // resample from.
  auto device = find_input_device(host, name);
  if (!device) return Err("No input device available");
  auto now = host.default_input_config(*device);
  if (!now) return Err("Failed to get default input config", now.error());
  if (now->channels != config.channels || now->sample_rate != config.sample_rate ||
      now->format != config.format)
    return Err("Failed to rebuild mic stream", "the device's format changed");
  return build_mic_stream(host, *device, config, mic_tx, meter, std::move(on_error));
}

Result<std::unique_ptr<MicKeeper>> start_mic(RecorderThreadArgs& args, const RecorderDeps& deps,
                                             const InputDevice& device, const InputConfig& config) {
  auto build = [host = deps.host, device, config, name = args.device_name, tx = args.mic_tx,
                meter = args.level_meter, first = true](InputErrorCallback on_error) mutable {
    // std::exchange flips first, so only the first call builds on the device and config already
    // found; every later call goes through rebuild_mic_stream.
    if (std::exchange(first, false))
      return build_mic_stream(*host, device, config, tx, meter, std::move(on_error));
    return rebuild_mic_stream(*host, name, config, tx, meter, std::move(on_error));
  };
  MicKeeper::Lost lost;
  if (auto notices = args.notices) lost = [notices](const std::string& error) { notices->lost(error); };
  return MicKeeper::start(std::move(build), std::move(lost),
                          recovery_of(CaptureSource::kMicrophone, args, deps));
}

// The set-up after the loopback, which already runs: the input device, the encrypted output and
// the microphone stream. The error is the reason, its line printed.
Status open_device_output_and_mic(RecorderThreadArgs& args, const RecorderDeps& deps, CaptureChain& chain) {
  auto device = find_input_device(*deps.host, args.device_name);
  if (!device) return setup_error("No input device available");
  std::string name = device_name_or_unknown(*device);
  console().out("[GalvoRue] Using input device: " + name);
  args.current_device.set_if_ok(name);
  auto config = deps.host->default_input_config(*device);
  if (!config) return setup_error("Failed to get default input config: " + config.error());

  // Checked before open_output so a missing key fails before the file is handed over; the
  // untrimmed value is tested for blankness, the trimmed one is passed on.
  if (is_blank(args.recipient))
    return setup_error("Missing GALVORUE_BACKEND_AGE_PUBLIC_KEY; cannot encrypt recording");
  auto sink = deps.open_output(args.file.release(), trimmed(args.recipient));
  if (!sink) return setup_error(sink.error());
  chain.sink = std::move(*sink);

  auto mic = start_mic(args, deps, *device, *config);
  if (!mic) return std::unexpected(mic.error());
  chain.mic = std::move(*mic);
  // The rate the loop resamples the microphone from; a rebuilt stream must match it.
  chain.mic_rate = config->sample_rate;
  return Ok();
}

void end_after_failed_setup(RecorderThreadArgs& args, CaptureChain& chain, const std::string& reason) {
  // The loopback is stopped first, then sink and file are closed before unlink, so nothing this
  // thread holds still has the deleted path open.
  if (chain.loopback) chain.loopback->stop_and_join();
  chain.sink.reset();
  args.file.reset();
  // No frame was written: the file holds at most the stream's headers, never audio.
  ::unlink(args.path.c_str());
  // setup_failed is recorded before on_setup_failure runs; if the outcome cannot be locked it is
  // simply not set.
  if (auto o = args.outcome.lock()) (*o)->setup_failed = true;
  if (args.on_setup_failure) args.on_setup_failure(reason);
}

void finish_recording(RecorderThreadArgs& args, CaptureChain& chain) {
  // The microphone stops first so nothing new enters the mic channel, then the loopback, and only
  // then is the sink finished, after the loop that wrote to it has returned.
  chain.mic.reset();
  if (chain.loopback) chain.loopback->stop_and_join();
  Status finished = chain.sink->finish();
  if (!finished)
    if (auto o = args.outcome.lock()) (*o)->finish_error = finished.error();
}

}  // namespace

void recorder_thread(RecorderThreadArgs args, const RecorderDeps& deps) {
  CaptureChain chain;
  chain.loopback = start_system_audio(args, deps);
  if (auto opened = open_device_output_and_mic(args, deps, chain); !opened) {
    end_after_failed_setup(args, chain, opened.error());
    return;
  }
  const char* mode = args.record_system_audio ? "mic + system loopback" : "microphone only";
  console().out(std::string("[GalvoRue] \u25B6 Recording started (Linux \u2014 ") + mode + ")");

  // A raw pointer into chain.loopback, valid because chain outlives run_recorder_loop; the lambda
  // lets the loop ask the loopback to stop without owning it.
  LoopbackRun* loopback = chain.loopback ? &*chain.loopback : nullptr;
  RecorderLoopEnd end = run_recorder_loop(
      RecorderLoopIo{args.control_rx, args.mic_rx, args.loopback_rx, *chain.sink, *deps.clock,
                     [loopback] {
                       if (loopback) loopback->signal_stop();
                     },
                     deps.tick_stats.get()},
      RecorderLoopSettings{chain.mic_rate, args.gain});
  // Runs before finish_recording, so the callback sees the failure while the file is still open.
  if (end.write_failure && args.on_write_failure) args.on_write_failure(*end.write_failure, end.recorded);
  finish_recording(args, chain);
}

}  // namespace galvorue
