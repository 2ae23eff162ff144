/*
 * Checks what the program writes. It runs the age tools with captured output, splits an Ogg byte
 * stream into pages and their finished packets with libogg, and provides an age output file whose
 * writes and syncs follow a ScriptedDisk shared with the test. A test can script short writes, a
 * full disk or a failed sync.
 */
#include "support/output_tools.h"

#include <ogg/ogg.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "util/os_error.h"

namespace galvorue::testing {

std::string read_bytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Runs the command line inside sh -c under timeout 60. Its stdout and stderr go to files in
// scratch_dir that each call overwrites. exit_code is the exit status, or -1 when the command did
// not exit normally.
CommandResult run_command(const std::string& command_line, const std::filesystem::path& scratch_dir) {
  auto out_path = scratch_dir / "cmd.out";
  auto err_path = scratch_dir / "cmd.err";
  std::string full =
      "timeout 60 sh -c '" + command_line + "' >" + out_path.string() + " 2>" + err_path.string();
  int status = std::system(full.c_str());
  CommandResult result;
  result.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  result.out = read_bytes(out_path);
  result.err = read_bytes(err_path);
  return result;
}

// Takes the recipient from the "# public key: " line in the identity file, and the last such line
// wins. Throws if age-keygen fails or writes no such line.
AgeKey make_age_key(const std::filesystem::path& dir) {
  AgeKey key{dir / "identity.txt", {}};
  auto r = run_command("age-keygen -o " + key.identity_file.string(), dir);
  if (r.exit_code != 0) throw std::runtime_error("age-keygen failed: " + r.err);
  std::istringstream lines(read_bytes(key.identity_file));
  const std::string marker = "# public key: ";
  for (std::string line; std::getline(lines, line);)
    if (line.starts_with(marker)) key.recipient = line.substr(marker.size());
  if (key.recipient.empty()) throw std::runtime_error("age-keygen wrote no public key");
  return key;
}

std::optional<std::string> age_decrypt(const AgeKey& key, const std::filesystem::path& file,
                                       std::string* err) {
  // The plaintext is written beside the input with ".plain" added, so rec.age becomes
  // rec.age.plain. stderr is handed back even when decryption fails.
  auto plain = file.parent_path() / (file.filename().string() + ".plain");
  auto r =
      run_command("age -d -i " + key.identity_file.string() + " -o " + plain.string() + " " + file.string(),
                  file.parent_path());
  if (err) *err = r.err;
  if (r.exit_code != 0) return std::nullopt;
  return read_bytes(plain);
}

std::vector<OggPage> read_ogg_pages(const std::string& bytes, bool* all_pages_valid) {
  ogg_sync_state sync;
  ogg_sync_init(&sync);
  // The whole input goes into the sync buffer at once. A return of 0 from pageout therefore means
  // the bytes are used up, while a negative return marks skipped bytes, clears the valid flag and
  // keeps reading.
  char* buf = ogg_sync_buffer(&sync, static_cast<long>(bytes.size()));
  std::copy(bytes.begin(), bytes.end(), buf);
  ogg_sync_wrote(&sync, static_cast<long>(bytes.size()));

  std::optional<ogg_stream_state> stream;
  std::vector<OggPage> pages;
  bool valid = true;
  ogg_page og;
  for (;;) {
    int rc = ogg_sync_pageout(&sync, &og);
    if (rc == 0) break;
    if (rc < 0) {
      valid = false;
      continue;
    }
    OggPage page;
    page.serial = static_cast<uint32_t>(ogg_page_serialno(&og));
    page.sequence = static_cast<uint32_t>(ogg_page_pageno(&og));
    page.granule = ogg_page_granulepos(&og);
    page.bos = ogg_page_bos(&og) != 0;
    page.eos = ogg_page_eos(&og) != 0;
    page.continued = ogg_page_continued(&og) != 0;
    // Byte 26 of an Ogg page header is its segment count.
    page.segments = og.header[26];
    // Only the first page's serial gets a stream state. libogg's pagein rejects pages with another
    // serial, so those pages list no packets. A packet that spans pages is listed on the page
    // where it ends.
    if (!stream) {
      stream.emplace();
      ogg_stream_init(&*stream, ogg_page_serialno(&og));
    }
    ogg_stream_pagein(&*stream, &og);
    ogg_packet op;
    while (ogg_stream_packetout(&*stream, &op) == 1)
      page.packets.emplace_back(op.packet, op.packet + op.bytes);
    pages.push_back(std::move(page));
  }
  if (stream) ogg_stream_clear(&*stream);
  ogg_sync_clear(&sync);
  if (all_pages_valid) *all_pages_valid = valid;
  return pages;
}

namespace {

class ScriptedFile final : public age::OutputFile {
 public:
  explicit ScriptedFile(std::shared_ptr<ScriptedDisk> disk) : disk_(std::move(disk)) {}
  // Each write uses up one script entry, which caps how many bytes are taken. An entry of 0 with
  // non-empty input fails with ENOSPC, and an empty script takes everything. For example, a script
  // of {3, 0} takes 3 of 5 bytes, then makes the next write fail.
  Result<size_t> write_some(std::span<const uint8_t> bytes) override {
    size_t take = bytes.size();
    if (!disk_->script.empty()) {
      take = std::min(take, disk_->script.front());
      disk_->script.pop_front();
      if (take == 0 && !bytes.empty()) return std::unexpected(os_error_text(ENOSPC));
    }
    disk_->bytes.insert(disk_->bytes.end(), bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(take));
    return take;
  }
  // Only the first call counts a sync and marks the disk closed; later calls return Ok. With
  // fail_sync set, that first call reports EIO, and the disk is still left closed.
  Status sync_and_close() override {
    if (disk_->closed) return Ok();
    disk_->closed = true;
    ++disk_->syncs;
    if (disk_->fail_sync) return Err("flushing the recording to disk", os_error_text(EIO));
    return Ok();
  }

 private:
  std::shared_ptr<ScriptedDisk> disk_;
};

}  // namespace

std::unique_ptr<age::OutputFile> scripted_file(std::shared_ptr<ScriptedDisk> disk) {
  return std::make_unique<ScriptedFile>(std::move(disk));
}

}  // namespace galvorue::testing
