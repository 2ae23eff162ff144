/*
 * Reports a failure twice: with the program prefix on standard error, and as a time-stamped ERROR
 * line appended to backend.log.
 */
#include "foundation/failure_report.h"

#include <string>

#include "foundation/backend_log.h"
#include "util/console.h"

namespace galvorue {

void report_failure(std::string_view text) {
  console().err("[GalvoRue] " + std::string(text));
  append_backend_log(log_line("ERROR", text));
}

}  // namespace galvorue
