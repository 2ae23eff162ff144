/*
 * Lists the client folders: it gets a freshly read token, sends one GET of /api/clients through
 * call_for_record, and converts each folder to JSON in reply order.
 */
#include "services/backend_api/clients/list_client_folders.h"

#include "services/backend_api/json_call.h"

namespace galvorue {

Result<Json> list_client_folders(const AppState& state, const BackendIo& io) {
  auto token = fresh_usable_token(state);
  if (!token) return std::unexpected(token.error());
  // Being signed out is an error with its own text, not an empty list.
  if (!*token) return Err(kClientsSignedOutText);

  auto parsed =
      call_for_record(state, io, **token, ApiCall{"GET", "/api/clients", std::nullopt, io.limits.call},
                      read_clients_response, "Clients: Invalid response");
  if (!parsed) return std::unexpected(parsed.error());

  Json folders = Json::array();
  for (const auto& folder : parsed->data) folders.push_back(to_json(folder));
  return folders;
}

}  // namespace galvorue
