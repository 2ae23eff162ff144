/*
 * Lists a folder's entry names with opendir and readdir, closing the directory on every exit after
 * a successful open.
 */
#include "services/library/folder_entries.h"

#include <dirent.h>

#include <cerrno>

#include "util/os_error.h"

namespace galvorue {

Result<std::vector<std::string>> list_folder_names(const std::filesystem::path& folder) {
  DIR* dir = ::opendir(folder.c_str());
  if (!dir) return Err("Failed reading recordings dir", last_os_error());
  std::vector<std::string> names;
  for (;;) {
    // readdir returns null both at the end and on failure; errno, cleared before each call, is the
    // only thing that tells the two apart.
    errno = 0;
    dirent* entry = ::readdir(dir);
    if (!entry) {
      int err = errno;
      ::closedir(dir);
      if (err != 0) return Err("Failed reading dir entry", os_error_text(err));
      return names;
    }
    std::string_view name(entry->d_name);
    if (name == "." || name == "..") continue;
    names.emplace_back(name);
  }
}

}  // namespace galvorue
