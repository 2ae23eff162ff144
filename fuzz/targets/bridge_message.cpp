// The page's bridge messages, read before anything about their sender is known.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "desktop/bridge/protocol.h"

using namespace galvorue;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  if (auto call = parse_bridge_message(text)) {
    (void)reply_envelope(Result<Json>(call->args));
    (void)safe_json_text(call->args);
    (void)validate_event_name(call->cmd);
  }
  (void)is_app_origin(text);
  return 0;
}
