#include "shell/main_thread.h"

#include <glib.h>

#include <deque>
#include <mutex>

#include "util/panic.h"

namespace galvorue {
namespace {

struct Fifo {
  std::mutex mutex;
  std::deque<std::function<void()>> queue;
  bool scheduled = false;
};

// Never destroyed: tasks may still post while the process ends.
Fifo& fifo() {
  static Fifo* instance = new Fifo;
  return *instance;
}

gboolean drain(gpointer) {
  for (;;) {
    std::function<void()> next;
    {
      std::lock_guard<std::mutex> lk(fifo().mutex);
      if (fifo().queue.empty()) {
        fifo().scheduled = false;
        return G_SOURCE_REMOVE;
      }
      next = std::move(fifo().queue.front());
      fifo().queue.pop_front();
    }
    run_guarded_main(next);
  }
}

}  // namespace

void MainThread::post(std::function<void()> fn) {
  bool wake = false;
  {
    std::lock_guard<std::mutex> lk(fifo().mutex);
    fifo().queue.push_back(std::move(fn));
    wake = !fifo().scheduled;
    fifo().scheduled = true;
  }
  // One wake-up drains everything queued, in order; g_idle_add is thread-safe.
  if (wake) g_idle_add(drain, nullptr);
}

}  // namespace galvorue
