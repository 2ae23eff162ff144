#pragma once

#include <functional>

#include "startup/setup.h"

namespace galvorue {

// What start-up and shut-down take from the services that own the work.
struct RunDeps {
  SetupDeps setup;
  // Blocks until every recording that is still being finished has been written.
  std::function<void()> wait_for_finishing_recordings;
};

// The whole life of the process. It never returns: after the event loop it ends the
// process with the exit code asked for (0 for every orderly end, 101 after a panic).
[[noreturn]] int run(int argc, char** argv);
[[noreturn]] int run_with(int argc, char** argv, RunDeps deps);

}  // namespace galvorue
