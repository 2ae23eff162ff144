// Reply bodies from the backend: the JSON calls' records and the upload reply's verdict.
// The first byte picks the status of the upload reply, the rest is the body.
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <string>
#include <string_view>

#include "foundation/backend_log.h"
#include "services/backend_api/backend_records.h"
#include "services/backend_api/upload_reply.h"

using namespace galvorue;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Log lines are dropped: no Logs folder can be made below /dev/null, even by root.
  static const bool log_nowhere = [] {
    set_backend_log_dir("/dev/null");
    return true;
  }();
  (void)log_nowhere;
  if (size == 0) return 0;
  std::string body(reinterpret_cast<const char*>(data) + 1, size - 1);
  if (auto clients = parse_reply(body, read_clients_response))
    for (const auto& folder : clients->data) (void)to_compact(to_json(folder));
  (void)parse_reply(body, read_settings_response);
  if (auto session = parse_reply(body, read_create_session_response)) (void)to_compact(to_json(*session));
  (void)parse_reply(body, read_create_session_payload);
  static constexpr long kStatuses[] = {200, 201, 202, 204, 302, 400, 500};
  long status = kStatuses[data[0] % std::size(kStatuses)];
  if (auto reply = judge_upload_reply(status, body, "http://127.0.0.1/api/upload")) (void)to_compact(*reply);
  return 0;
}
