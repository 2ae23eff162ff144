// The application context is built once, on a thread of its own with an 8 MiB stack.
#pragma once

#include <cstddef>
#include <functional>

namespace galvorue {

inline constexpr size_t kContextThreadStackBytes = 8 * 1024 * 1024;
inline constexpr const char* kContextPanicLine =
    "GalvoRue: the generated application context panicked during creation";

// Runs build on the context thread and waits for it. A thread that cannot be created
// is a panic; a build that panics (already reported) writes one fixed line to standard
// error and ends the process with exit code 101.
void build_on_context_thread(const std::function<void()>& build);

}  // namespace galvorue
