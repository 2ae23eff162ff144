/*
 * Reads the state's default note type and model, and checks a new note type against the fixed
 * allowed list before storing it.
 */
#include "app/note_settings.h"

#include "util/text.h"

namespace galvorue {
namespace {

// Joins the allowed types for the error text, giving "progress_note, intake_note".
std::string allowed_list() {
  std::string list;
  for (const char* t : kAllowedNoteTypes) {
    if (!list.empty()) list += ", ";
    list += t;
  }
  return list;
}

bool is_allowed(const std::string& note_type) {
  for (const char* t : kAllowedNoteTypes)
    if (note_type == t) return true;
  return false;
}

}  // namespace

Result<std::string> get_default_note_type(const AppState& state) {
  return state.default_note_type.read("Lock error");
}

Result<std::string> set_default_note_type(const AppState& state, std::string_view note_type) {
  // For example, " Intake_Note " becomes "intake_note", which is allowed.
  std::string normalized = unicode_lower(unicode_trim(note_type));
  if (!is_allowed(normalized)) return Err("Invalid note type. Allowed: " + allowed_list());
  state.default_note_type.set_if_ok(normalized);
  return normalized;
}

Result<std::string> get_backend_model(const AppState& state) {
  return state.backend_model.read("Lock error");
}

}  // namespace galvorue
