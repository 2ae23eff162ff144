#include "util/tasks.h"

#include "util/threads.h"

namespace galvorue {

void ThreadTaskRunner::spawn(std::function<void()> task) { spawn_named("tasks", std::move(task)); }

void ThreadTaskRunner::spawn_named(std::string name, std::function<void()> task) {
  // A task owns what it uses and ends by itself; nobody joins it.
  spawn_thread(std::move(name), std::move(task)).detach();
}

TaskRunner& default_task_runner() {
  static ThreadTaskRunner runner;
  return runner;
}

}  // namespace galvorue
