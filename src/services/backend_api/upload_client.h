// The upload: one recording sent as a multipart/form-data POST with its metadata, the
// file streamed from disk (a known length, never held in memory), the reply judged.
#pragma once

#include <chrono>
#include <cstddef>
#include <string>

#include "services/backend_api/upload_request.h"
#include "services/library/resolved_recording.h"
#include "util/json.h"
#include "util/result.h"

namespace galvorue {

struct UploadClientOptions {
  std::chrono::milliseconds connect_timeout{45'000};
  std::chrono::milliseconds total_timeout{900'000};  // connecting, sending the file and the reply
  // A reply longer than this is not read on: it fails as a body read error.
  size_t max_reply_bytes = 8 * 1024 * 1024;
};

struct UploadClient {
  std::string base_url;
  std::string upload_path;
  UploadClientOptions options;
};

// "Failed to build HTTP client: {e}" when the HTTP library cannot be set up.
Result<UploadClient> build_upload_client(std::string base_url, std::string upload_path,
                                         UploadClientOptions options = {});

// Sends the recording, read from its open descriptor, and returns the backend's reply
// unchanged once it confirms the upload; otherwise the error text. The file is only read.
Result<Json> post_recording_upload(const UploadClient& client, const ResolvedRecording& recording,
                                   const UploadInputs& inputs);

}  // namespace galvorue
