// The banner of a recording whose sources come and go. The page shows one banner at a time
// and each replaces the last, so every report shows a text that covers both sources: which
// one is missing, since when and what to do, and, once none is, that they are back.
#pragma once

#include <functional>
#include <mutex>
#include <string>

namespace galvorue {

enum class CaptureSource { kMicrophone, kComputerAudio };

class CaptureNotices {
 public:
  explicit CaptureNotices(std::function<void(const std::string& text)> show);

  // The microphone's stream failed: told at once.
  void lost(const std::string& error);
  // A source has been away for a while; `since` is the local time of its loss.
  void long_away(CaptureSource source, const std::string& since);
  // A source runs again; told when its loss was.
  void back(CaptureSource source);

 private:
  enum class Absence { kNone, kJustLost, kLongAway };
  struct SourceState {
    Absence absence = Absence::kNone;
    std::string detail;     // the error, or the time since when it is away
    bool returned = false;  // back after a loss that was told, not yet said
  };
  SourceState& state(CaptureSource source);
  std::string text() const;

  std::mutex m_;  // held while showing, so that the last text shown is the last made
  SourceState mic_;
  SourceState computer_;
  std::function<void(const std::string&)> show_;
};

}  // namespace galvorue
