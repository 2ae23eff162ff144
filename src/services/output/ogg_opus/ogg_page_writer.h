// Lays packets into Ogg pages (libogg) and writes each finished page to the encrypted output.
#pragma once

#include <ogg/ogg.h>

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "services/output/age/encrypted_output.h"
#include "util/result.h"

namespace galvorue {

class OggPageWriter {
 public:
  OggPageWriter(EncryptedOutput output, uint32_t serial);

  // A packet that ends its page, at granule position 0 (the Opus headers).
  Status write_header_packet(std::span<const uint8_t> packet);
  // An audio packet; a page is written once its segment table holds 255 lacing values. A page
  // the output refuses is held and written first the next time, so the stream keeps every page.
  Status write_packet(std::span<const uint8_t> packet, uint64_t granule);
  // The end-of-stream packet; writes out every page still held.
  Status write_last_packet(std::span<const uint8_t> packet, uint64_t granule);

  EncryptedOutput& output() { return output_; }

 private:
  struct StreamClear {
    void operator()(ogg_stream_state* s) const;
  };
  enum class Cut { Full, Flush };

  Status packet_in(std::span<const uint8_t> packet, uint64_t granule, bool bos, bool eos, Cut cut);
  Status write_pages(Cut cut);
  Status write_held_pages();

  EncryptedOutput output_;
  std::unique_ptr<ogg_stream_state, StreamClear> stream_;
  int64_t packet_no_ = 0;
  std::vector<uint8_t> held_pages_;  // whole pages out of libogg that the output has not taken yet
};

}  // namespace galvorue
