/*
 * Adapts the page's settings commands to the state's accessors. Each body reads its named argument
 * from the Args and returns the reader's error unchanged when that read fails; otherwise it calls
 * the getter or setter on the shared state held in the command context. Plain results and statuses
 * go through reply_of to become the reply.
 */
#include "app/app_commands.h"

#include "app/app_state.h"
#include "app/note_settings.h"
#include "app/recording_context_store.h"
#include "app/sign_in.h"

namespace galvorue {

Result<Json> get_session_command(const Args&, CommandContext& c) { return get_session(*c.state); }

Result<Json> set_session_command(const Args& a, CommandContext& c) {
  // The payload is read strictly by read_set_session_payload, so a malformed payload becomes the
  // command's error before the session is touched.
  auto payload = a.record<SetSessionPayload>("payload", read_set_session_payload);
  if (!payload) return std::unexpected(payload.error());
  return reply_of(set_session(*c.state, *payload));
}

Result<Json> clear_session_command(const Args&, CommandContext& c) {
  return reply_of(clear_session(*c.state));
}

Result<Json> get_recording_context_command(const Args&, CommandContext& c) {
  return get_recording_context(*c.state);
}

Result<Json> set_recording_context_command(const Args& a, CommandContext& c) {
  auto payload = a.record<SetRecordingContextPayload>("payload", read_set_recording_context_payload);
  if (!payload) return std::unexpected(payload.error());
  return reply_of(set_recording_context(*c.state, *payload));
}

Result<Json> get_default_note_type_command(const Args&, CommandContext& c) {
  return reply_of(get_default_note_type(*c.state));
}

Result<Json> set_default_note_type_command(const Args& a, CommandContext& c) {
  auto note_type = a.str("noteType");
  if (!note_type) return std::unexpected(note_type.error());
  return reply_of(set_default_note_type(*c.state, *note_type));
}

Result<Json> get_backend_model_command(const Args&, CommandContext& c) {
  return reply_of(get_backend_model(*c.state));
}

}  // namespace galvorue
