// The one door from the page to the native side: named commands with JSON arguments.
//
// Each command body lives beside what it drives; startup/command_table.cpp binds each to its name.
// A synchronous command runs inside invoke(); an asynchronous one runs as a task and
// replies when it ends. The reply may come from any thread; the shell carries it to
// the main thread in order with events.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>

#include "foundation/app_handle.h"
#include "foundation/args.h"
#include "util/json.h"
#include "util/result.h"

namespace galvorue {

// The application state is defined a layer above; the dispatcher only carries it to the
// command bodies, which include its definition themselves.
struct AppState;

struct CommandContext {
  std::shared_ptr<AppState> state;
  std::shared_ptr<AppHandle> app;
};

using CommandBody = std::function<Result<Json>(const Args& args, CommandContext& ctx)>;
using Reply = std::function<void(Result<Json>)>;

enum class CommandKind { kSync, kAsync };

// What the dispatcher does around a body besides running it; only the recording
// commands that announce themselves ask for any of it.
struct CommandHooks {
  // Printed to standard output before the body runs ("[GalvoRue] Command: x invoked").
  bool announce_invocation = false;
  // Runs after the body when it returned true (the recording status event).
  std::function<void(CommandContext&)> after_true;
};

struct CommandSpec {
  CommandKind kind = CommandKind::kSync;
  CommandBody body;
  CommandHooks hooks;
};

class Dispatcher {
 public:
  Dispatcher(std::shared_ptr<AppState> state, std::shared_ptr<AppHandle> app);

  // A synchronous command runs inside invoke(); an asynchronous one as a task.
  void add_sync(std::string name, CommandBody body, CommandHooks hooks = {});
  void add_async(std::string name, CommandBody body, CommandHooks hooks = {});
  bool has(std::string_view name) const;

  // Handles one call with its argument object (the page bridge parses each message once).
  // Returns false (after replying "Command {name} not found") for a name that is not registered.
  bool invoke(std::string_view name, Json args_object, Reply reply);

 private:
  void add(std::string name, CommandSpec spec);

  CommandContext ctx_;
  std::map<std::string, CommandSpec, std::less<>> commands_;
};

// A body's outcome as the page receives it: null for a body that returns nothing, a
// 32-bit float in its shortest form, any other value as JSON, or the error text.
template <class T>
Result<Json> reply_of(Result<T> outcome) {
  if (!outcome) return std::unexpected(std::move(outcome.error()));
  if constexpr (std::is_void_v<T>)
    return Json(nullptr);
  else if constexpr (std::is_same_v<T, float>)
    return json_f32(*outcome);
  else
    return Json(std::move(*outcome));
}

// The reply text for a name that matches no command.
std::string command_not_found_text(std::string_view name);

}  // namespace galvorue
