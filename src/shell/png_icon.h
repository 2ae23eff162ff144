// The window icon as PNG bytes, for the desktop files that name an icon file.
#pragma once

#include <string>

#include "foundation/app_handle.h"
#include "util/result.h"

namespace galvorue {

Result<std::string> encode_png(const Rgba32Icon& icon);

}  // namespace galvorue
