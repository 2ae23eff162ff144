// The recordings being uploaded right now, so that one recording is never sent twice at
// once (the loser would find the file gone and record a failure for a success).
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

namespace galvorue {

inline constexpr const char* kUploadInProgressText = "Upload already in progress for this recording";

// Holds a recording's place until it is destroyed.
class UploadTicket {
 public:
  explicit UploadTicket(std::string key) : key_(std::move(key)) {}
  ~UploadTicket();
  UploadTicket(const UploadTicket&) = delete;
  UploadTicket& operator=(const UploadTicket&) = delete;

 private:
  std::string key_;
};

// A ticket, or none when an upload of the same file is in flight.
std::unique_ptr<UploadTicket> try_begin_upload(const std::filesystem::path& recording);

}  // namespace galvorue
