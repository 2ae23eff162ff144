// The microphone for a whole recording. When its stream fails (the sound server went away),
// the stream is built again on a thread of its own, at the reconnect pace, for as long as the
// recording runs, so the rest of the session is recorded; the recorder's clock pads the gap
// with silence. A long absence and the return are told once each.
#pragma once

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "services/audio_host/audio_host.h"
#include "services/audio_host/capture_absence.h"
#include "util/threads.h"

namespace galvorue {

class MicKeeper {
 public:
  // Builds a running stream that reports its errors to the callback; the error is the text of
  // the failure, its line printed.
  using Build = std::function<Result<std::unique_ptr<InputStream>>(InputErrorCallback on_error)>;
  // Once per loss, on the capture thread.
  using Lost = std::function<void(const std::string& error)>;

  // The first stream is built here: its failure is the recording's set-up failure. The
  // recovery's reports run on the keeper's thread.
  static Result<std::unique_ptr<MicKeeper>> start(Build build, Lost lost, CaptureRecovery recovery);
  // Ends the keeper's thread (an attempt under way finishes first), then the stream.
  ~MicKeeper();
  MicKeeper(const MicKeeper&) = delete;
  MicKeeper& operator=(const MicKeeper&) = delete;

 private:
  MicKeeper(Build build, Lost lost, CaptureRecovery recovery);
  InputErrorCallback error_callback();
  void on_error(const std::string& error);
  void keep();
  std::unique_ptr<InputStream> rebuild(std::unique_lock<std::mutex>& lock);
  void tell_back();

  Build build_;
  Lost lost_event_;
  CaptureRecovery recovery_;
  std::mutex mutex_;
  std::condition_variable changed_;
  bool lost_ = false;
  bool stopping_ = false;
  std::unique_ptr<InputStream> stream_;
  JoinHandle thread_;
};

}  // namespace galvorue
