/*
 * Installs a panic hook that prints the panic description to standard error and appends two PANIC
 * lines to backend.log: the description, then the file, line and column.
 */
#include "foundation/panic_report.h"

#include "foundation/backend_log.h"
#include "util/clock.h"
#include "util/console.h"

namespace galvorue {

void panic_hook(const PanicInfo& info) {
  std::string description = info.describe();
  console().err("[GalvoRue][PANIC] " + description);
  // Taken once so that both lines carry the same stamp.
  std::string ts = log_timestamp();
  append_backend_log("[" + ts + "][PANIC] " + description);
  append_backend_log("[" + ts + "][PANIC] at " + info.file + ":" + std::to_string(info.line) + ":" +
                     std::to_string(info.column));
}

void install_panic_report() { set_panic_hook(panic_hook); }

}  // namespace galvorue
