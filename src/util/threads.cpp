#include "util/threads.h"

#include <pthread.h>

#include <system_error>

#include "util/panic.h"

namespace galvorue {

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
    JoinHandle handle(std::move(t), completed);
    handle.set_finished_flag(finished);
    return handle;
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
