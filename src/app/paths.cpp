/*
 * Resolves the two base folders from environment variables and GLib's documents folder, accepting
 * only absolute, valid UTF-8 values. The results go to app_paths_from, which appends the program's
 * folder names and falls back to the working folder.
 */
#include "app/paths.h"

#include <glib.h>

#include <optional>

#include "util/text.h"

namespace galvorue {
namespace {

std::optional<std::filesystem::path> absolute_var(const Env& env, const char* name) {
  auto v = env.get(name);
  // An empty, non-UTF-8 or relative value counts as unset, so the caller tries its next source.
  if (!v || v->empty() || !is_valid_utf8(*v) || (*v)[0] != '/') return std::nullopt;
  return std::filesystem::path(*v);
}

std::filesystem::path local_app_data(const Env& env) {
  if (auto dir = absolute_var(env, "XDG_DATA_HOME")) return *dir;
  if (auto home = absolute_var(env, "HOME")) return *home / ".local" / "share";
  // An empty path means no source was found; app_paths_from turns it into ".".
  return {};
}

std::filesystem::path documents(const Env& env) {
  // GLib reads user-dirs.dirs for the documents folder; it has none when that file lacks it.
  if (const char* dir = g_get_user_special_dir(G_USER_DIRECTORY_DOCUMENTS)) {
    if (dir[0] == '/') return dir;
  }
  if (auto home = absolute_var(env, "HOME")) return *home / "Documents";
  return {};
}

}  // namespace

AppPaths app_paths_from(const std::filesystem::path& local, const std::filesystem::path& docs) {
  std::filesystem::path data_base = local.empty() ? std::filesystem::path(".") : local;
  std::filesystem::path docs_base = docs.empty() ? std::filesystem::path(".") : docs;
  return AppPaths{data_base / "GalvoRue", docs_base / "GalvoRue" / "Recordings"};
}

AppPaths resolve_app_paths(const Env& env) { return app_paths_from(local_app_data(env), documents(env)); }

}  // namespace galvorue
