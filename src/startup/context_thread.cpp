#include "startup/context_thread.h"

#include <pthread.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "util/console.h"
#include "util/panic.h"

namespace galvorue {
namespace {

struct ContextJob {
  const std::function<void()>* build;
  bool completed = false;
};

void* context_entry(void* arg) {
  auto* job = static_cast<ContextJob*>(arg);
  pthread_setname_np(pthread_self(), "context");
  job->completed = run_guarded(*job->build);
  return nullptr;
}

}  // namespace

void build_on_context_thread(const std::function<void()>& build) {
  ContextJob job{&build};
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, kContextThreadStackBytes);
  pthread_t thread;
  int rc = pthread_create(&thread, &attr, context_entry, &job);
  pthread_attr_destroy(&attr);
  if (rc != 0) panic(std::string("unable to create thread with 8MiB stack: ") + std::strerror(rc));
  pthread_join(thread, nullptr);
  if (!job.completed) {
    console().err(kContextPanicLine);
    std::fflush(stdout);
    std::fflush(stderr);
    std::_Exit(kPanicExitCode);
  }
}

}  // namespace galvorue
