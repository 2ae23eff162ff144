// Folders only this user may enter, for the tray icon and the single-instance channel.
#pragma once

#include <filesystem>

#include "util/env.h"
#include "util/result.h"

namespace galvorue {

// Creates the folder (and its parents) when missing and makes sure it is a real folder
// owned by this user with mode 0700; a folder of another user or a symbolic link is an error.
Status ensure_private_dir(const std::filesystem::path& dir);

// "$XDG_RUNTIME_DIR/galvorue" when the variable names an absolute path, else
// "<app data>/run". Not created here.
std::filesystem::path runtime_dir(const Env& env, const std::filesystem::path& app_data_dir);

}  // namespace galvorue
