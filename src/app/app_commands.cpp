#include "app/app_commands.h"

#include "app/note_type_commands.h"
#include "app/recording_context_commands.h"
#include "app/session_commands.h"

namespace galvorue {
void register_app_commands(Dispatcher& d) {
  d.add_sync("get_session", [](const Args&, CommandContext& c) { return get_session(*c.state); });
  d.add_sync("set_session", [](const Args& a, CommandContext& c) -> Result<Json> {
    auto payload = a.record<SetSessionPayload>("payload", read_set_session_payload);
    if (!payload) return std::unexpected(payload.error());
    return reply_of(set_session(*c.state, *payload));
  });
  d.add_sync("clear_session", [](const Args&, CommandContext& c) { return reply_of(clear_session(*c.state)); });
  d.add_sync("get_recording_context", [](const Args&, CommandContext& c) { return get_recording_context(*c.state); });
  d.add_sync("set_recording_context", [](const Args& a, CommandContext& c) -> Result<Json> {
    auto payload = a.record<SetRecordingContextPayload>("payload", read_set_recording_context_payload);
    if (!payload) return std::unexpected(payload.error());
    return reply_of(set_recording_context(*c.state, *payload));
  });
  d.add_sync("get_default_note_type",
             [](const Args&, CommandContext& c) { return reply_of(get_default_note_type(*c.state)); });
  d.add_sync("set_default_note_type", [](const Args& a, CommandContext& c) -> Result<Json> {
    auto note_type = a.str("noteType");
    if (!note_type) return std::unexpected(note_type.error());
    return reply_of(set_default_note_type(*c.state, *note_type));
  });
  d.add_sync("get_backend_model", [](const Args&, CommandContext& c) { return reply_of(get_backend_model(*c.state)); });
}

}  // namespace galvorue
