/*
 * Reduces a path that arrives from the page to its last component and accepts it only when it is a
 * name the recordings list would show. Every refusal returns the caller's own text.
 */
#include "services/library/recording_path_guard.h"

#include "services/library/recording_kind.h"
#include "util/text.h"

namespace galvorue {

Result<std::filesystem::path> confine_to_recordings_dir(std::string_view given,
                                                        const std::filesystem::path& current_dir,
                                                        std::string_view refusal) {
  auto slash = given.rfind('/');
  // Only "/" splits, so "../../etc/x.wav" becomes "x.wav" under current_dir; a trailing slash, as
  // in "a.wav/", leaves an empty name, which is refused.
  std::string_view name = slash == std::string_view::npos ? given : given.substr(slash + 1);
  bool usable = !name.empty() && name != "." && name != ".." && name.find('\0') == std::string_view::npos &&
                is_valid_utf8(name) && recording_kind_of(name).has_value();
  if (!usable) return Err(std::string(refusal));
  return current_dir / std::string(name);
}

}  // namespace galvorue
