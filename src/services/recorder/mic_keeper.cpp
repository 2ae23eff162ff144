#include "services/recorder/mic_keeper.h"

#include "foundation/backend_log.h"
#include "util/backoff.h"
#include "util/console.h"

namespace galvorue {

MicKeeper::MicKeeper(Build build, Events events) : build_(std::move(build)), events_(std::move(events)) {}

Result<std::unique_ptr<MicKeeper>> MicKeeper::start(Build build, Events events) {
  std::unique_ptr<MicKeeper> keeper(new MicKeeper(std::move(build), std::move(events)));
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
  if (events_.lost) events_.lost(error);
}

void MicKeeper::keep() {
  std::unique_lock lock(mutex_);
  while (true) {
    changed_.wait(lock, [&] { return lost_ || stopping_; });
    if (stopping_) return;
    std::unique_ptr<InputStream> fresh = rebuild(lock);
    if (stopping_) return;
    if (!fresh) {
      append_backend_log(log_line("ERROR", "Microphone reconnect failed: no stream after repeated attempts"));
      return;
    }
    stream_ = std::move(fresh);
    lock.unlock();
    console().out("[GalvoRue] Microphone stream rebuilt; recording goes on");
    append_backend_log(log_line("INFO", "Microphone stream rebuilt after a failure"));
    if (events_.back) events_.back();
    lock.lock();
  }
}

// Lock held on entry and on return; let go while the sound server is waited for. The failed
// stream is dropped first: it holds the dead connection. A new loss counts from here.
std::unique_ptr<InputStream> MicKeeper::rebuild(std::unique_lock<std::mutex>& lock) {
  std::unique_ptr<InputStream> failed = std::move(stream_);
  lock.unlock();
  failed.reset();  // none of its callbacks runs after this
  lock.lock();
  lost_ = false;
  Backoff backoff = capture_reconnect_backoff();
  while (auto wait = backoff.next()) {
    if (changed_.wait_for(lock, *wait, [&] { return stopping_; })) return nullptr;
    lock.unlock();
    auto built = build_(error_callback());
    lock.lock();
    if (built) return std::move(*built);
  }
  return nullptr;
}

}  // namespace galvorue
