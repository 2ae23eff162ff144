// The default note type (memory only) and the summary model as the page reads them.
#pragma once

#include <string>

#include "app/app_state.h"
#include "util/result.h"

namespace galvorue {

inline constexpr const char* kAllowedNoteTypes[] = {"progress_note", "intake_note"};

Result<std::string> get_default_note_type(const AppState& state);
// Trims, lower-cases, and stores one of the allowed types; a poisoned lock skips the store.
Result<std::string> set_default_note_type(const AppState& state, std::string_view note_type);
Result<std::string> get_backend_model(const AppState& state);

}  // namespace galvorue
