// The deep-link service's current link, as the page reads it with get_current: shared by
// the page side, which serves it, and the link handling, which replaces it on a later launch.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "util/cell.h"

namespace galvorue {

using CurrentDeepLinks = Cell<std::optional<std::vector<std::string>>>;

// The one argument after the program path, when there is exactly one and it is a URL of a
// registered scheme.
std::optional<std::vector<std::string>> single_scheme_link(const std::vector<std::string>& argv,
                                                           const std::vector<std::string>& schemes);

}  // namespace galvorue
