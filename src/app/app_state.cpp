/*
 * Builds the shared state once at start-up. It creates the recordings root and the owner-only
 * state folder, then picks the bearer token and the recordings scope from the environment and the
 * stored session. Next it fills each setting from the environment, the build or a fallback, and
 * finally creates the folder for the chosen scope. Every failure on the way is reported and the
 * build carries on.
 */
#include "app/app_state.h"

#include <sys/stat.h>

#include "app/desktop_prefs.h"
#include "app/session_file.h"
#include "foundation/failure_report.h"
#include "util/console.h"
#include "util/os_error.h"
#include "util/private_folder.h"
#include "util/text.h"

namespace galvorue {
namespace {

// An empty built-in text is passed on as none rather than as an empty value.
std::optional<std::string> opt_if_set(const std::string& v) {
  if (v.empty()) return std::nullopt;
  return v;
}

// Recordings and their sidecars name clients: only the owner may list or read them.
void create_recordings_root(const std::filesystem::path& root) {
  if (auto made = create_private_folder(root); !made)
    report_failure("Failed to create recordings root directory: " + made.error());
}

// The state folder holds the API token, so only its owner may enter it. A folder that
// cannot be narrowed is still used, but the user is told that others may read the token.
void create_app_data_dir(const std::filesystem::path& dir) {
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  if (ec) {
    report_failure("Failed to create app data directory: " + os_error_text(ec));
    return;
  }
  // The owner-only rights are applied after creation too, so a folder that already existed with
  // wider rights is narrowed as well; a failure here is only reported.
  if (::chmod(dir.c_str(), 0700) != 0) {
    const std::string cause = last_os_error();
    const std::string text =
        "Failed to restrict the app data directory " + lossy_utf8(dir.string()) + " to its owner: " + cause;
    report_failure(text);
  }
}

}  // namespace

std::shared_ptr<AppState> AppState::create(const Env& env, const AppPaths& paths,
                                           const BuiltinSettings& builtin) {
  auto state = std::make_shared<AppState>();
  AppState& s = *state;

  s.recordings_root = paths.recordings_root;
  create_recordings_root(s.recordings_root);
  s.app_data_dir = paths.app_data_dir;
  s.session_path = paths.app_data_dir / "session.json";
  create_app_data_dir(paths.app_data_dir);

  std::optional<std::string> token;
  // A token set in the environment wins over the stored session's token; a blank one counts as
  // unset.
  if (auto env_token = env_text(env, kBearerTokenVariable); env_token && !is_blank(*env_token))
    token = trimmed(*env_token);
  // Used only when there is no session file: an environment token gives the unscoped folder, and
  // no token gives the signed-out folder.
  RecordingsScope fallback_scope = token ? RecordingsScope::unscoped() : RecordingsScope::signed_out();

  // One read serves both the token and the scope.
  auto session = load_session(s.session_path);
  if (session) {
    console().out("[GalvoRue] Session loaded from: " + lossy_utf8(s.session_path.string()));
    if (!token) token = trimmed(session->token);
  }
  // A loaded session decides the scope by its email, even when the token came from the
  // environment.
  RecordingsScope scope = session ? scope_for_email(session->email) : fallback_scope;

  s.age_public_key =
      env_setting(env, "GALVORUE_BACKEND_AGE_PUBLIC_KEY", opt_if_set(builtin.age_public_key), "");
  // A missing or faulty prefs file yields both audio flags true.
  DesktopPrefsFile prefs = read_desktop_prefs(desktop_prefs_path(s));

  s.backend_url =
      env_setting(env, "GALVORUE_BACKEND_URL", opt_if_set(builtin.backend_url), kLocalBackendFallback);
  s.upload_path =
      env_setting(env, "GALVORUE_BACKEND_UPLOAD_PATH", std::string(kBuiltinUploadPath), kUploadPathFallback);
  s.recordings_scope.set_if_ok(scope);
  s.api_token.set_if_ok(token);
  s.backend_model.set_if_ok(env_text(env, "GALVORUE_BACKEND_MODEL").value_or(kDefaultModel));
  if (auto key_id = env_text(env, "GALVORUE_BACKEND_KEY_ID"); key_id && !is_blank(*key_id))
    s.key_id = *key_id;
  s.web_url = env_setting(env, "GALVORUE_WEB_URL", builtin_web_url(builtin), builtin.second_web_url);
  s.record_system_audio.set_if_ok(prefs.record_system_audio);
  s.avoid_bluetooth_input.set_if_ok(prefs.avoid_bluetooth_input);

  // Runs after recordings_scope is set, so the folder it makes is the one for the chosen scope.
  if (auto ensured = ensure_recordings_dir(s); ensured)
    console().out("[GalvoRue] Recordings will be saved to: " +
                  lossy_utf8(current_recordings_dir(s).string()));
  else
    report_failure(ensured.error());
  return state;
}

}  // namespace galvorue
