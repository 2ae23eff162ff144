/*
 * Reads the optional maxLines argument and answers with the tail of backend.log as a JSON string;
 * an argument error or a read error becomes the command's error.
 */
#include "foundation/backend_log_commands.h"

#include "foundation/backend_log.h"
#include "foundation/backend_log_tail.h"

namespace galvorue {

Result<Json> get_backend_log_tail_command(const Args& args, CommandContext&) {
  auto max_lines = args.opt_u32("maxLines");
  if (!max_lines) return std::unexpected(max_lines.error());
  auto tail = backend_log_tail(backend_log_path(), *max_lines);
  if (!tail) return std::unexpected(tail.error());
  return Json(*tail);
}

}  // namespace galvorue
