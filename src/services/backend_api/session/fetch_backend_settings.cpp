/*
 * Reads the backend's settings with GET /api/settings and copies a non-blank model (trimmed) and
 * the automatic-send flag into the state; a reply without data leaves the state unchanged.
 */
#include "services/backend_api/session/fetch_backend_settings.h"

#include "services/backend_api/json_call.h"
#include "util/text.h"

namespace galvorue {
namespace {

// Each value under its own lock; a poisoned lock skips its write.
void apply_settings(const AppState& state, const ApiSettingsData& data) {
  // A blank model is ignored, not stored, so the previous model stays.
  if (data.model && !is_blank(*data.model)) state.backend_model.set_if_ok(trimmed(*data.model));
  if (data.auto_send_to_transcription)
    state.auto_send_to_transcription.set_if_ok(*data.auto_send_to_transcription);
}

}  // namespace

Result<Json> fetch_backend_settings(const AppState& state, const BackendIo& io) {
  auto token = fresh_usable_token(state);
  if (!token) return std::unexpected(token.error());
  // When signed out there is no request, and the result is null.
  if (!*token) return Json(nullptr);

  auto parsed =
      call_for_record(state, io, **token, ApiCall{"GET", "/api/settings", std::nullopt, io.limits.call},
                      read_settings_response, "Invalid response");
  if (!parsed) return std::unexpected(parsed.error());
  if (parsed->data) apply_settings(state, *parsed->data);
  return Json(nullptr);
}

}  // namespace galvorue
