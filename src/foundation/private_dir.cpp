/*
 * Creates or checks a folder only the current user may use, and picks where the runtime folder
 * lives.
 */
#include "foundation/private_dir.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace galvorue {

Status ensure_private_dir(const std::filesystem::path& dir) {
  std::error_code ec;
  // Errors from the parents are ignored here; a parent that could not be made makes mkdir fail
  // below with its errno.
  if (dir.has_parent_path()) std::filesystem::create_directories(dir.parent_path(), ec);
  if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST)
    return Err("Failed to create folder " + dir.string(), std::strerror(errno));
  struct stat st {};
  // lstat rather than stat, so a symbolic link is reported as a link and refused by the folder
  // check.
  if (::lstat(dir.c_str(), &st) != 0)
    return Err("Failed to inspect folder " + dir.string(), std::strerror(errno));
  if (!S_ISDIR(st.st_mode)) return Err("Failed to use folder " + dir.string(), "not a folder");
  if (st.st_uid != ::getuid()) return Err("Failed to use folder " + dir.string(), "owned by another user");
  // A folder with mode 0755 is tightened to 0700; set-id and sticky bits also count as a
  // difference.
  if ((st.st_mode & 07777) != 0700 && ::chmod(dir.c_str(), 0700) != 0)
    return Err("Failed to restrict folder " + dir.string(), std::strerror(errno));
  return Ok();
}

std::filesystem::path runtime_dir(const Env& env, const std::filesystem::path& app_data_dir) {
  // A relative or empty value is ignored: "run" falls back to <app data>/run.
  if (auto runtime = env.get("XDG_RUNTIME_DIR"); runtime && !runtime->empty() && runtime->front() == '/')
    return std::filesystem::path(*runtime) / "galvorue";
  return app_data_dir / "run";
}

}  // namespace galvorue
