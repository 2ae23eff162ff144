#include "startup/termination_signals.h"

#include <glib-unix.h>
#include <signal.h>

#include "util/panic.h"

namespace galvorue {
namespace {

gboolean on_signal(gpointer data) {
  run_guarded_main([&] { (*static_cast<std::function<void()>*>(data))(); });
  return G_SOURCE_CONTINUE;
}

}  // namespace

void on_termination_signals(std::function<void()> handler) {
  // The handler lives as long as the process: the sources are never removed.
  auto* kept = new std::function<void()>(std::move(handler));
  for (int sig : {SIGTERM, SIGINT, SIGHUP}) g_unix_signal_add(sig, on_signal, kept);
}

}  // namespace galvorue
