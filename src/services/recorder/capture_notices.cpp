/*
 * Keeps one state for the microphone and one for the computer audio, and rebuilds a single banner
 * covering both after each change. The banner is handed to the show callback while the mutex is
 * held. A microphone loss is recorded with its error, and a long absence with its start time. A
 * return clears the absence and marks the source returned until both sources are back. At that
 * point the return flags are cleared. The text is built from up to three sentences: who is back,
 * the fresh microphone loss, and who is away since when.
 */
#include "services/recorder/capture_notices.h"

#include <utility>
#include <vector>

namespace galvorue {
namespace {

constexpr const char* kWhatToDo = "Check the sound settings, or Finish the recording.";

std::string name_of(CaptureSource source) {
  return source == CaptureSource::kMicrophone ? "the microphone" : "the computer audio";
}

// Works on ASCII only: a first byte outside a–z, such as a UTF-8 lead byte, is left as it is.
std::string capitalised(std::string text) {
  if (!text.empty() && text[0] >= 'a' && text[0] <= 'z') text[0] = static_cast<char>(text[0] - 'a' + 'A');
  return text;
}

// "the microphone since 10:02 or the computer audio since 10:03", one time when both agree.
std::string away_list(const std::vector<std::pair<std::string, std::string>>& away) {
  // Only the two-entry case can merge. A single entry gives "name since time" from the loop, and
  // an empty list gives an empty string.
  if (away.size() == 2 && away[0].second == away[1].second)
    return away[0].first + " or " + away[1].first + " since " + away[0].second;
  std::string list;
  for (const auto& [name, since] : away) list += (list.empty() ? "" : " or ") + name + " since " + since;
  return list;
}

}  // namespace

CaptureNotices::CaptureNotices(std::function<void(const std::string& text)> show) : show_(std::move(show)) {}

CaptureNotices::SourceState& CaptureNotices::state(CaptureSource source) {
  return source == CaptureSource::kMicrophone ? mic_ : computer_;
}

void CaptureNotices::lost(const std::string& error) {
  std::lock_guard lock(m_);
  // Resets the returned flag too, so a return already announced is not repeated next to the new
  // loss.
  mic_ = SourceState{Absence::kJustLost, error, false};
  show_(text());
}

void CaptureNotices::long_away(CaptureSource source, const std::string& since) {
  std::lock_guard lock(m_);
  // Overwrites the whole state, so a just-lost microphone becomes long-away and its error detail
  // is replaced by the time.
  state(source) = SourceState{Absence::kLongAway, since, false};
  show_(text());
}

void CaptureNotices::back(CaptureSource source) {
  std::lock_guard lock(m_);
  SourceState& s = state(source);
  if (s.absence == Absence::kNone) return;  // a loss nobody was told of
  // The returned flag stays true, so each later banner repeats the return until both sources are
  // back.
  s = SourceState{Absence::kNone, "", true};
  show_(text());
  // Cleared only after showing, so the "recording continues" sentence appears once and is left out
  // of later texts.
  if (mic_.absence == Absence::kNone && computer_.absence == Absence::kNone)
    mic_.returned = computer_.returned = false;  // said: all are back
}

std::string CaptureNotices::text() const {
  std::vector<std::string> returned;
  std::vector<std::pair<std::string, std::string>> away;
  for (CaptureSource source : {CaptureSource::kMicrophone, CaptureSource::kComputerAudio}) {
    const SourceState& s = source == CaptureSource::kMicrophone ? mic_ : computer_;
    if (s.returned) returned.push_back(name_of(source));
    if (s.absence == Absence::kLongAway) away.emplace_back(name_of(source), s.detail);
  }
  std::vector<std::string> sentences;
  if (!returned.empty()) {
    // The microphone always comes first because the loop visits it first, e.g. "The microphone and
    // the computer audio are".
    const std::string who = capitalised(returned.size() == 2 ? returned[0] + " and " + returned[1] + " are"
                                                             : returned[0] + " is");
    // With the microphone back and the computer audio still away, this gives just "The microphone
    // is back."
    const bool all_back = mic_.absence == Absence::kNone && computer_.absence == Absence::kNone;
    sentences.push_back(who + (all_back ? " back; the recording continues." : " back."));
  }
  // Only the microphone can be in the just-lost state, because lost() is the only place that sets
  // it.
  if (mic_.absence == Absence::kJustLost)
    sentences.push_back("The microphone stopped delivering sound: " + mic_.detail +
                        ". The recording goes on, with silence until it is back.");
  if (!away.empty())
    sentences.push_back("No sound from " + away_list(away) + "; the recording holds silence in " +
                        (away.size() == 2 ? "their" : "its") + " place. " + kWhatToDo);
  // Each show is preceded by setting a returned, just-lost or long-away state, so at least one
  // sentence is always produced.
  std::string joined;
  for (const auto& sentence : sentences) joined += (joined.empty() ? "" : " ") + sentence;
  return joined;
}

}  // namespace galvorue
