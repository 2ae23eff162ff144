// The recorder's output on the recording file: Ogg Opus at 48 kHz mono, 16 kbit/s,
// encrypted to the age recipient while it is written.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "services/recorder/frame_sink.h"

namespace galvorue {

Result<std::unique_ptr<FrameSink>> open_encrypted_frame_sink(int fd, const std::string& recipient);

// Whether the text is an age X25519 recipient.
Status check_age_recipient(std::string_view recipient);

}  // namespace galvorue
