#pragma once

namespace galvorue {

// The whole life of the process. It never returns: after the event loop it ends the
// process with the exit code asked for (0 for every orderly end, 101 after a panic).
[[noreturn]] int run(int argc, char** argv);

}  // namespace galvorue
