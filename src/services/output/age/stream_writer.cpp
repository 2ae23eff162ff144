#include "services/output/age/stream_writer.h"

#include <openssl/crypto.h>
#include <openssl/rand.h>

#include <algorithm>
#include <cstring>

#include "services/output/age/chacha20_poly1305.h"
#include "services/output/age/hkdf.h"
#include "services/output/age/openssl_error.h"

namespace galvorue::age {
namespace {

// STREAM nonce: an 11-byte big-endian chunk counter, then 1 for the last chunk and 0 otherwise.
std::array<uint8_t, 12> chunk_nonce(uint64_t counter, bool last) {
  std::array<uint8_t, 12> nonce{};
  for (int i = 10; i >= 3 && counter != 0; --i, counter >>= 8) nonce[static_cast<size_t>(i)] = counter & 0xff;
  nonce[11] = last ? 1 : 0;
  return nonce;
}

}  // namespace

StreamWriter::StreamWriter(std::unique_ptr<OutputFile> file)
    : file_(std::move(file)), plain_(std::make_unique<std::array<uint8_t, kChunkSize>>()) {
  sealed_.reserve(kChunkSize + kAeadTagSize);
}

// A writer dropped unfinished belongs to a recording whose failure its owner has already
// reported; closing it here is a best effort with no one left to tell.
StreamWriter::~StreamWriter() { (void)finish(); }

Result<std::unique_ptr<StreamWriter>> StreamWriter::start(std::unique_ptr<OutputFile> file,
                                                          std::string_view header, const FileKey& file_key) {
  std::unique_ptr<StreamWriter> writer(new StreamWriter(std::move(file)));
  std::array<uint8_t, kPayloadNonceSize> nonce{};
  if (RAND_bytes(nonce.data(), static_cast<int>(nonce.size())) != 1)
    return Err(openssl_error("random nonce"));
  if (auto s = hkdf_sha256(file_key.span(), nonce, "payload", writer->payload_key_.span()); !s)
    return std::unexpected(s.error());

  std::vector<uint8_t> start_bytes(header.begin(), header.end());
  start_bytes.insert(start_bytes.end(), nonce.begin(), nonce.end());
  std::span<const uint8_t> rest(start_bytes);
  if (auto s = write_all(*writer->file_, rest); !s) {
    writer->finished_ = true;  // a header that is not on disk has nothing to complete
    return std::unexpected(s.error());
  }
  return writer;
}

std::string StreamWriter::refusal() const {
  if (finished_) return "AGE writer already finished";
  return "AGE writer gave up after a failed write: " + *gave_up_;
}

Status StreamWriter::write(std::span<const uint8_t> bytes) {
  if (finished_ || gave_up_) return Err(refusal());
  // Nothing of this write is taken before the chunk from an earlier failure is on disk.
  if (auto s = write_sealed(); !s) return s;
  while (!bytes.empty()) {
    // A full chunk is sealed only once more data arrives: the last chunk may be empty only when
    // the whole payload is.
    if (plain_fill_ == kChunkSize) {
      if (auto s = write_sealed(); !s) {
        gave_up_ = s.error();
        return Err(refusal());
      }
      if (auto s = seal_held_chunk(false); !s) {
        gave_up_ = s.error();
        return Err(refusal());
      }
      // A refused chunk stays held; the bytes still fit in the emptied buffer, or the next turn
      // of this loop tries the file once more.
      (void)write_sealed();
    }
    size_t n = std::min(bytes.size(), kChunkSize - plain_fill_);
    std::memcpy(plain_->data() + plain_fill_, bytes.data(), n);
    plain_fill_ += n;
    bytes = bytes.subspan(n);
  }
  return Ok();
}

Status StreamWriter::seal_held_chunk(bool last) {
  sealed_.resize(plain_fill_ + kAeadTagSize);
  sealed_written_ = 0;
  auto nonce = chunk_nonce(counter_, last);
  auto s =
      chacha20_poly1305_seal(payload_key_.span(), nonce, {}, std::span(plain_->data(), plain_fill_), sealed_);
  if (!s) {
    sealed_.clear();
    return s;
  }
  ++counter_;
  OPENSSL_cleanse(plain_->data(), plain_fill_);
  plain_fill_ = 0;
  return Ok();
}

Status StreamWriter::write_sealed() {
  std::span<const uint8_t> rest = std::span(sealed_).subspan(sealed_written_);
  auto s = write_all(*file_, rest);
  sealed_written_ = sealed_.size() - rest.size();
  if (rest.empty()) {
    sealed_.clear();
    sealed_written_ = 0;
  }
  return s;
}

Status StreamWriter::finish() {
  if (finished_) return Ok();
  finished_ = true;
  file_->begin_end();
  Status last_chunk = write_sealed();
  if (last_chunk) last_chunk = seal_held_chunk(true);
  if (last_chunk) last_chunk = write_sealed();
  Status closed = file_->sync_and_close();
  payload_key_.wipe();
  OPENSSL_cleanse(plain_->data(), plain_->size());
  plain_fill_ = 0;
  if (!last_chunk) return Err("writing the last encrypted chunk", last_chunk.error());
  return closed;
}

}  // namespace galvorue::age
