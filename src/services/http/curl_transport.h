// The libcurl transport: a new easy handle per request, never reused.
//
// Redirects are not followed (a bearer token must not travel to another origin), only
// http and https are spoken, and curl's own "Expect: 100-continue" is switched off so a
// body goes out at once. A request that carries an Authorization header is refused before
// any connection when it would go over plain HTTP to a host other than loopback, or when
// a header value holds a control character.
#pragma once

#include "services/http/http_transport.h"
#include "util/result.h"

namespace galvorue::http {

class CurlTransport final : public Transport {
 public:
  std::optional<Failure> send(const Request& request, Response& response) override;
};

// Initialises libcurl's global state once; safe to call from any thread, also repeatedly,
// each call giving the outcome of the first. Called by the first request too; main calls
// it before any thread starts.
Status init_http_client_library();

// The process-wide libcurl transport.
Transport& default_transport();

}  // namespace galvorue::http
