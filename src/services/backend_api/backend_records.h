// The JSON records exchanged with the backend's API, read strictly and written in key order.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "util/json.h"
#include "util/result.h"

namespace galvorue {

struct ClientFolder {
  std::string id;  // a JSON number arrives as its text
  std::string name;
  std::optional<uint64_t> notes_count;
  std::optional<std::string> created_at;
  std::optional<std::string> updated_at;
  bool operator==(const ClientFolder&) const = default;
};

struct ApiClientsResponse {
  std::vector<ClientFolder> data;  // absent or null: none
};

struct ApiSettingsData {
  std::optional<std::string> model;
  std::optional<bool> auto_send_to_transcription;
};

struct ApiSettingsResponse {
  std::optional<bool> success;
  std::optional<ApiSettingsData> data;
};

// A client folder's id as the backend gave it: a number, or a text that is none.
using FolderId = std::variant<int64_t, std::string>;

struct CreateRecordingSessionPayload {
  std::optional<FolderId> client_id;
  std::optional<std::string> note_type;
};

struct CreateRecordingSessionResponse {
  int64_t session_id = 0;
  FolderId patient_folder_id = int64_t{0};
  std::optional<std::string> patient_folder_name;
  std::string return_url;
  std::string summary_type;
};

// Readers of parsed values; errors name the record ("struct ClientFolder: missing field `name`").
Result<ClientFolder> read_client_folder(const Json& value);
Result<ApiClientsResponse> read_clients_response(const Json& value);
Result<ApiSettingsResponse> read_settings_response(const Json& value);
Result<CreateRecordingSessionPayload> read_create_session_payload(const Json& value);
Result<CreateRecordingSessionResponse> read_create_session_response(const Json& value);

// Parses a reply body strictly, then reads it with the record's reader.
template <class T>
Result<T> parse_reply(std::string_view body, Result<T> (*read)(const Json&)) {
  auto parsed = parse_strict(body);
  if (!parsed) return std::unexpected(parsed.error());
  return read(*parsed);
}

// All keys in the record's order, none as null.
Json to_json(const FolderId& id);
Json to_json(const ClientFolder& folder);
Json to_json(const CreateRecordingSessionResponse& reply);

// The text of a ClientFolder id given as a number: integers in decimal, other numbers as
// the shortest text that reads back as the same double, with ".0" for a whole value.
std::string number_id_text(const Json& number);

}  // namespace galvorue
