#include "services/output/ogg_opus/ogg_page_writer.h"

#include "util/panic.h"

namespace galvorue {
namespace {

// Above the largest possible page body (255 × 255 bytes): pages are cut only at 255 lacing values.
constexpr int kFillBeyondAnyBody = 65536;

}  // namespace

void OggPageWriter::StreamClear::operator()(ogg_stream_state* s) const {
  ogg_stream_clear(s);
  delete s;
}

OggPageWriter::OggPageWriter(EncryptedOutput output, uint32_t serial)
    : output_(std::move(output)), stream_(new ogg_stream_state{}) {
  if (ogg_stream_init(stream_.get(), static_cast<int>(serial)) != 0) panic("ogg_stream_init failed");
}

Status OggPageWriter::write_header_packet(std::span<const uint8_t> packet) {
  return packet_in(packet, 0, packet_no_ == 0, false, Cut::Flush);
}

Status OggPageWriter::write_packet(std::span<const uint8_t> packet, uint64_t granule) {
  return packet_in(packet, granule, false, false, Cut::Full);
}

Status OggPageWriter::write_last_packet(std::span<const uint8_t> packet, uint64_t granule) {
  return packet_in(packet, granule, false, true, Cut::Flush);
}

Status OggPageWriter::packet_in(std::span<const uint8_t> packet, uint64_t granule, bool bos, bool eos,
                                Cut cut) {
  ogg_packet op{};
  op.packet = const_cast<unsigned char*>(packet.data());
  op.bytes = static_cast<long>(packet.size());
  op.b_o_s = bos ? 1 : 0;
  op.e_o_s = eos ? 1 : 0;
  op.granulepos = static_cast<ogg_int64_t>(granule);
  op.packetno = packet_no_++;
  // libogg copies the packet; it fails only on an internal allocation failure.
  if (ogg_stream_packetin(stream_.get(), &op) != 0) panic("ogg_stream_packetin failed");
  return write_pages(cut);
}

// A page out of libogg is held until the output takes it: a refusal keeps it, in order,
// for the next write, so a disk that was full for a while leaves no hole in the stream.
Status OggPageWriter::write_pages(Cut cut) {
  ogg_page page;
  for (;;) {
    int ready = cut == Cut::Flush ? ogg_stream_flush(stream_.get(), &page)
                                  : ogg_stream_pageout_fill(stream_.get(), &page, kFillBeyondAnyBody);
    if (ready == 0) break;
    held_pages_.insert(held_pages_.end(), page.header, page.header + page.header_len);
    held_pages_.insert(held_pages_.end(), page.body, page.body + page.body_len);
  }
  return write_held_pages();
}

// Whole pages in one write, so the output takes all of them or none.
Status OggPageWriter::write_held_pages() {
  if (held_pages_.empty()) return Ok();
  if (auto s = output_.write(held_pages_); !s) return s;
  held_pages_.clear();
  return Ok();
}

}  // namespace galvorue
