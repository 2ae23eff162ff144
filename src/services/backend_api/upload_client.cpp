/*
 * Posts one recording to the backend as a multipart form through libcurl. post_recording_upload
 * gets the open descriptor and its size from source_for_upload. It builds a form whose file part
 * libcurl pulls through read_file_part and seek_file_part. It checks the token and the URL's
 * transport before adding the Authorization header, and collects the reply in a ReplySink bounded
 * by max_reply_bytes. CurlHandles frees the form, the header list and the transfer on every return
 * path, and the reply goes to judge_upload_reply.
 */
#include "services/backend_api/upload_client.h"

#include <curl/curl.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <memory>

#include "foundation/backend_log.h"
#include "services/backend_api/upload_reply.h"
#include "services/http/curl_options.h"
#include "services/http/curl_transport.h"
#include "services/http/url_policy.h"
#include "util/os_error.h"
#include "util/text.h"

namespace galvorue {
namespace {

// The recording's open descriptor, read for one request from offset 0; libcurl pulls it
// through read_file_part. pread leaves the descriptor's own offset alone, so every
// attempt of a series can share it.
struct FileSource {
  int fd = -1;
  // Fixed when the source is made; it bounds every read and seek and is announced as the part's
  // length.
  curl_off_t size = 0;
  curl_off_t position = 0;
};

Result<FileSource> source_for_upload(const ResolvedRecording& recording) {
  // Fails with the resolved recording's own error when it has no open file.
  if (!recording.file) return Err(recording.file.error());
  int fd = (*recording.file)->get();
  // The size now, on the very descriptor that will be read.
  struct stat st {};
  if (::fstat(fd, &st) != 0) return Err(last_os_error());
  return FileSource{fd, static_cast<curl_off_t>(st.st_size), 0};
}

// Never more than the announced length; a file that shrank underneath aborts the request
// instead of sending a short body.
size_t read_file_part(char* buffer, size_t size, size_t items, void* arg) noexcept {
  auto* source = static_cast<FileSource*>(arg);
  // For example, size 1000 at position 990 with a 16384-byte buffer reads at most 10 bytes; at
  // position 1000 it returns 0, which ends the part.
  curl_off_t remaining = source->size - source->position;
  if (remaining <= 0) return 0;
  size_t wanted = std::min<size_t>(size * items, static_cast<size_t>(remaining));
  for (;;) {
    ssize_t n = ::pread(source->fd, buffer, wanted, static_cast<off_t>(source->position));
    // A read interrupted by a signal is retried; end of file before size, or any other error,
    // aborts the transfer.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return CURL_READFUNC_ABORT;
    source->position += n;
    return static_cast<size_t>(n);
  }
}

// Lets libcurl move within the part, for instance to send it again. SEEK_END with offset -10 on a
// 1000-byte file gives position 990. A target outside 0..size, or an unknown origin, is refused.
int seek_file_part(void* arg, curl_off_t offset, int origin) noexcept {
  auto* source = static_cast<FileSource*>(arg);
  curl_off_t at = origin == SEEK_SET   ? offset
                  : origin == SEEK_CUR ? source->position + offset
                  : origin == SEEK_END ? source->size + offset
                                       : -1;
  if (at < 0 || at > source->size) return CURL_SEEKFUNC_FAIL;
  source->position = at;
  return CURL_SEEKFUNC_OK;
}

// Shared by both reply callbacks of one upload: the body up to limit, whether the limit was hit,
// and whether the last head seen has ended.
struct ReplySink {
  std::string body;
  size_t limit = 0;
  bool overflowed = false;
  bool head_complete = false;
};

size_t take_reply_bytes(char* data, size_t size, size_t items, void* arg) noexcept {
  auto* sink = static_cast<ReplySink*>(arg);
  size_t n = size * items;
  // Returning 0, fewer bytes than offered, makes libcurl stop with a write error; overflowed lets
  // transfer_error report the size limit instead.
  if (sink->body.size() + n > sink->limit) {
    sink->overflowed = true;
    return 0;
  }
  try {
    sink->body.append(data, n);
  } catch (...) {
    return 0;
  }
  return n;
}

// A blank header line ends a head; only a final (non-1xx) head counts.
size_t watch_reply_head(char* data, size_t size, size_t items, void* arg) noexcept {
  auto* sink = static_cast<ReplySink*>(arg);
  std::string_view line(data, size * items);
  // A new status line starts a new head, so the flag that a 1xx head's blank line set is cleared
  // again when the final head begins. After the transfer the flag tells whether the last head was
  // complete.
  if (line.starts_with("HTTP/")) sink->head_complete = false;
  if (line == "\r\n" || line == "\n") {
    // The status line of a 1xx head is followed by another head.
    sink->head_complete = true;
  }
  return size * items;
}

struct CurlHandles {
  CURL* easy = nullptr;
  curl_mime* mime = nullptr;
  curl_slist* headers = nullptr;
  // Each member may still be null here after an early return.
  ~CurlHandles() {
    curl_slist_free_all(headers);
    curl_mime_free(mime);
    if (easy) curl_easy_cleanup(easy);
  }
};

Status build_form(CurlHandles& h, FileSource& source, const std::string& file_name,
                  const UploadInputs& inputs) {
  h.mime = curl_mime_init(h.easy);
  if (!h.mime) return Err("Failed to build multipart form");
  curl_mimepart* file = curl_mime_addpart(h.mime);
  curl_mime_name(file, "file");
  curl_mime_filename(file, file_name.c_str());
  if (curl_mime_type(file, media_type_for(file_name).c_str()) != CURLE_OK)
    return Err("Failed to set mime type: rejected");
  // The part has the known length source.size and is read through the callbacks, so source must
  // live until the transfer ends, as it does in post_recording_upload.
  curl_mime_data_cb(file, source.size, read_file_part, seek_file_part, nullptr, &source);
  for (const auto& part : text_parts(inputs)) {
    curl_mimepart* text = curl_mime_addpart(h.mime);
    curl_mime_name(text, part.name.c_str());
    curl_mime_data(text, part.value.c_str(), part.value.size());
  }
  return Ok();
}

std::string transfer_error(CURLcode code, const char* detail, const ReplySink& sink,
                           const UploadClient& client) {
  // A hit on the size limit is reported as such, not as libcurl's generic write error.
  if (sink.overflowed)
    return "reply body exceeds " + std::to_string(client.options.max_reply_bytes) + " bytes";
  std::string text = curl_easy_strerror(code);
  if (detail[0] != '\0') text += ": " + std::string(detail);
  return text;
}

}  // namespace

Result<UploadClient> build_upload_client(std::string base_url, std::string upload_path,
                                         UploadClientOptions options) {
  if (auto s = http::init_http_client_library(); !s) return Err("Failed to build HTTP client", s.error());
  return UploadClient{std::move(base_url), std::move(upload_path), options};
}

Result<Json> post_recording_upload(const UploadClient& client, const ResolvedRecording& recording,
                                   const UploadInputs& inputs) {
  auto source = source_for_upload(recording);
  if (!source) return Err("Failed to read file for upload", source.error());

  CurlHandles h;
  h.easy = curl_easy_init();
  if (!h.easy) return Err("Upload request failed: could not create a transfer");
  if (auto s = build_form(h, *source, recording.file_name, inputs); !s) return std::unexpected(s.error());

  const std::string url = upload_url(client.base_url, client.upload_path);
  const std::string shown_url = http::redact_userinfo(url);
  append_backend_log(log_line("UPLOAD", "POST " + shown_url + " file=" + lossy_utf8(recording.path.string()) +
                                            " size_bytes=" + std::to_string(source->size)));
  // Every failure before the reply gets the same prefix and the URL with its userinfo removed.
  auto send_failed = [&shown_url](std::string_view e) {
    return Err("Upload request failed: " + std::string(e) + ". URL: " + shown_url);
  };

  auto token = bearer_token(inputs.token);
  if (!token) return send_failed(token.error());
  // The backend files a recording under the account of its token: without one it has none.
  if (!*token) return send_failed("no API token");
  // Credentials are refused on any transport that credential_transport disallows; plain HTTP gets
  // its own text.
  if (auto allowed = http::credential_transport(url); !allowed) {
    bool plain_http = allowed.error().kind == http::TransportRefusal::kPlainHttp;
    return send_failed(plain_http ? "refusing to send credentials over plain HTTP" : allowed.error().text);
  }
  h.headers = curl_slist_append(h.headers, ("Authorization: Bearer " + **token).c_str());
  // No "Expect: 100-continue" round trip before the file.
  h.headers = curl_slist_append(h.headers, "Expect:");

  ReplySink sink;
  sink.limit = client.options.max_reply_bytes;
  char detail[CURL_ERROR_SIZE] = {0};
  http::set_common_options(h.easy, url, {client.options.connect_timeout, client.options.total_timeout},
                           detail);
  curl_easy_setopt(h.easy, CURLOPT_MIMEPOST, h.mime);
  curl_easy_setopt(h.easy, CURLOPT_HTTPHEADER, h.headers);
  curl_easy_setopt(h.easy, CURLOPT_WRITEFUNCTION, take_reply_bytes);
  curl_easy_setopt(h.easy, CURLOPT_WRITEDATA, &sink);
  curl_easy_setopt(h.easy, CURLOPT_HEADERFUNCTION, watch_reply_head);
  curl_easy_setopt(h.easy, CURLOPT_HEADERDATA, &sink);

  CURLcode code = curl_easy_perform(h.easy);
  long status = 0;
  curl_easy_getinfo(h.easy, CURLINFO_RESPONSE_CODE, &status);
  if (code != CURLE_OK) {
    std::string e = transfer_error(code, detail, sink, client);
    // An error after a complete final head with status 200 or more is a body read failure; any
    // other error is a send failure.
    if (sink.head_complete && status >= 200) return Err("Failed reading response body", e);
    return send_failed(e);
  }
  return judge_upload_reply(status, lossy_utf8(sink.body), shown_url);
}

}  // namespace galvorue
