/*
 * Binds the backend and web-integration command names to their handlers on the dispatcher. Each
 * handler pulls its named arguments from Args and returns an argument error unchanged when an
 * argument is missing or mistyped. Otherwise it passes the shared AppState and the BackendIo
 * captured at registration to the command's implementation. The one-argument overload uses the
 * production transport; tests pass their own transport to the second overload.
 */
#include "commands/backend_commands.h"

#include "commands/backend_records.h"
#include "commands/clients/list_client_folders.h"
#include "commands/session/create_recording_session.h"
#include "commands/session/desktop_handshake.h"
#include "commands/session/desktop_status.h"
#include "commands/session/fetch_backend_settings.h"
#include "commands/settings/backend_settings_changes.h"
#include "commands/web/web_authentication.h"

namespace galvorue {

void register_backend_commands(Dispatcher& dispatcher) {
  // Delegates, so both overloads register the same rows and differ only in transport.
  register_backend_commands(dispatcher, production_backend_io());
}

void register_backend_commands(Dispatcher& d, BackendIo io) {
  // Each lambda captures io by value, so every handler keeps its own copy after registration
  // returns.
  d.add_async("set_backend_model", [io](const Args& args, CommandContext& ctx) -> Result<Json> {
    auto model = args.str("model");
    if (!model) return std::unexpected(model.error());
    return set_backend_model(*ctx.state, io, *model);
  });
  // A synchronous row that receives only the state, not the transport.
  d.add_sync("get_auto_send_to_transcription", [](const Args&, CommandContext& ctx) -> Result<Json> {
    return get_auto_send_to_transcription(*ctx.state);
  });
  d.add_async("set_auto_send_to_transcription", [io](const Args& args, CommandContext& ctx) -> Result<Json> {
    auto value = args.boolean("value");
    if (!value) return std::unexpected(value.error());
    return set_auto_send_to_transcription(*ctx.state, io, *value);
  });
  d.add_async("fetch_backend_settings", [io](const Args&, CommandContext& ctx) -> Result<Json> {
    return fetch_backend_settings(*ctx.state, io);
  });
  d.add_async("list_client_folders", [io](const Args&, CommandContext& ctx) -> Result<Json> {
    return list_client_folders(*ctx.state, io);
  });
  d.add_async("create_recording_session", [io](const Args& args, CommandContext& ctx) -> Result<Json> {
    auto payload = args.record<CreateRecordingSessionPayload>("payload", read_create_session_payload);
    if (!payload) return std::unexpected(payload.error());
    return create_recording_session(*ctx.state, io, *payload);
  });
  d.add_async("ack_desktop_handshake", [io](const Args& args, CommandContext& ctx) -> Result<Json> {
    auto token = args.str("handshakeToken");
    if (!token) return std::unexpected(token.error());
    return ack_desktop_handshake(*ctx.state, io, *token);
  });
  d.add_async("push_desktop_recording_status", [io](const Args&, CommandContext& ctx) -> Result<Json> {
    return push_desktop_recording_status(*ctx.state, io);
  });
  // Needs neither state nor transport. The optional path is passed on as an optional, so an absent
  // path is not an error.
  d.add_async("start_web_authentication_session", [](const Args& args, CommandContext&) -> Result<Json> {
    auto path = args.opt_str("path");
    if (!path) return std::unexpected(path.error());
    return start_web_authentication_session(*path);
  });
}

}  // namespace galvorue
