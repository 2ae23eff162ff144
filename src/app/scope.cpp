/*
 * Maps an account email to a hashed folder key, and a scope to its folder below the recordings
 * root. The current folder follows the state's scope cell and is created private to its owner.
 */
#include "app/scope.h"

#include "app/app_state.h"
#include "util/os_error.h"
#include "util/private_folder.h"
#include "util/sha256.h"
#include "util/text.h"

namespace galvorue {

std::optional<std::string> account_scope_key(const std::optional<std::string>& email) {
  if (!email || is_blank(*email)) return std::nullopt;
  // Trimmed and lower-cased first, so addresses that differ only by case or surrounding space
  // share one folder.
  std::string normalized = unicode_lower(unicode_trim(*email));
  auto digest = sha256(normalized);
  // The first 8 digest bytes as lower-case hex give "acc_" followed by 16 characters.
  return "acc_" + to_hex_lower(digest.data(), 8);
}

RecordingsScope scope_for_email(const std::optional<std::string>& email) {
  if (auto key = account_scope_key(email)) return RecordingsScope::account(*key);
  return RecordingsScope::unscoped();
}

std::filesystem::path scope_dir(const std::filesystem::path& root, const RecordingsScope& scope) {
  switch (scope.kind) {
    case RecordingsScope::Kind::kUnscoped:
      return root;
    case RecordingsScope::Kind::kAccount:
      return root / scope.account_key;
    case RecordingsScope::Kind::kSignedOut:
      return root / ".signed-out";
  }
  return root;
}

std::filesystem::path current_recordings_dir(const AppState& state) {
  auto g = state.recordings_scope.lock();
  // When the scope lock is poisoned, the root itself is used.
  if (!g) return state.recordings_root;
  return scope_dir(state.recordings_root, **g);
}

Status ensure_recordings_dir(const AppState& state) {
  if (auto made = create_private_folder(current_recordings_dir(state)); !made)
    return Err("Failed to create recordings directory", made.error());
  return Ok();
}

}  // namespace galvorue
