// The asynchronous runtime: asynchronous commands, uploads and the presence server run as tasks.
#pragma once

#include <functional>

namespace galvorue {

class TaskRunner {
 public:
  virtual ~TaskRunner() = default;
  // Runs the task to its end without the caller waiting. A task that panics ends alone.
  virtual void spawn(std::function<void()> task) = 0;
};

// A detached thread per task, each behind a catch boundary. At this program's scale
// (a few calls a second) that is simpler and fairer than a pool: a long accept loop or
// an upload's back-off sleep never starves another task.
class ThreadTaskRunner final : public TaskRunner {
 public:
  void spawn(std::function<void()> task) override;
};

TaskRunner& default_task_runner();

}  // namespace galvorue
