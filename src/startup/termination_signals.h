// SIGTERM, SIGINT and SIGHUP end the application the orderly way, on the main thread,
// so a recording in progress is stopped and its file completed before the process goes.
#pragma once

#include <functional>

namespace galvorue {

// Installs the handler for the three signals on the default GLib main context; it runs
// on the main thread, inside the event loop, behind the main-thread catch boundary.
void on_termination_signals(std::function<void()> handler);

}  // namespace galvorue
