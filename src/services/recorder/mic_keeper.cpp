#include "services/recorder/mic_keeper.h"

#include "util/console.h"

namespace galvorue {

MicKeeper::MicKeeper(Build build, Lost lost, CaptureRecovery recovery)
    : build_(std::move(build)), lost_event_(std::move(lost)), recovery_(std::move(recovery)) {}

Result<std::unique_ptr<MicKeeper>> MicKeeper::start(Build build, Lost lost, CaptureRecovery recovery) {
  std::unique_ptr<MicKeeper> keeper(new MicKeeper(std::move(build), std::move(lost), std::move(recovery)));
  auto stream = keeper->build_(keeper->error_callback());
  if (!stream) return std::unexpected(stream.error());
  keeper->stream_ = std::move(*stream);
  auto thread = try_spawn_thread("mic-keeper", [k = keeper.get()] { k->keep(); });
  // Without its keeper the microphone still records; it is only not brought back.
  if (!thread)
    console().err("[GalvoRue] The microphone cannot be reconnected in this recording: " + thread.error());
  else
    keeper->thread_ = std::move(*thread);
  return keeper;
}

MicKeeper::~MicKeeper() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  changed_.notify_all();
  if (thread_.joinable()) (void)thread_.join();  // its body ran behind a catch boundary
  stream_.reset();
}

InputErrorCallback MicKeeper::error_callback() {
  return [this](const std::string& error) { on_error(error); };
}

void MicKeeper::on_error(const std::string& error) {
  {
    std::lock_guard lock(mutex_);
    if (lost_ || stopping_) return;
    lost_ = true;
  }
  changed_.notify_all();
  if (lost_event_) lost_event_(error);
}

void MicKeeper::keep() {
  std::unique_lock lock(mutex_);
  while (true) {
    changed_.wait(lock, [&] { return lost_ || stopping_; });
    if (stopping_) return;
    std::unique_ptr<InputStream> fresh = rebuild(lock);
    if (!fresh || stopping_) {
      lock.unlock();  // a stream built as the keeper stops is dropped unlocked: its callbacks lock
      return;
    }
    stream_ = std::move(fresh);
    lock.unlock();
    tell_back();
    lock.lock();
  }
}

// Lock held on entry and on return; let go while the sound server is waited for. The failed
// stream is dropped first: it holds the dead connection. A new loss counts from here. Tried
// until a stream runs or the keeper stops (none then); a stop wakes the wait at once.
std::unique_ptr<InputStream> MicKeeper::rebuild(std::unique_lock<std::mutex>& lock) {
  std::unique_ptr<InputStream> failed = std::move(stream_);
  lock.unlock();
  failed.reset();  // none of its callbacks runs after this
  lock.lock();
  lost_ = false;
  CaptureAbsence absence(recovery_);
  while (true) {
    if (changed_.wait_for(lock, absence.next_wait(), [&] { return stopping_; })) return nullptr;
    lock.unlock();
    auto built = build_(error_callback());
    if (!built && absence.due_to_tell()) tell_long_away("Microphone", recovery_, absence);
    lock.lock();
    if (built) return std::move(*built);
  }
}

void MicKeeper::tell_back() {
  console().out("[GalvoRue] Microphone stream rebuilt; recording goes on");
  galvorue::tell_back("Microphone", recovery_);
}

}  // namespace galvorue
