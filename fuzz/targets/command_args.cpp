// A command's argument object as the page bridge reads it, then every kind of member read.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "desktop/bridge/protocol.h"
#include "foundation/args.h"

using namespace galvorue;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  auto call = parse_bridge_message(R"({"cmd":"fuzzed_command","args":)" + std::string(text) + "}");
  if (!call) return 0;
  Args args(call->cmd, call->args);
  for (const char* key : {"path", "payload", "deleteFile", "maxLines", "value", "id"}) {
    (void)args.str(key);
    (void)args.opt_str(key);
    (void)args.boolean(key);
    (void)args.f32(key);
    (void)args.opt_f64(key);
    (void)args.opt_u32(key);
  }
  return 0;
}
