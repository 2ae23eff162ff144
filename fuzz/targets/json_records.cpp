// The strict JSON reader and every record the program reads from its own files: whatever
// the bytes, reading gives a value or an error, and a value that was read can be written.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "app/desktop_prefs.h"
#include "app/session_file.h"
#include "services/library/upload_sidecar.h"
#include "util/json.h"

using namespace galvorue;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  for (auto mode : {DuplicateKeys::kMark, DuplicateKeys::kLastWins}) {
    if (auto value = parse_strict(text, mode)) {
      Json copy = *value;
      (void)to_compact(copy);
      (void)to_pretty(copy);
    }
  }
  if (auto entry = parse_upload_sidecar(text)) (void)serialize_upload_sidecar(*entry);
  if (auto session = parse_session(text)) (void)serialize_session(*session);
  (void)serialize_desktop_prefs(parse_desktop_prefs(text));
  return 0;
}
