#include "services/backend_api/clients/list_client_folders.h"

#include "app/session_file.h"
#include "services/backend_api/backend_records.h"

namespace galvorue {

Result<Json> list_client_folders(const AppState& state, const BackendIo& io) {
  refresh_api_token_from_session(state);
  auto token = copy_usable_token(state);
  if (!token) return std::unexpected(token.error());
  if (!*token) return Err(kClientsSignedOutText);

  auto reply =
      send_api_call(state, io, **token, ApiCall{"GET", "/api/clients", std::nullopt, io.limits.call});
  if (!reply) return std::unexpected(reply.error());
  auto body = require_success_body(*reply);
  if (!body) return std::unexpected(body.error());
  auto parsed = parse_reply(*body, read_clients_response);
  if (!parsed) return Err("Clients: Invalid response", parsed.error());

  Json folders = Json::array();
  for (const auto& folder : parsed->data) folders.push_back(to_json(folder));
  return folders;
}

}  // namespace galvorue
