/*
 * Creates a folder with mode 0700 and confirms that what stands at the path is a real folder.
 * Parents come from create_directories and the folder itself from mkdir. lstat then checks the
 * result without following a symlink.
 */
#include "util/private_folder.h"

#include <sys/stat.h>

#include <cerrno>

#include "util/os_error.h"

namespace galvorue {

Status create_private_folder(const std::filesystem::path& folder) {
  std::error_code ec;
  if (folder.has_parent_path()) {
    std::filesystem::create_directories(folder.parent_path(), ec);
    if (ec) return Err(os_error_text(ec));
  }
  // An existing entry is accepted here and then examined by lstat.
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return Err(last_os_error());
  struct stat st {};
  if (::lstat(folder.c_str(), &st) != 0) return Err(last_os_error());
  if (!S_ISDIR(st.st_mode)) return Err(os_error_text(ENOTDIR));
  // An older folder made with the usual 0755 is narrowed too.
  if ((st.st_mode & 07777) != 0700 && ::chmod(folder.c_str(), 0700) != 0) return Err(last_os_error());
  return Ok();
}

}  // namespace galvorue
