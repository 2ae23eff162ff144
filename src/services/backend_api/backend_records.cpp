/*
 * Reads the backend's JSON replies and the front end's session payload into the record types, and
 * writes some of them back as JSON. Each reader wraps its body in a lambda that runs at once,
 * builds a RecordReader over the value, checks that the value is an object, and then reads the
 * fields in declaration order, stopping at the first error. in_record adds the record's name in
 * front of that error. Nested records stack the prefixes, e.g. "struct ApiClientsResponse:
 * data[2]: struct ClientFolder: missing field `name`". opt_u64, read_folder_id and opt_folder_id
 * handle the fields whose JSON type may vary.
 */
#include "services/backend_api/backend_records.h"

#include <charconv>

#include "util/text.h"

namespace galvorue {
namespace {

// Prefixes a reader's error with the record's name.
template <class T>
Result<T> in_record(std::string_view record, Result<T> result) {
  if (result) return result;
  return std::unexpected(std::string(record) + ": " + result.error());
}

Result<std::optional<uint64_t>> opt_u64(const RecordReader& reader, std::string_view key) {
  auto v = reader.opt_value(key);
  if (!v) return std::unexpected(v.error());
  // When opt_value reports none, the field is none. A negative integer such as -3 is an invalid
  // value; a float or a string such as "3" is an invalid type.
  if (!*v) return std::optional<uint64_t>();
  const Json& j = **v;
  if (j.is_number_unsigned()) return std::optional<uint64_t>(j.get<uint64_t>());
  if (j.is_number_integer()) return Err("invalid value: " + describe_json_value(j) + ", expected u64");
  return Err("invalid type: " + describe_json_value(j) + ", expected u64");
}

Result<std::string> read_folder_id(const Json& object, const RecordReader& reader) {
  auto v = reader.opt_value("id");
  if (!v) return std::unexpected(v.error());
  // If opt_value reports none but the key exists, the field holds a value that opt_value treats as
  // none, and that is rejected as a wrong type; only an absent key is a missing field.
  if (!*v) {
    if (object.contains("id")) return Err("id must be string or number");
    return Err("missing field `id`");
  }
  const Json& id = **v;
  if (id.is_string()) return id.get<std::string>();
  // A numeric id is kept as text, e.g. 42 becomes "42" and 4.0 becomes "4.0".
  if (id.is_number()) return number_id_text(id);
  return Err("id must be string or number");
}

// An integer, or a non-blank text (kept trimmed); null, absent or blank: none.
Result<std::optional<FolderId>> opt_folder_id(const RecordReader& reader, std::string_view key) {
  auto v = reader.opt_value(key);
  if (!v) return std::unexpected(v.error());
  // A string is taken as text and never parsed as a number: " 42 " becomes "42" and "  " becomes
  // none. Any value that is not a string is left to opt_i64.
  if (*v && (*v)->is_string()) {
    std::string text = trimmed((*v)->get<std::string>());
    if (text.empty()) return std::optional<FolderId>();
    return std::optional<FolderId>(std::move(text));
  }
  auto number = reader.opt_i64(key);
  if (!number) return std::unexpected(number.error());
  if (!*number) return std::optional<FolderId>();
  return std::optional<FolderId>(**number);
}

}  // namespace

std::string number_id_text(const Json& number) {
  // Unsigned is tested first, so a value above the int64 range, such as 18446744073709551615,
  // still prints exactly.
  if (number.is_number_unsigned()) return std::to_string(number.get<uint64_t>());
  if (number.is_number_integer()) return std::to_string(number.get<int64_t>());
  char buf[64];
  // to_chars without a precision writes the shortest text that reads back as the same double, and
  // 64 characters is room for any such text.
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, number.get<double>());
  std::string text(buf, end);
  // A whole value such as 5.0 prints as "5", so ".0" is added. Texts with a point or an exponent
  // (1e+300) are left alone, and so are those with an 'n', which covers "inf" and "nan".
  if (text.find_first_of(".eEn") == std::string::npos) text += ".0";
  return text;
}

Result<ClientFolder> read_client_folder(const Json& value) {
  return in_record<ClientFolder>("struct ClientFolder", [&]() -> Result<ClientFolder> {
    RecordReader r(value, "struct ClientFolder");
    if (auto s = r.expect_object(); !s) return std::unexpected(s.error());
    ClientFolder folder;
    // The raw value is passed along so read_folder_id can tell a present id that reads as none
    // from an absent one.
    auto id = read_folder_id(value, r);
    if (!id) return std::unexpected(id.error());
    folder.id = *id;
    auto name = r.req_string("name");
    if (!name) return std::unexpected(name.error());
    folder.name = *name;
    auto count = opt_u64(r, "notes_count");
    if (!count) return std::unexpected(count.error());
    folder.notes_count = *count;
    auto created = r.opt_string("created_at");
    if (!created) return std::unexpected(created.error());
    folder.created_at = *created;
    auto updated = r.opt_string("updated_at");
    if (!updated) return std::unexpected(updated.error());
    folder.updated_at = *updated;
    return folder;
  }());
}

