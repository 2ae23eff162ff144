// Which recordings folder is current: per account, the root itself, or ".signed-out".
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "util/result.h"

namespace galvorue {

struct AppState;

struct RecordingsScope {
  enum class Kind { kUnscoped, kAccount, kSignedOut };
  Kind kind = Kind::kSignedOut;
  std::string account_key;  // only for kAccount

  static RecordingsScope unscoped() { return {Kind::kUnscoped, {}}; }
  static RecordingsScope account(std::string key) { return {Kind::kAccount, std::move(key)}; }
  static RecordingsScope signed_out() { return {Kind::kSignedOut, {}}; }
  bool operator==(const RecordingsScope&) const = default;
};

// "acc_" + the first 8 bytes of SHA-256 of the trimmed, lower-cased address, in hex;
// none for an absent or blank address.
std::optional<std::string> account_scope_key(const std::optional<std::string>& email);

// Account with the address's key, or Unscoped when it gives none.
RecordingsScope scope_for_email(const std::optional<std::string>& email);

std::filesystem::path scope_dir(const std::filesystem::path& root, const RecordingsScope& scope);

// The folder of the current scope; a poisoned scope lock gives the recordings root. Creates nothing.
std::filesystem::path current_recordings_dir(const AppState& state);

// Creates the current folder with its parents: "Failed to create recordings directory: {e}".
Status ensure_recordings_dir(const AppState& state);

}  // namespace galvorue
