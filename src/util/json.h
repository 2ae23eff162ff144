// JSON reading and writing.
//
// Records the program reads (state files, sidecars, command payloads) go through
// parse_strict and RecordReader: unknown keys are skipped; a known key given twice,
// a missing required key and a value of the wrong type are errors; null and absent
// both mean none; only white space may follow the value; a byte-order mark is refused.
// Everything written uses ordered_json so keys keep the order they are written in.
#pragma once

#include <cstddef>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "util/result.h"

namespace galvorue {

using Json = nlohmann::ordered_json;

// Every JSON text from outside the program is read here. Nesting deeper than this is
// refused, so no later copy, comparison or write of a value can run out of stack.
inline constexpr size_t kMaxJsonDepth = 64;

// kMark: a repeated key is kept under a hidden name so RecordReader refuses it.
// kLastWins: a repeated key keeps its last value, as common JSON readers do.
enum class DuplicateKeys { kMark, kLastWins };

// Any failure (syntax, a number beyond a double, nesting past kMaxJsonDepth) is an error
// value, never an exception.
Result<Json> parse_strict(std::string_view text, DuplicateKeys duplicates = DuplicateKeys::kMark);

// Pretty form with a two-space indent and no trailing line break.
std::string to_pretty(const Json& value);
// Compact form, keys in insertion order.
std::string to_compact(const Json& value);

// The shortest text that reads back as the same 32-bit float (3.3, not 3.299999952316284).
Json json_f32(float value);

// The value, or null for none: how every record writes an optional member.
template <class T>
Json json_or_null(const std::optional<T>& value) {
  return value ? Json(*value) : Json(nullptr);
}

// A JSON value's kind in words, as error texts name it ("a string", "integer `5`").
std::string describe_json_value(const Json& value);

class RecordReader {
 public:
  // record_name appears in errors, e.g. "struct SessionData".
  RecordReader(const Json& value, std::string record_name);

  // Fails unless the value is an object.
  Status expect_object() const;

  Result<std::string> req_string(std::string_view key) const;
  Result<std::optional<std::string>> opt_string(std::string_view key) const;
  Result<std::optional<bool>> opt_bool(std::string_view key) const;
  Result<std::optional<double>> opt_number(std::string_view key) const;
  Result<std::optional<int64_t>> opt_i64(std::string_view key) const;
  Result<std::optional<uint32_t>> opt_u32(std::string_view key) const;
  Result<int64_t> req_i64(std::string_view key) const;
  // The member as it stands (for nested records); nullopt when absent or null.
  Result<std::optional<Json>> opt_value(std::string_view key) const;

 private:
  Result<const Json*> find(std::string_view key, bool required) const;
  std::unexpected<std::string> type_error(const Json& v, std::string_view expected) const;

  const Json& value_;
  std::string record_name_;
};

}  // namespace galvorue
