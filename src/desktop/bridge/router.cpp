/*
 * Routes one call from the page. Malformed text, ungranted shell commands and program commands
 * from a non-local page are each answered at once with an error envelope. Shell commands otherwise
 * run inline, and program commands go through the dispatcher, whose callback wraps the outcome in
 * an envelope.
 */
#include "desktop/bridge/router.h"

#include "desktop/bridge/protocol.h"

namespace galvorue {

void BridgeRouter::handle(std::string_view message, const CallerInfo& caller,
                          std::function<void(std::string)> reply) {
  auto call = parse_bridge_message(message);
  if (!call) {
    reply(reply_envelope(std::unexpected(call.error())));
    return;
  }
  if (call->cmd.starts_with(kPluginPrefix)) {
    // The grant is checked against the whole name and the caller's window and origin before the
    // body runs, since call_framework_command makes no grant check of its own.
    if (auto granted = framework_.config->acl.check_command(call->cmd, caller); !granted) {
      reply(reply_envelope(std::unexpected(granted.error())));
      return;
    }
    reply(reply_envelope(call_framework_command(framework_, call->cmd, call->args)));
    return;
  }
  // The program's own commands upload and delete recordings: a page from anywhere
  // else must never reach them.
  if (!caller.local_origin) {
    reply(reply_envelope(std::unexpected(acl_refusal_text(call->cmd))));
    return;
  }
  // The reply is copied into the callback, so it is still there when the command finishes later.
  dispatcher_.invoke(call->cmd, std::move(call->args),
                     [reply](Result<Json> outcome) { reply(reply_envelope(outcome)); });
}

}  // namespace galvorue
