/*
 * Tracks whether the tray item is taken, using a monotonic clock and a doubling retry wait.
 * taken() and host_present() update the state, and asked() schedules the next ask. check() reports
 * the absence once after report_after and tells the caller whether to ask again and how long to
 * wait before the next check.
 */
#include "foundation/tray_registration.h"

#include <algorithm>
#include <string>

#include "foundation/backend_log.h"
#include "foundation/failure_report.h"
#include "util/console.h"

namespace galvorue {
namespace {

using std::chrono::ceil;
using std::chrono::milliseconds;
using std::chrono::seconds;

std::string whole_seconds(Clock::Monotonic::duration d) {
  return std::to_string(std::chrono::duration_cast<seconds>(d).count()) + " s";
}

}  // namespace

TrayRegistration::TrayRegistration(const Clock& clock, Timing timing)
    : clock_(clock), timing_(timing), missing_since_(clock.monotonic()), next_wait_(timing.first_retry) {}

void TrayRegistration::asked() {
  ask_at_ = clock_.monotonic() + next_wait_;
  // With the default timing the waits run 5 s, 10 s, 20 s, 40 s, then 60 s from there on.
  next_wait_ = std::min(next_wait_ * 2, timing_.longest_retry);
}

void TrayRegistration::taken(bool is_taken) {
  // A repeated report of the same state changes nothing, so missing_since_ is not reset.
  if (is_taken == taken_) return;
  taken_ = is_taken;
  const auto now = clock_.monotonic();
  if (taken_) {
    // The recovery line is written only when the absence had been reported.
    if (reported_) {
      const std::string text =
          "Tray icon taken by the tray host after " + whole_seconds(now - missing_since_);
      console().out("[GalvoRue] " + text);
      append_backend_log(log_line("INFO", text));
    }
    reported_ = false;
    ask_at_.reset();
    next_wait_ = timing_.first_retry;
    return;
  }
  // The library asks a host that comes back by itself: as good as an ask of ours.
  missing_since_ = now;
  asked();
}

void TrayRegistration::host_present(bool present) {
  host_ = present;
  if (!present || taken_) return;
  // A host that has just appeared is asked by the library itself.
  const auto earliest = clock_.monotonic() + timing_.first_retry;
  // Keeps a pending ask that is later, but moves an earlier one to first_retry from now.
  ask_at_ = std::max(ask_at_.value_or(earliest), earliest);
}

void TrayRegistration::report_absence() {
  // The limit rather than the time measured: a late timer does not change the line.
  const std::string after = whole_seconds(timing_.report_after);
  if (host_)
    report_failure("Tray icon not shown after " + after + ": the tray host has not taken it; trying again");
  else
    report_failure("Tray icon not shown after " + after +
                   ": no tray host (org.kde.StatusNotifierWatcher) on the session bus");
  reported_ = true;
}

TrayRegistration::Due TrayRegistration::check() {
  if (taken_) return {};
  const auto now = clock_.monotonic();
  const auto report_at = missing_since_ + timing_.report_after;
  if (!reported_ && now >= report_at) report_absence();

  Due due;
  due.ask_again = host_ && ask_at_ && now >= *ask_at_;
  std::optional<Time> next;
  if (!reported_) next = report_at;
  // Waits until the nearer of the report time and the pending ask. With the item missing for 10 s,
  // report_after at 30 s and an ask due in 5 s, this gives 5000 ms.
  if (host_ && ask_at_ && !due.ask_again) next = next ? std::min(*next, *ask_at_) : *ask_at_;
  if (next) due.check_again_in = ceil<milliseconds>(*next - now);
  return due;
}

}  // namespace galvorue
