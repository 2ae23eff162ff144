// A command's argument text as the dispatcher reads it, then every kind of member read.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "foundation/args.h"

using namespace galvorue;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  auto object = parse_args_object(text);
  if (!object) return 0;
  Args args("fuzzed_command", *object);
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
