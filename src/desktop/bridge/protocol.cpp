/*
 * Parses the page's call text into a command name and an argument object, serialises every answer
 * into the ok/error envelope, and checks event names and the page's origin. Parsing and the
 * envelope are the two ends of each bridge call; the origin check decides whether a caller counts
 * as local.
 */
#include "desktop/bridge/protocol.h"

#include <glib.h>

namespace galvorue {

// Refuses anything but an object with a non-empty string "cmd"; an absent or null "args" keeps the
// default {}, while "args": [1] is refused.
Result<BridgeCall> parse_bridge_message(std::string_view text) {
  auto parsed = parse_strict(text);
  if (!parsed) return Err("Invalid IPC message", parsed.error());
  if (!parsed->is_object()) return Err("Invalid IPC message", "not an object");
  auto cmd = parsed->find("cmd");
  if (cmd == parsed->end() || !cmd->is_string() || cmd->get<std::string>().empty())
    return Err("Invalid IPC message", "missing command name");
  BridgeCall call{cmd->get<std::string>()};
  auto args = parsed->find("args");
  if (args != parsed->end() && !args->is_null()) {
    if (!args->is_object()) return Err("Invalid IPC message", "arguments are not an object");
    call.args = std::move(*args);
  }
  return call;
}

// Compact dump (indent -1) with ensure_ascii on and the replace handler, which writes U+FFFD for
// invalid UTF-8 instead of throwing.
std::string safe_json_text(const Json& value) {
  return value.dump(-1, ' ', true, Json::error_handler_t::replace);
}

std::string reply_envelope(const Result<Json>& outcome) {
  Json envelope = Json::object();
  if (outcome) {
    envelope["ok"] = true;
    envelope["value"] = *outcome;
  } else {
    envelope["ok"] = false;
    envelope["error"] = outcome.error();
  }
  return safe_json_text(envelope);
}

Status validate_event_name(std::string_view name) {
  if (name.empty()) return Err("Invalid event name", "empty");
  for (char c : name) {
    bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
              c == '/' || c == ':' || c == '_';
    if (!ok) return Err("Invalid event name", std::string(name));
  }
  return Ok();
}

bool is_app_origin(std::string_view uri) {
  GUri* parsed = g_uri_parse(std::string(uri).c_str(), G_URI_FLAGS_NONE, nullptr);
  if (!parsed) return false;
  const char* scheme = g_uri_get_scheme(parsed);
  const char* host = g_uri_get_host(parsed);
  bool ok = scheme && std::string_view(scheme) == kAssetScheme && host &&
            std::string_view(host) == "localhost" && g_uri_get_port(parsed) == -1 &&
            g_uri_get_userinfo(parsed) == nullptr;
  g_uri_unref(parsed);
  return ok;
}

}  // namespace galvorue
