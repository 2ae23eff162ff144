// The libcurl options every transfer of the program shares, whatever it sends.
#pragma once

#include <curl/curl.h>

#include <string>

#include "services/http/http_transport.h"

namespace galvorue::http {

// Sets the URL, http and https as the only protocols, no redirects (a bearer token must
// not travel to another origin), no signals, no proxy CONNECT heads among the reply
// heads, the time bounds and the buffer (CURL_ERROR_SIZE) for curl's error detail.
// `url` and `error_buffer` must outlive the transfer.
void set_common_options(CURL* easy, const std::string& url, const Timeouts& timeouts, char* error_buffer);

}  // namespace galvorue::http
