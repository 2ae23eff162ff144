// A recording with its sidecar in a temp recordings folder, and the backend double it goes to.
#pragma once

#include <httplib.h>

#include <random>
#include <string>

#include "services/library/upload_sidecar.h"
#include "support/fake_backend.h"
#include "support/upload_fakes.h"
#include "util/sha256.h"

namespace galvorue::testing {

inline std::string random_bytes(size_t size, uint32_t seed = 7) {
  std::mt19937 rng(seed);
  std::string bytes(size, '\0');
  for (auto& b : bytes) b = static_cast<char>(rng() & 0xff);
  return bytes;
}

inline std::string sha256_hex(std::string_view bytes) {
  auto digest = sha256(bytes);
  return to_hex_lower(digest.data(), digest.size());
}

inline constexpr const char* kRecordingName = "recording_2025-01-31_14-05-09.ogg.age";

// A reply that confirms the upload, as the backend's own would.
inline Json confirming_reply(const Json& id = 7.5) {
  return {{"status", 201}, {"body", to_compact(Json{{"success", true}, {"data", {{"id", id}}}})}};
}

// Queues replies for the upload route, in order; later uploads get the double's default
// confirmation.
inline void script_uploads(FakeBackend& backend, const Json& replies) {
  backend.script_all("POST", "/api/upload", replies);
}

// A loopback port with no listener: connections to it are refused.
inline int closed_port() {
  httplib::Server probe;
  return probe.bind_to_any_port("127.0.0.1");  // the socket closes with the server
}

class UploadSetup {
 public:
  explicit UploadSetup(std::string backend_url) : world(std::move(backend_url)) {}

  // Writes the recording and (optionally) the sidecar that finalizing would have written.
  void make_recording(size_t size, bool with_sidecar = true) {
    bytes = random_bytes(size);
    write_text(recording(), bytes);
    if (with_sidecar)
      (void)ensure_upload_sidecar(
          recording().string(), "kid-in-sidecar",
          SidecarMetadata{30.0, " s1-α ", "42", "Client", "https://r", "progress_note"});
  }
  std::filesystem::path recording() const { return world.folder() / kRecordingName; }
  std::filesystem::path sidecar() const {
    return world.folder() / (std::string(kRecordingName) + ".upload.json");
  }

  UploadWorld world;
  std::string bytes;
};

}  // namespace galvorue::testing
