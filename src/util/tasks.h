// The asynchronous runtime: asynchronous commands, uploads and the presence server run as tasks.
#pragma once

#include <functional>
#include <string>

namespace galvorue {

class TaskRunner {
 public:
  virtual ~TaskRunner() = default;
  // Runs the task to its end without the caller waiting. A task that panics ends alone.
  virtual void spawn(std::function<void()> task) = 0;
  // The same, on a thread that carries the name (at most 15 bytes show).
  virtual void spawn_named(std::string name, std::function<void()> task) {
    (void)name;
    spawn(std::move(task));
  }
};

// A detached thread per task, each behind a catch boundary. At this program's scale
// (a few calls a second) that is simpler and fairer than a pool: a long accept loop or
// an upload's back-off sleep never starves another task.
class ThreadTaskRunner final : public TaskRunner {
 public:
  void spawn(std::function<void()> task) override;
  void spawn_named(std::string name, std::function<void()> task) override;
};

TaskRunner& default_task_runner();

}  // namespace galvorue
