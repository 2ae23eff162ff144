// A later launch's message as the running copy reads it off the instance socket: any
// bytes decode to a request or an error, and a request survives being sent again.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "foundation/single_instance.h"
#include "util/text.h"

using namespace galvorue;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view line(reinterpret_cast<const char*>(data), size);
  auto request = decode_launch_request(line);
  if (!request) return 0;
  if (request->args.empty()) std::abort();  // the program path is always there
  // What a later launch encodes (text made valid UTF-8) is decoded unchanged.
  const std::string again = encode_launch_request(*request);
  if (again.back() != '\n') std::abort();
  auto decoded = decode_launch_request(std::string_view(again).substr(0, again.size() - 1));
  if (!decoded || decoded->args.size() != request->args.size()) std::abort();
  for (size_t i = 0; i < decoded->args.size(); ++i)
    if (decoded->args[i] != lossy_utf8(request->args[i])) std::abort();
  if (decoded->cwd != lossy_utf8(request->cwd)) std::abort();
  return 0;
}
