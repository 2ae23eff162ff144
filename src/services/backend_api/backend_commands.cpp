/*
 * Adapts dispatcher commands to the backend operations. Each body reads its named arguments from
 * Args, returns the argument reader's error unchanged when a read fails, and otherwise calls the
 * operation with the app state from the context and, where the operation talks to the backend, the
 * BackendIo the command was given. No body keeps state, and each result is the operation's JSON or
 * error as it stands.
 */
#include "services/backend_api/backend_commands.h"

#include "services/backend_api/backend_records.h"
#include "services/backend_api/clients/list_client_folders.h"
#include "services/backend_api/session/create_recording_session.h"
#include "services/backend_api/session/desktop_handshake.h"
#include "services/backend_api/session/desktop_status.h"
#include "services/backend_api/session/fetch_backend_settings.h"
#include "services/backend_api/settings/backend_settings_changes.h"
#include "services/backend_api/web/web_authentication.h"

namespace galvorue {

Result<Json> set_backend_model_command(const Args& args, CommandContext& ctx, const BackendIo& io) {
  auto model = args.str("model");
  if (!model) return std::unexpected(model.error());
  return set_backend_model(*ctx.state, io, *model);
}

// Takes no BackendIo, because the operation is given only the app state.
Result<Json> get_auto_send_to_transcription_command(const Args&, CommandContext& ctx) {
  return get_auto_send_to_transcription(*ctx.state);
}

Result<Json> set_auto_send_to_transcription_command(const Args& args, CommandContext& ctx,
                                                    const BackendIo& io) {
  auto value = args.boolean("value");
  if (!value) return std::unexpected(value.error());
  return set_auto_send_to_transcription(*ctx.state, io, *value);
}

Result<Json> fetch_backend_settings_command(const Args&, CommandContext& ctx, const BackendIo& io) {
  return fetch_backend_settings(*ctx.state, io);
}

Result<Json> list_client_folders_command(const Args&, CommandContext& ctx, const BackendIo& io) {
  return list_client_folders(*ctx.state, io);
}

Result<Json> create_recording_session_command(const Args& args, CommandContext& ctx, const BackendIo& io) {
  // The whole payload object is read by read_create_session_payload, so its field errors come from
  // that reader.
  auto payload = args.record<CreateRecordingSessionPayload>("payload", read_create_session_payload);
  if (!payload) return std::unexpected(payload.error());
  return create_recording_session(*ctx.state, io, *payload);
}

Result<Json> ack_desktop_handshake_command(const Args& args, CommandContext& ctx, const BackendIo& io) {
  // The argument key is camel case; a blank or padded token is passed on as it is, and
  // ack_desktop_handshake trims it and rejects it when blank.
  auto token = args.str("handshakeToken");
  if (!token) return std::unexpected(token.error());
  return ack_desktop_handshake(*ctx.state, io, *token);
}

Result<Json> push_desktop_recording_status_command(const Args&, CommandContext& ctx, const BackendIo& io) {
  return push_desktop_recording_status(*ctx.state, io);
}

Result<Json> start_web_authentication_session_command(const Args& args, CommandContext&) {
  // The path is optional and is the only input the operation gets, so neither the state nor a
  // BackendIo is used.
  auto path = args.opt_str("path");
  if (!path) return std::unexpected(path.error());
  return start_web_authentication_session(*path);
}

}  // namespace galvorue
