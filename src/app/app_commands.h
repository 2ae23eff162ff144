// The command bodies of the state's own settings: session, recording context, default
// note type and model. The command table binds each to its name.
#pragma once

#include "foundation/dispatcher.h"

namespace galvorue {

Result<Json> get_session_command(const Args& args, CommandContext& ctx);
Result<Json> set_session_command(const Args& args, CommandContext& ctx);
Result<Json> clear_session_command(const Args& args, CommandContext& ctx);
Result<Json> get_recording_context_command(const Args& args, CommandContext& ctx);
Result<Json> set_recording_context_command(const Args& args, CommandContext& ctx);
Result<Json> get_default_note_type_command(const Args& args, CommandContext& ctx);
Result<Json> set_default_note_type_command(const Args& args, CommandContext& ctx);
Result<Json> get_backend_model_command(const Args& args, CommandContext& ctx);

}  // namespace galvorue
