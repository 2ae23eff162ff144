/*
 * Runs the context build on its own thread with an 8 MiB stack and waits for it; a failed join
 * prints one fixed line, flushes both streams and exits without running destructors.
 */
#include "startup/context_thread.h"

#include <cstdio>
#include <cstdlib>
#include <string>

#include "util/console.h"
#include "util/panic.h"
#include "util/threads.h"

namespace galvorue {

void build_on_context_thread(const std::function<void()>& build) {
  auto thread = try_spawn_thread("context", [&build] { build(); }, {.stack_bytes = kContextThreadStackBytes});
  if (!thread) panic("unable to create thread with 8MiB stack: " + thread.error());
  if (!thread->join()) {
    console().err(kContextPanicLine);
    std::fflush(stdout);
    std::fflush(stderr);
    std::_Exit(kPanicExitCode);
  }
}

}  // namespace galvorue
