// The command body that shows the end of backend.log; the command table binds it to its name.
#pragma once

#include "foundation/dispatcher.h"

namespace galvorue {

Result<Json> get_backend_log_tail_command(const Args& args, CommandContext& ctx);

}  // namespace galvorue
