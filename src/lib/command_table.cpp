/*
 * Fills a dispatcher by calling each subsystem's registration function in turn: app, window,
 * backend, recording, upload, then deep-link commands.
 */
#include "lib/command_table.h"

#include "app/app_commands.h"
#include "app/deep_link_commands.h"
#include "commands/backend_commands.h"
#include "commands/upload/register_upload_commands.h"
#include "lib/window_commands.h"
#include "services/recorder/recording_commands.h"

namespace galvorue {

void register_all_commands(Dispatcher& dispatcher) {
  register_app_commands(dispatcher);
  register_window_commands(dispatcher);
  register_backend_commands(dispatcher);
  register_recording_commands(dispatcher);
  register_upload_commands(dispatcher);
  register_deep_link_commands(dispatcher);
}

}  // namespace galvorue
