// Test support for the recording output: the reference age and opus-tools programs, an Ogg page
// reader, and an output file whose writes fail on cue.
#pragma once

#include <cstdint>
#include <deque>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "services/output/age/output_file.h"

namespace galvorue::testing {

struct CommandResult {
  int exit_code = -1;
  std::string out;
  std::string err;
};

// Runs a shell command line (the caller quotes its arguments) with a time limit of 60 s.
CommandResult run_command(const std::string& command_line, const std::filesystem::path& scratch_dir);

// A key pair made by age-keygen in `dir`.
struct AgeKey {
  std::filesystem::path identity_file;
  std::string recipient;  // age1...
};
AgeKey make_age_key(const std::filesystem::path& dir);

// `age -d -i identity` on the file; the plain text, or nullopt when age fails (its error in `err`).
std::optional<std::string> age_decrypt(const AgeKey& key, const std::filesystem::path& file,
                                       std::string* err = nullptr);

std::string read_bytes(const std::filesystem::path& path);

struct OggPage {
  uint32_t serial = 0;
  uint32_t sequence = 0;
  int64_t granule = 0;
  bool bos = false;
  bool eos = false;
  bool continued = false;
  int segments = 0;
  std::vector<std::vector<uint8_t>> packets;  // the packets that complete on this page
};
// Reads every page with libogg; `all_pages_valid` turns false when libogg had to skip bytes (a torn or
// corrupt page).
std::vector<OggPage> read_ogg_pages(const std::string& bytes, bool* all_pages_valid = nullptr);

// The disk behind a scripted output file: what reached it, and how the next writes behave.
struct ScriptedDisk {
  // Each write call takes the next step: it accepts at most that many bytes, and a step of 0 fails
  // the call with ENOSPC's text. With no step left, writes take everything.
  std::deque<size_t> script;
  std::vector<uint8_t> bytes;
  bool closed = false;
  int syncs = 0;
  bool fail_sync = false;  // the flush at the end fails with EIO's text
};
std::unique_ptr<age::OutputFile> scripted_file(std::shared_ptr<ScriptedDisk> disk);

}  // namespace galvorue::testing
