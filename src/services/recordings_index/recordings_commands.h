// The command bodies of the current account's recordings folder: its path and its listing.
// The command table binds each to its name.
#pragma once

#include "foundation/dispatcher.h"

namespace galvorue {

Result<Json> get_recordings_dir_command(const Args& args, CommandContext& ctx);
Result<Json> list_recordings_command(const Args& args, CommandContext& ctx);

}  // namespace galvorue
