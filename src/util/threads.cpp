#include "util/threads.h"

#include <cstdio>

#include "util/os_error.h"
#include "util/panic.h"

namespace galvorue {
namespace {

// What the new thread takes over: its name (already cut to the 15 bytes Linux keeps), its
// body and where it tells how it ended.
struct ThreadStart {
  std::string short_name;
  std::function<void()> body;
  std::shared_ptr<JoinHandle::End> end;
};

void* thread_entry(void* arg) noexcept {
  std::unique_ptr<ThreadStart> start(static_cast<ThreadStart*>(arg));
  pthread_setname_np(pthread_self(), start->short_name.c_str());
  bool ok = run_guarded(start->body);
  start->end->completed.store(ok);
  start->end->finished.store(true);
  return nullptr;
}

// The stack the options ask for; an error names what the system refused.
Status set_stack_size(pthread_attr_t& attr, const ThreadOptions& options) {
  if (!options.stack_bytes) return Ok();
  if (int rc = pthread_attr_setstacksize(&attr, *options.stack_bytes); rc != 0)
    return Err("a stack of " + std::to_string(*options.stack_bytes) + " bytes", os_error_text(rc));
  return Ok();
}

// Starts the thread, which takes over `start`, with the attributes the options ask for.
Status create_thread(pthread_t& thread, const ThreadOptions& options, ThreadStart* start) {
  pthread_attr_t attr;
  if (int rc = pthread_attr_init(&attr); rc != 0) return Err(os_error_text(rc));
  auto configured = set_stack_size(attr, options);
  int rc = configured ? pthread_create(&thread, &attr, thread_entry, start) : 0;
  pthread_attr_destroy(&attr);
  if (!configured) return configured;
  if (rc != 0) return Err(os_error_text(rc));
  return Ok();
}

}  // namespace

void JoinHandle::detach() {
  if (!joinable_) return;
  pthread_detach(thread_);
  joinable_ = false;
}

bool JoinHandle::join() {
  if (!joinable_) return false;
  pthread_join(thread_, nullptr);
  joinable_ = false;
  return end_ && end_->completed.load();
}

void JoinHandle::drop() noexcept {
  if (!joinable_) return;
  std::fprintf(stderr, "[GalvoRue] Thread %s dropped without a join; it runs on detached\n", name_.c_str());
  detach();
}

Result<JoinHandle> try_spawn_thread(std::string name, std::function<void()> body, ThreadOptions options) {
  auto end = std::make_shared<JoinHandle::End>();
  auto start = std::make_unique<ThreadStart>(ThreadStart{name.substr(0, 15), std::move(body), end});
  pthread_t thread{};
  if (auto created = create_thread(thread, options, start.get()); !created)
    return Err("failed to spawn thread " + name, created.error());
  start.release();  // the thread owns it now
  return JoinHandle(std::move(name), thread, std::move(end));
}

JoinHandle spawn_thread(std::string name, std::function<void()> body, ThreadOptions options) {
  auto handle = try_spawn_thread(std::move(name), std::move(body), options);
  if (!handle) panic(handle.error());
  return std::move(*handle);
}

}  // namespace galvorue
