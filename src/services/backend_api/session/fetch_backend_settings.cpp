#include "services/backend_api/session/fetch_backend_settings.h"

#include "app/session_file.h"
#include "services/backend_api/backend_records.h"
#include "util/text.h"

namespace galvorue {
namespace {

// Each value under its own lock; a poisoned lock skips its write.
void apply_settings(const AppState& state, const ApiSettingsData& data) {
  if (data.model && !is_blank(*data.model)) state.backend_model.set_if_ok(trimmed(*data.model));
  if (data.auto_send_to_transcription)
    state.auto_send_to_transcription.set_if_ok(*data.auto_send_to_transcription);
}

}  // namespace

Result<Json> fetch_backend_settings(const AppState& state, const BackendIo& io) {
  refresh_api_token_from_session(state);
  auto token = copy_usable_token(state);
  if (!token) return std::unexpected(token.error());
  if (!*token) return Json(nullptr);

  auto reply =
      send_api_call(state, io, **token, ApiCall{"GET", "/api/settings", std::nullopt, io.limits.call});
  if (!reply) return std::unexpected(reply.error());
  auto body = require_success_body(*reply);
  if (!body) return std::unexpected(body.error());
  auto parsed = parse_reply(*body, read_settings_response);
  if (!parsed) return Err("Invalid response", parsed.error());
  if (parsed->data) apply_settings(state, *parsed->data);
  return Json(nullptr);
}

}  // namespace galvorue
