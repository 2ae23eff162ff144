/*
 * Returns the launch's only argument as a one-element list when it starts with a registered scheme
 * and a colon: {"prog", "x:/a"} with scheme "x" gives {"x:/a"}.
 */
#include "foundation/current_deep_link.h"

namespace galvorue {

std::optional<std::vector<std::string>> single_scheme_link(const std::vector<std::string>& argv,
                                                           const std::vector<std::string>& schemes) {
  if (argv.size() != 2) return std::nullopt;
  for (const auto& scheme : schemes)
    if (argv[1].starts_with(scheme + ":")) return std::vector<std::string>{argv[1]};
  return std::nullopt;
}

}  // namespace galvorue
