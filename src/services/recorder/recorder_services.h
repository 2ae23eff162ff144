// What the recording engine runs on: the audio host, the system-audio loopback, the
// clock, the output and the recorder thread. The process uses one set; tests swap in fakes.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string_view>

#include "services/recorder/recorder_thread.h"
#include "util/threads.h"

namespace galvorue {

// Starts a thread that runs the body.
using ThreadStarter = std::function<Result<JoinHandle>(std::function<void()>)>;

// The finisher of a stopped recording, on a thread named after it.
Result<JoinHandle> start_finisher_thread(std::function<void()> body);

struct RecorderServices {
  std::shared_ptr<AudioHost> host;
  LoopbackBackendFactory loopback;
  const Clock* clock = nullptr;
  OutputOpener open_output;
  // Whether the trimmed key is a usable recipient; the error is the parser's reason.
  std::function<Status(std::string_view recipient)> check_recipient;
  std::chrono::milliseconds loopback_start_timeout{3000};
  // Starts the recorder thread; tests replace it to watch the control side alone.
  std::function<Result<JoinHandle>(RecorderThreadArgs, const RecorderDeps&)> start_recorder;
  // Starts the finisher of a stopped recording; tests make it fail.
  ThreadStarter start_finisher = start_finisher_thread;
  // The latest recording's clock punctuality and padded frames, for tests and the benchmark.
  // A start within the previous recording's last 250 ms mixes the two's figures.
  std::shared_ptr<TickStats> tick_stats;
  // How a source the sound server dropped is tried again; tests shorten it.
  ReconnectPacing reconnect;

  RecorderDeps deps() const {
    return RecorderDeps{host, loopback, clock, open_output, loopback_start_timeout, tick_stats, reconnect};
  }
};

// The sound server's host and loopback, the system clock, the encrypted Ogg Opus output.
RecorderServices production_recorder_services();

// The set in use; the production set until replaced.
RecorderServices& recorder_services();

// Replaces the set in use for its lifetime.
class ScopedRecorderServices {
 public:
  explicit ScopedRecorderServices(RecorderServices replacement);
  ~ScopedRecorderServices();
  ScopedRecorderServices(const ScopedRecorderServices&) = delete;
  ScopedRecorderServices& operator=(const ScopedRecorderServices&) = delete;

 private:
  RecorderServices previous_;
};

// A recorder thread of its own, running recorder_thread.
Result<JoinHandle> spawn_recorder_thread(RecorderThreadArgs args, const RecorderDeps& deps);

}  // namespace galvorue
