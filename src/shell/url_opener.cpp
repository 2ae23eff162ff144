/*
 * Hands a URL to GIO's default handler for its scheme and turns a failure into an error carrying
 * GIO's message.
 */
#include "shell/url_opener.h"

#include <gio/gio.h>

namespace galvorue {

Status open_in_default_browser(const std::string& url) {
  GError* error = nullptr;
  if (g_app_info_launch_default_for_uri(url.c_str(), nullptr, &error)) return Ok();
  std::string message = error ? error->message : "unknown error";
  if (error) g_error_free(error);
  return Err(message);
}

}  // namespace galvorue
