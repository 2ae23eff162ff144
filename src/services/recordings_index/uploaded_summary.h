// The history entry of a recording whose upload the backend confirmed: built from its
// sidecar just before the local file and sidecar are removed.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "services/library/upload_sidecar.h"
#include "services/recordings_index/recording_index_entry.h"

namespace galvorue {

// Keeps the characters that are letters or numbers in the Unicode sense ("3f2a-91c0" -> "3f2a91c0").
std::string keep_alphanumeric(std::string_view text);

// Whole minutes, halves away from zero, held within 0..4294967295.
std::optional<uint32_t> round_duration_minutes(std::optional<double> minutes);

// A stored "%Y-%m-%d %H:%M:%S" time in the display form when it names one instant,
// else the trimmed text unchanged.
std::string display_stored_time(std::string_view stored);

// path "hist-<now_ms>-<session tag>", status "processed", history_only, sort_key now_ms.
RecordingIndexEntry uploaded_summary(const UploadQueueEntry& sidecar, int64_t now_ms);

}  // namespace galvorue
