/*
 * Decides whether two paths name one recording: first by equal text, then by the file system's
 * identity of existing files, then by comparing resolved paths, so a file not yet there still
 * matches.
 */
#include "services/library/recording_identity.h"

namespace galvorue {

std::filesystem::path canonical_recording_path(const std::filesystem::path& recording) {
  std::error_code ec;
  auto canonical = std::filesystem::weakly_canonical(recording, ec);
  // When weakly_canonical fails, the absolute path is used instead; either result is then
  // normalised lexically, removing "." and "..".
  return (ec ? std::filesystem::absolute(recording, ec) : canonical).lexically_normal();
}

bool same_recording(const std::filesystem::path& a, const std::filesystem::path& b) {
  std::error_code ec;
  if (a == b || std::filesystem::equivalent(a, b, ec)) return true;
  return canonical_recording_path(a) == canonical_recording_path(b);
}

}  // namespace galvorue
