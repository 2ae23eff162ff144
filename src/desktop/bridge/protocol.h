// The wire form between the page's bridge script and the native side.
//
// The page posts one JSON text per call: {"cmd": "<name>", "args": {…}}. Every answer
// is one JSON text, {"ok":true,"value":…} or {"ok":false,"error":"<text>"}; the
// script resolves with the value or rejects with the plain error text.
#pragma once

#include <string>
#include <string_view>

#include "util/json.h"
#include "util/result.h"

namespace galvorue {

inline constexpr std::string_view kAssetScheme = "galvorue-ui";
inline constexpr std::string_view kAssetOrigin = "galvorue-ui://localhost";
inline constexpr std::string_view kMainPageUrl = "galvorue-ui://localhost/index.html";
inline constexpr std::string_view kPluginPrefix = "plugin:";

struct BridgeCall {
  std::string cmd;
  Json args = Json::object();  // the argument object ({} when none was sent)
};

Result<BridgeCall> parse_bridge_message(std::string_view text);

// Invalid UTF-8 (file names are bytes) is replaced, and everything outside ASCII is
// escaped, so the text is safe inside a script and never throws.
std::string reply_envelope(const Result<Json>& outcome);
std::string safe_json_text(const Json& value);

// Event names: non-empty, ASCII letters and digits, '-', '/', ':' and '_' only.
Status validate_event_name(std::string_view name);

// The body of the function that hands one event to the page's listeners, called with
// `name` (the event's name) and `payload` (its JSON text, from safe_json_text). The text
// is the same for every event, so the page compiles it once however often events come.
inline constexpr std::string_view kEventDeliveryBody = "window.__galvorueDeliver(name, JSON.parse(payload));";

// True for a URI of the embedded page's origin (galvorue-ui://localhost, no port).
bool is_app_origin(std::string_view uri);

}  // namespace galvorue
