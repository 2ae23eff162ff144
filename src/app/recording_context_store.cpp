#include "app/recording_context_store.h"

#include "util/text.h"

namespace galvorue {
namespace {

std::optional<std::string> trimmed_or_none(const std::optional<std::string>& v) {
  if (!v || is_blank(*v)) return std::nullopt;
  return trimmed(*v);
}

// A key that must be present, as a text or null.
Result<std::optional<std::string>> present_string(const RecordReader& r, const Json& value,
                                                  std::string_view key) {
  if (!value.is_object() || !value.contains(std::string(key))) {
    auto missing = r.req_string(key);
    if (!missing) return std::unexpected(missing.error());
  }
  return r.opt_string(key);
}

// A field longer than this names no real session, client or page. The bound keeps every
// recording's sidecar far below its size limit: six fields of 1 KiB stay under 40 KiB even
// when every byte is written escaped.
constexpr size_t kMaxContextFieldBytes = 1024;

// The payload's optional fields by their keys; session_id, which must be present, is read
// on its own.
constexpr std::pair<const char*, std::optional<std::string> SetRecordingContextPayload::*> kOptionalFields[] =
    {{"patient_folder_id", &SetRecordingContextPayload::patient_folder_id},
     {"patient_folder_name", &SetRecordingContextPayload::patient_folder_name},
     {"return_url", &SetRecordingContextPayload::return_url},
     {"note_type", &SetRecordingContextPayload::note_type},
     {"summary_type", &SetRecordingContextPayload::summary_type}};

Status check_field_length(const char* key, const std::optional<std::string>& field) {
  if (!field) return Ok();
  const size_t size = trimmed(*field).size();
  if (size <= kMaxContextFieldBytes) return Ok();
  return Err(std::string(key) + " is too long", "at most " + std::to_string(kMaxContextFieldBytes) +
                                                    " bytes, " + std::to_string(size) + " given");
}

// The first field whose stored (trimmed) text is too long, as an error naming it.
Status check_field_lengths(const SetRecordingContextPayload& p) {
  if (auto s = check_field_length("session_id", p.session_id); !s) return s;
  for (const auto& [key, field] : kOptionalFields)
    if (auto s = check_field_length(key, p.*field); !s) return s;
  return Ok();
}

}  // namespace

Result<SetRecordingContextPayload> read_set_recording_context_payload(const Json& value) {
  RecordReader r(value, "struct SetRecordingContextPayload");
  SetRecordingContextPayload p;
  auto session_id = present_string(r, value, "session_id");
  if (!session_id) return std::unexpected(session_id.error());
  p.session_id = *session_id;
  for (const auto& [key, field] : kOptionalFields) {
    auto v = r.opt_string(key);
    if (!v) return std::unexpected(v.error());
    p.*field = *v;
  }
  return p;
}

Result<Json> get_recording_context(const AppState& state) {
  auto context = state.recording_context.read("Lock error");
  if (!context) return std::unexpected(context.error());
  if (!*context) return Json(nullptr);
  return to_json(**context);
}

Status set_recording_context(const AppState& state, const SetRecordingContextPayload& payload) {
  // Refused before anything changes: such a context would give a recording whose sidecar
  // can never be written.
  if (auto bounded = check_field_lengths(payload); !bounded) return bounded;
  // The session's summary model is taken even when the session id is then refused.
  if (auto summary = trimmed_or_none(payload.summary_type)) state.backend_model.set_if_ok(*summary);
  if (payload.session_id && is_blank(*payload.session_id)) return Err("session_id is required");
  RecordingContext context{
      trimmed_or_none(payload.session_id),          trimmed_or_none(payload.patient_folder_id),
      trimmed_or_none(payload.patient_folder_name), trimmed_or_none(payload.return_url),
      trimmed_or_none(payload.note_type),           trimmed_or_none(payload.summary_type)};
  state.recording_context.set_if_ok(std::move(context));
  return Ok();
}

}  // namespace galvorue
