// Judging the backend's reply to an upload: only 200/201 with a JSON object that says
// success:true and carries a numeric data.id confirms it; anything else keeps the file.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "util/json.h"
#include "util/result.h"

namespace galvorue {

// The final checks on a parsed reply; the first failing one gives its text.
Status validate_upload_response(uint16_t status, const Json& value);

// Decides on a reply whose body was read whole (invalid UTF-8 already replaced), writing
// the UPLOAD log lines of each outcome. `url` is the URL as shown in texts.
Result<Json> judge_upload_reply(long status, const std::string& body, std::string_view url);

}  // namespace galvorue
