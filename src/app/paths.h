// The program's two base folders, resolved once from the environment.
#pragma once

#include <filesystem>

#include "util/env.h"

namespace galvorue {

struct AppPaths {
  std::filesystem::path app_data_dir;  // <local app data>/GalvoRue: session.json, desktop_prefs.json, Logs/
  std::filesystem::path recordings_root;  // <Documents>/GalvoRue/Recordings
};

// Local app data is $XDG_DATA_HOME (default ~/.local/share); Documents is the XDG
// documents folder, else $HOME/Documents, else the working folder.
AppPaths resolve_app_paths(const Env& env);

// The same rule with the folders given: a missing folder falls back to ".".
AppPaths app_paths_from(const std::filesystem::path& local_app_data, const std::filesystem::path& documents);

}  // namespace galvorue