Result<ApiClientsResponse> read_clients_response(const Json& value) {
  return in_record<ApiClientsResponse>("struct ApiClientsResponse", [&]() -> Result<ApiClientsResponse> {
    RecordReader r(value, "struct ApiClientsResponse");
    if (auto s = r.expect_object(); !s) return std::unexpected(s.error());
    ApiClientsResponse reply;
    auto data = r.opt_value("data");
    if (!data) return std::unexpected(data.error());
    // When data reads as none, the reply has an empty list instead of an error.
    if (!*data) return reply;
    if (!(*data)->is_array())
      return Err("invalid type: " + describe_json_value(**data) + ", expected a sequence");
    size_t index = 0;
    for (const Json& item : **data) {
      auto folder = read_client_folder(item);
      // The first bad item fails the whole reply, and the error names its index counted from 0.
      if (!folder) return Err("data[" + std::to_string(index) + "]: " + folder.error());
      reply.data.push_back(std::move(*folder));
      ++index;
    }
    return reply;
  }());
}

Result<ApiSettingsResponse> read_settings_response(const Json& value) {
  return in_record<ApiSettingsResponse>("struct ApiSettingsResponse", [&]() -> Result<ApiSettingsResponse> {
    RecordReader r(value, "struct ApiSettingsResponse");
    if (auto s = r.expect_object(); !s) return std::unexpected(s.error());
    ApiSettingsResponse reply;
    auto success = r.opt_bool("success");
    if (!success) return std::unexpected(success.error());
    reply.success = *success;
    auto data = r.opt_value("data");
    if (!data) return std::unexpected(data.error());
    // When data reads as none, reply.data stays empty; a data value that is present but malformed
    // fails the reply.
    if (!*data) return reply;
    // The lambda captures this reader by reference. Its errors get the ApiSettingsData prefix
    // first, then "data: ", then the ApiSettingsResponse prefix.
    RecordReader d(**data, "struct ApiSettingsData");
    auto settings = in_record<ApiSettingsData>("struct ApiSettingsData", [&]() -> Result<ApiSettingsData> {
      if (auto s = d.expect_object(); !s) return std::unexpected(s.error());
      auto model = d.opt_string("model");
      if (!model) return std::unexpected(model.error());
      auto flag = d.opt_bool("auto_send_to_transcription");
      if (!flag) return std::unexpected(flag.error());
      return ApiSettingsData{*model, *flag};
    }());
    if (!settings) return Err("data: " + settings.error());
    reply.data = *settings;
    return reply;
  }());
}

Result<CreateRecordingSessionPayload> read_create_session_payload(const Json& value) {
  return in_record<CreateRecordingSessionPayload>(
      "struct CreateRecordingSessionPayload", [&]() -> Result<CreateRecordingSessionPayload> {
        RecordReader r(value, "struct CreateRecordingSessionPayload");
        if (auto s = r.expect_object(); !s) return std::unexpected(s.error());
        // client_id may be an integer or text; blank text becomes none, and create_session_body
        // sends none as null.
        auto client_id = opt_folder_id(r, "client_id");
        if (!client_id) return std::unexpected(client_id.error());
        auto note_type = r.opt_string("note_type");
        if (!note_type) return std::unexpected(note_type.error());
        return CreateRecordingSessionPayload{*client_id, *note_type};
      }());
}

Result<CreateRecordingSessionResponse> read_create_session_response(const Json& value) {
  return in_record<CreateRecordingSessionResponse>(
      "struct CreateRecordingSessionResponse", [&]() -> Result<CreateRecordingSessionResponse> {
        RecordReader r(value, "struct CreateRecordingSessionResponse");
        if (auto s = r.expect_object(); !s) return std::unexpected(s.error());
        CreateRecordingSessionResponse reply;
        auto session_id = r.req_i64("session_id");
        if (!session_id) return std::unexpected(session_id.error());
        auto folder_id = opt_folder_id(r, "patient_folder_id");
        if (!folder_id) return std::unexpected(folder_id.error());
        // Every input that opt_folder_id maps to none, blank text included, is reported here as a
        // missing field, because the response needs a folder id.
        if (!*folder_id) return Err("missing field `patient_folder_id`");
        auto folder_name = r.opt_string("patient_folder_name");
        if (!folder_name) return std::unexpected(folder_name.error());
        auto return_url = r.req_string("return_url");
        if (!return_url) return std::unexpected(return_url.error());
        auto summary_type = r.req_string("summary_type");
        if (!summary_type) return std::unexpected(summary_type.error());
        return CreateRecordingSessionResponse{*session_id, **folder_id, *folder_name, *return_url,
                                              *summary_type};
      }());
}

Json to_json(const FolderId& id) {
  // Each alternative becomes its own JSON kind: an int64 becomes a number and a string becomes
  // text.
  return std::visit([](const auto& value) { return Json(value); }, id);
}

Json to_json(const ClientFolder& folder) {
  Json out = Json::object();
  // The id is always written as text, even when it arrived as a number.
  out["id"] = folder.id;
  out["name"] = folder.name;
  out["notes_count"] = json_or_null(folder.notes_count);
  out["created_at"] = json_or_null(folder.created_at);
  out["updated_at"] = json_or_null(folder.updated_at);
  return out;
}

Json to_json(const CreateRecordingSessionResponse& reply) {
  Json out = Json::object();
  out["session_id"] = reply.session_id;
  // The folder id keeps the kind it arrived as, so a number stays a number here, unlike the id in
  // ClientFolder.
  out["patient_folder_id"] = to_json(reply.patient_folder_id);
  out["patient_folder_name"] = json_or_null(reply.patient_folder_name);
  out["return_url"] = reply.return_url;
  out["summary_type"] = reply.summary_type;
  return out;
}

}  // namespace galvorue
