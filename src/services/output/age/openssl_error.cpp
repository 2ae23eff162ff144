/*
 * Builds an error message from a label and the earliest queued OpenSSL error, then empties the
 * queue so older errors cannot attach to later messages.
 */
#include "services/output/age/openssl_error.h"

#include <openssl/err.h>

namespace galvorue::age {

std::string openssl_error(std::string_view what) {
  std::string text(what);
  unsigned long code = ERR_get_error();
  if (code != 0) {
    char reason[256];
    ERR_error_string_n(code, reason, sizeof reason);
    text += ": ";
    text += reason;
  }
  ERR_clear_error();
  return text;
}

}  // namespace galvorue::age
