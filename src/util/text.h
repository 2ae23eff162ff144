// Text helpers: Unicode trimming and lower-casing, UTF-8 validation and lossy conversion.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace galvorue {

// Removes characters with the Unicode White_Space property from both ends.
std::string_view unicode_trim(std::string_view text);
inline std::string trimmed(std::string_view text) { return std::string(unicode_trim(text)); }
inline bool is_blank(std::string_view text) { return unicode_trim(text).empty(); }

// Every leading (or trailing) occurrence of one character removed: "//a/" -> "a/".
std::string_view strip_leading(std::string_view text, char c);
std::string_view strip_trailing(std::string_view text, char c);

// A-Z to a-z only: for protocol words (schemes, host names, header names, file suffixes).
std::string ascii_lower(std::string_view text);
bool ascii_iequals(std::string_view a, std::string_view b);

// Full Unicode lower-case mapping, independent of the process locale (ICU root locale).
std::string unicode_lower(std::string_view text);

bool is_valid_utf8(std::string_view bytes);

// Invalid sequences become U+FFFD, one per maximal ill-formed subpart.
std::string lossy_utf8(std::string_view bytes);

// The first max_chars Unicode scalar values of a valid UTF-8 text.
std::string truncate_chars(std::string_view text, size_t max_chars);

// Debug form of an optional text: None, or Some("...") with escapes for quotes,
// backslashes, control and non-printable characters.
std::string debug_optional(const std::optional<std::string>& value);
std::string debug_quoted(std::string_view text);

}  // namespace galvorue
