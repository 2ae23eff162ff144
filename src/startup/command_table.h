// Every command the page can call, one line per name: the index from a name to the
// function that answers it.
#pragma once

#include "foundation/dispatcher.h"
#include "services/backend_api/backend_call.h"
#include "services/uploads/upload_deps.h"

namespace galvorue {

// What the commands that reach the backend take from outside; tests replace them.
struct CommandDeps {
  BackendIo backend = production_backend_io();
  UploadDeps uploads;
};

void register_all_commands(Dispatcher& dispatcher, const CommandDeps& deps = {});

}  // namespace galvorue
