#include "util/tasks.h"

#include "util/threads.h"

namespace galvorue {

void ThreadTaskRunner::spawn(std::function<void()> task) {
  // Dropping the handle detaches the thread.
  spawn_thread("galvorue-task", std::move(task));
}

TaskRunner& default_task_runner() {
  static ThreadTaskRunner runner;
  return runner;
}

}  // namespace galvorue
