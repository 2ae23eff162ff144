#include "util/threads.h"

#include <pthread.h>

#include <cstdio>
#include <system_error>

#include "util/panic.h"

namespace galvorue {

void JoinHandle::drop() noexcept {
  if (!thread_.joinable()) return;
  std::fprintf(stderr, "[GalvoRue] Thread %s dropped without a join; it runs on detached\n", name_.c_str());
  thread_.detach();
}

Result<JoinHandle> try_spawn_thread(std::string name, std::function<void()> body) {
  auto completed = std::make_shared<std::atomic<bool>>(false);
  auto finished = std::make_shared<std::atomic<bool>>(false);
  try {
    std::thread t([name, body = std::move(body), completed, finished]() {
      // Linux thread names are at most 15 bytes.
      pthread_setname_np(pthread_self(), name.substr(0, 15).c_str());
      bool ok = run_guarded(body);
      completed->store(ok);
      finished->store(true);
    });
    return JoinHandle(std::move(name), std::move(t), completed, finished);
  } catch (const std::system_error& e) {
    return Err("failed to spawn thread", e.what());
  }
}

JoinHandle spawn_thread(std::string name, std::function<void()> body) {
  auto handle = try_spawn_thread(std::move(name), std::move(body));
  if (!handle) panic("failed to spawn thread");
  return std::move(*handle);
}

}  // namespace galvorue
