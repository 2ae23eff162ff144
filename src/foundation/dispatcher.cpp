/*
 * Keeps a name-to-spec map and one shared context, and routes each invoke by name. An unknown name
 * gets the not-found reply at once, and a synchronous spec runs on the caller's thread. An
 * asynchronous spec runs in a task that holds copies of the context, name, spec, arguments and
 * reply. run_call builds Args, prints the announcement when asked, runs the body, fires after_true
 * on a true result and then replies.
 */
#include "foundation/dispatcher.h"

#include "util/console.h"
#include "util/panic.h"

namespace galvorue {

std::string command_not_found_text(std::string_view name) {
  return "Command " + std::string(name) + " not found";
}

Dispatcher::Dispatcher(std::shared_ptr<AppState> state, std::shared_ptr<AppHandle> app)
    : ctx_{std::move(state), std::move(app)} {}

// Adding a name again replaces the earlier spec.
void Dispatcher::add(std::string name, CommandSpec spec) { commands_[std::move(name)] = std::move(spec); }

void Dispatcher::add_sync(std::string name, CommandBody body, CommandHooks hooks) {
  add(std::move(name), CommandSpec{CommandKind::kSync, std::move(body), std::move(hooks)});
}

void Dispatcher::add_async(std::string name, CommandBody body, CommandHooks hooks) {
  add(std::move(name), CommandSpec{CommandKind::kAsync, std::move(body), std::move(hooks)});
}

bool Dispatcher::has(std::string_view name) const { return commands_.find(name) != commands_.end(); }

namespace {

// Runs on the caller's thread or in a task; it uses only what it is given, so a task
// outlives neither the dispatcher nor anything of the caller's.
void run_call(CommandContext ctx, const std::string& name, const CommandSpec& spec, const Json& arguments,
              const Reply& reply) {
  Args args(name, arguments);
  if (spec.hooks.announce_invocation) console().out("[GalvoRue] Command: " + name + " invoked");
  Result<Json> result = spec.body(args, ctx);
  // Only a successful boolean true fires the hook; false, other types and errors skip it.
  if (result && spec.hooks.after_true && result->is_boolean() && result->get<bool>())
    spec.hooks.after_true(ctx);
  reply(std::move(result));
}

}  // namespace

bool Dispatcher::invoke(std::string_view name, Json args_object, Reply reply) {
  auto it = commands_.find(name);
  if (it == commands_.end()) {
    reply(std::unexpected(command_not_found_text(name)));
    return false;
  }
  // Copied into an owning string so the task's capture does not refer to the caller's view.
  const std::string command(name);
  const CommandSpec& spec = it->second;
  if (spec.kind == CommandKind::kSync) {
    run_call(ctx_, command, spec, args_object, reply);
    return true;
  }
  ctx_.app->tasks().spawn([ctx = ctx_, command, spec, args = std::move(args_object), reply]() {
    // A task that panics must still answer, or the page would wait for ever.
    auto replied = std::make_shared<bool>(false);
    Reply once = [reply, replied](Result<Json> r) {
      *replied = true;
      reply(std::move(r));
    };
    // run_guarded reports false when the call did not complete. replied is set only once the reply
    // has been sent, so a panic after replying sends nothing more, while a panic before it sends
    // the failure text.
    bool completed = run_guarded([&] { run_call(ctx, command, spec, args, once); });
    if (!completed && !*replied)
      reply(std::unexpected("Command " + command + " failed: its task ended unexpectedly"));
  });
  return true;
}

}  // namespace galvorue
