/*
 * Wraps an age StreamWriter as the recording's byte sink and builds one. It parses the recipient,
 * draws a random file key, encodes the header with its single X25519 stanza, and then starts the
 * stream writer on the file. After finish() or a move, the writer is null: writes then fail, while
 * finish() and begin_end() do nothing.
 */
#include "services/output/age/encrypted_output.h"

#include <openssl/rand.h>

#include "services/output/age/header.h"
#include "services/output/age/openssl_error.h"
#include "services/output/age/recipient.h"
#include "services/output/age/stream_writer.h"
#include "util/text.h"

namespace galvorue {

EncryptedOutput::EncryptedOutput(std::unique_ptr<age::StreamWriter> writer) : writer_(std::move(writer)) {}

EncryptedOutput::EncryptedOutput(EncryptedOutput&& other) noexcept = default;

EncryptedOutput& EncryptedOutput::operator=(EncryptedOutput&& other) noexcept {
  // Finishes the writer this object already holds before taking the other one's, so that file is
  // completed rather than dropped.
  if (this != &other) {
    (void)finish();  // as in the destructor: the owner that cares has called finish() itself
    writer_ = std::move(other.writer_);
  }
  return *this;
}

// An unfinished output is one its owner gave up on after a reported failure: completing the
// file is a best effort with no caller to tell.
EncryptedOutput::~EncryptedOutput() { (void)finish(); }

Status EncryptedOutput::write(std::span<const uint8_t> bytes) {
  if (!writer_) return Err("AGE writer already finished");
  return writer_->write(bytes);
}

void EncryptedOutput::begin_end() {
  if (writer_) writer_->begin_end();
}

Status EncryptedOutput::finish() {
  if (!writer_) return Ok();
  Status finished = writer_->finish();
  // The writer is released whatever finish returned, so a second call returns Ok instead of
  // retrying.
  writer_.reset();
  return finished;
}

namespace {

Result<std::string> header_for(const age::PublicKey& recipient, const age::FileKey& file_key) {
  auto stanza = age::x25519_stanza(recipient, file_key);
  if (!stanza) return std::unexpected(stanza.error());
  return age::encode_header({*stanza}, file_key);
}

}  // namespace

Result<EncryptedOutput> create_encrypted_output(std::unique_ptr<age::OutputFile> file,
                                                std::string_view recipient) {
  // On any early return here, file is destroyed; for the descriptor overload, that closes the
  // descriptor.
  auto key = age::parse_x25519_recipient(unicode_trim(recipient));
  if (!key) return Err("Invalid AGE recipient public key", key.error());

  age::FileKey file_key;
  // A fresh random file key for each output. It goes to both the header encoding and the stream
  // writer.
  if (RAND_bytes(file_key.data(), static_cast<int>(file_key.size())) != 1)
    return Err("Failed to create AGE encryptor", age::openssl_error("random file key"));
  auto header = header_for(*key, file_key);
  if (!header) return Err("Failed to create AGE encryptor", header.error());

  auto writer = age::StreamWriter::start(std::move(file), *header, file_key);
  if (!writer) return Err("Failed to wrap AGE output", writer.error());
  return EncryptedOutput(std::move(*writer));
}

Result<EncryptedOutput> create_encrypted_output(int fd, std::string_view recipient) {
  return create_encrypted_output(age::fd_output_file(fd), recipient);
}

}  // namespace galvorue
