#include "services/backend_api/web/web_authentication.h"

namespace galvorue {

// Always fails with the unavailable text and ignores the path.
Result<Json> start_web_authentication_session(const std::optional<std::string>& path) {
  (void)path;
  return Err(kWebAuthenticationUnavailableText);
}

}  // namespace galvorue
