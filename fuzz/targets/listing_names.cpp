// What the recordings listing reads from a folder: file names, the times in them and in
// sidecars, and file times (the first eight bytes, any value a file system may hold).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "services/library/recording_kind.h"
#include "services/recordings_index/local_time.h"
#include "services/recordings_index/recordings_listing.h"

using namespace galvorue;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool zone = [] {
    setenv("TZ", "Europe/Berlin", 1);
    tzset();
    return true;
  }();
  (void)zone;
  std::string_view text(reinterpret_cast<const char*>(data), size);
  (void)recording_kind_of(text);
  for (auto parsed : {parse_file_name_time(text), parse_stored_time(text)}) {
    if (!parsed) continue;
    (void)unique_instant(*parsed);
    (void)display_time(*parsed);
  }
  if (size >= 8) {
    int64_t seconds;
    std::memcpy(&seconds, data, sizeof seconds);
    if (auto local = local_time_of(seconds)) {
      (void)unique_instant(*local);
      (void)display_time(*local);
    }
  }
  return 0;
}
