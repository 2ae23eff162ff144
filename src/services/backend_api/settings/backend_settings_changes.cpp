/*
 * Changes the summary model and the automatic-send flag. Each setter stores the value in the state
 * first and then sends it with patch_backend_settings. A send failure only writes a console line,
 * so the caller gets the new value either way.
 */
#include "services/backend_api/settings/backend_settings_changes.h"

#include <array>

#include "util/console.h"
#include "util/text.h"

namespace galvorue {
namespace {

// The only models that normalise_model accepts, compared after trimming and lower-casing.
constexpr std::array<std::string_view, 4> kAllowedModels = {"soap", "dap", "birp", "summary"};

// Keys in alphabetical order, each only when given.
Json patch_body(const std::optional<std::string>& model, std::optional<bool> auto_send) {
  Json body = Json::object();
  if (auto_send) body["auto_send_to_transcription"] = *auto_send;
  if (model) body["model"] = *model;
  return body;
}

}  // namespace

Status patch_backend_settings(const AppState& state, const BackendIo& io,
                              const std::optional<std::string>& model, std::optional<bool> auto_send) {
  auto token = copy_usable_token(state);
  if (!token) return std::unexpected(token.error());
  if (!*token) return Ok();
  Json body = patch_body(model, auto_send);
  // When both values are absent the object is empty, and no request is made.
  if (body.empty()) return Ok();

  ApiCall call{"PATCH", "/api/settings", std::move(body), io.limits.call, http::BodyPolicy::kOnlyOnFailure};
  auto reply = send_api_call(state, io, **token, call);
  if (!reply) return std::unexpected(reply.error());
  if (reply->is_success()) return Ok();
  // A body that could not be read counts as empty.
  std::string text = reply->body_error ? std::string() : reply->text();
  // For example, a 500 reply gives "HTTP 500: " followed by the trimmed snippet of its body.
  return Err("HTTP " + std::to_string(reply->status) + ": " + trimmed_snippet(text));
}

// " SOAP " becomes "soap"; "notes" gives none.
std::optional<std::string> normalise_model(std::string_view model) {
  std::string normalised = unicode_lower(unicode_trim(model));
  for (auto allowed : kAllowedModels)
    if (normalised == allowed) return normalised;
  return std::nullopt;
}

Result<Json> set_backend_model(const AppState& state, const BackendIo& io, const std::string& model) {
  auto normalised = normalise_model(model);
  if (!normalised) return Err(kInvalidModelText);
  // The value is stored before the send, so the local value holds even when the PATCH fails.
  state.backend_model.set_if_ok(*normalised);
  if (auto sent = patch_backend_settings(state, io, *normalised, std::nullopt); !sent)
    console().out("[GalvoRue] PATCH /api/settings (model) failed: " + sent.error());
  return Json(*normalised);
}

Result<Json> set_auto_send_to_transcription(const AppState& state, const BackendIo& io, bool value) {
  state.auto_send_to_transcription.set_if_ok(value);
  if (auto sent = patch_backend_settings(state, io, std::nullopt, value); !sent)
    console().out("[GalvoRue] PATCH /api/settings (auto_send) failed: " + sent.error());
  return Json(value);
}

// Reads only the local flag; the backend is not asked.
Result<Json> get_auto_send_to_transcription(const AppState& state) {
  auto flag = state.auto_send_to_transcription.read("Lock error");
  if (!flag) return std::unexpected(flag.error());
  return Json(*flag);
}

}  // namespace galvorue
