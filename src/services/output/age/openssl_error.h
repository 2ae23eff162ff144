// The text of the most recent OpenSSL error, for error values.
#pragma once

#include <string>
#include <string_view>

namespace galvorue::age {

// "{what}: {OpenSSL's reason}" (or "{what}" alone when OpenSSL queued nothing); clears the queue.
std::string openssl_error(std::string_view what);

}  // namespace galvorue::age
