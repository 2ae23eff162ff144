/*
 * Returns hooks with the flag set and an after-step that emits the recording status from the
 * context.
 */
#include "services/recorder/recording_announcement.h"

#include "services/recorder/recorder_control.h"

namespace galvorue {

CommandHooks announced_with_recording_status() {
  return CommandHooks{true, [](CommandContext& ctx) { emit_recording_status(*ctx.app, *ctx.state); }};
}

}  // namespace galvorue
