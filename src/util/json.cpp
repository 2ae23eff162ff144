/*
 * Parses JSON through a SAX handler that forwards each event to the library's DOM builder while
 * counting depth and, in kMark mode, renaming repeated keys within one object. parse_strict wraps
 * this and turns every failure into an error text. RecordReader then looks up members of the
 * parsed object, refuses marked duplicates, and checks each value's type and range. The file also
 * writes values and describes them for error texts.
 */
#include "util/json.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <set>
#include <vector>

namespace galvorue {
namespace {

// A duplicate key is kept under a marked name, so the record reader can refuse a
// duplicate of a key it knows while unknown duplicates stay harmless, as unknown keys are.
constexpr std::string_view kDuplicateMark = "\x01\x02duplicate:";

// Builds the value while refusing what a later copy, comparison or write could not survive:
// nesting past kMaxJsonDepth (those walk the value recursively) and, when marking, hidden
// duplicates of known keys.
class BoundedSax {
 public:
  // The builder fills result directly; its false argument turns off its own exceptions.
  BoundedSax(Json& result, DuplicateKeys duplicates) : dom_(result, false), duplicates_(duplicates) {}

  bool null() { return dom_.null(); }
  bool boolean(bool v) { return dom_.boolean(v); }
  bool number_integer(Json::number_integer_t v) { return dom_.number_integer(v); }
  bool number_unsigned(Json::number_unsigned_t v) { return dom_.number_unsigned(v); }
  bool number_float(Json::number_float_t v, const Json::string_t& s) { return dom_.number_float(v, s); }
  bool string(Json::string_t& v) { return dom_.string(v); }
  bool binary(Json::binary_t& v) { return dom_.binary(v); }
  bool start_object(std::size_t n) {
    if (!enter()) return false;
    // Each open object gets its own key set, so the same key in a sibling or nested object is not
    // a duplicate.
    keys_.emplace_back();
    return dom_.start_object(n);
  }
  bool key(Json::string_t& k) {
    // insert fails only for a key already seen in this object. For {"a":1,"a":2} the second is
    // stored under the marked name, so the object holds both.
    if (duplicates_ == DuplicateKeys::kMark && !keys_.back().insert(k).second)
      k = std::string(kDuplicateMark) + k;
    return dom_.key(k);
  }
  bool end_object() {
    // These undo what start_object did: pop its key set and lower the depth.
    keys_.pop_back();
    --depth_;
    return dom_.end_object();
  }
  bool start_array(std::size_t n) {
    if (!enter()) return false;
    return dom_.start_array(n);
  }
  bool end_array() {
    --depth_;
    return dom_.end_array();
  }
  // Keeps the library's message for parse_strict; returning false stops the parse.
  bool parse_error(std::size_t pos, const std::string& tok, const nlohmann::detail::exception& ex) {
    error_ = ex.what();
    (void)pos;
    (void)tok;
    return false;
  }
  const std::string& error() const { return error_; }

 private:
  bool enter() {
    // Objects and arrays count together, so the 65th open level fails, for example 65 nested
    // arrays.
    if (++depth_ <= kMaxJsonDepth) return true;
    error_ = "nesting deeper than " + std::to_string(kMaxJsonDepth) + " levels";
    return false;
  }

  nlohmann::detail::json_sax_dom_parser<Json> dom_;
  DuplicateKeys duplicates_;
  size_t depth_ = 0;
  std::vector<std::set<std::string>> keys_;
  std::string error_;
};

// "[json.exception.parse_error.101] parse error at line 1, column 2: ..." -> "parse error at ...".
std::string strip_exception_prefix(std::string text) {
  // Text that does not start with a bracket, or that has no "] ", is returned unchanged.
  if (!text.empty() && text[0] == '[') {
    auto close = text.find("] ");
    if (close != std::string::npos) text.erase(0, close + 2);
  }
  return text;
}

}  // namespace

Result<Json> parse_strict(std::string_view text, DuplicateKeys duplicates) {
  // The three bytes are the UTF-8 byte-order mark. They are checked before parsing so the error
  // can name them.
  if (text.size() >= 3 && text.substr(0, 3) == "\xEF\xBB\xBF")
    return Err("expected value at line 1 column 1 (byte-order mark)");
  Json result;
  BoundedSax sax(result, duplicates);
  try {
    // The final true makes the parser require the whole input to be consumed, so only white space
    // may follow the value.
    bool ok = Json::sax_parse(text.begin(), text.end(), &sax, nlohmann::detail::input_format_t::json, true);
    // An empty handler error means no message was recorded, so a generic text is used.
    if (!ok) return Err(strip_exception_prefix(sax.error().empty() ? "parse error" : sax.error()));
  } catch (const std::exception& e) {
    // Whatever the reader throws is still "this text is not a value we accept".
    return Err(strip_exception_prefix(e.what()));
  }
  return result;
}

std::string to_pretty(const Json& value) { return value.dump(2); }
std::string to_compact(const Json& value) { return value.dump(); }

Json json_f32(float value) {
  // NaN and the infinities have no JSON form, so they become null.
  if (!std::isfinite(value)) return nullptr;
  char buf[64];
  // to_chars with no format writes the shortest text that reads back as the same float, so 3.3f
  // gives "3.3". strtod then yields the nearest double, which dumps as 3.3 again.
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value);
  *end = '\0';
  // The float's shortest text read back as a double dumps unchanged (1.0 stays a float).
  return Json(std::strtod(buf, nullptr));
}

std::string describe_json_value(const Json& v) {
  switch (v.type()) {
    case Json::value_t::null:
      return "null";
    case Json::value_t::boolean:
      return std::string("boolean `") + (v.get<bool>() ? "true" : "false") + "`";
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned:
      return "integer `" + v.dump() + "`";
    case Json::value_t::number_float:
      return "floating point `" + v.dump() + "`";
    case Json::value_t::string:
      // dump quotes and escapes the string, so it appears as a JSON literal.
      return "string " + v.dump();
    case Json::value_t::array:
      return "a sequence";
    case Json::value_t::object:
      return "a map";
    default:
      return "a value";
  }
}

// The reader keeps a reference, so the Json must outlive it.
RecordReader::RecordReader(const Json& value, std::string record_name)
    : value_(value), record_name_(std::move(record_name)) {}

Status RecordReader::expect_object() const {
  if (value_.is_object()) return Ok();
  // For an array this gives "invalid type: a sequence, expected struct SessionData".
  return Err("invalid type: " + describe_json_value(value_) + ", expected " + record_name_);
}

Result<const Json*> RecordReader::find(std::string_view key, bool required) const {
  if (auto s = expect_object(); !s) return std::unexpected(s.error());
  // In kMark mode a repeated key was stored under the mark plus its name, so that entry's presence
  // alone means the key came twice.
  std::string marked = std::string(kDuplicateMark) + std::string(key);
  if (value_.contains(marked)) return Err("duplicate field `" + std::string(key) + "`");
  auto it = value_.find(std::string(key));
  // Absent and null both mean none, but for a required key they produce different errors.
  if (it == value_.end() || it->is_null()) {
    if (required) {
      if (it == value_.end()) return Err("missing field `" + std::string(key) + "`");
      return Err("invalid type: null, expected a value for field `" + std::string(key) + "`");
    }
    // A null pointer inside a success means none, which the opt_ readers turn into nullopt.
    return static_cast<const Json*>(nullptr);
  }
  return &*it;
}

std::unexpected<std::string> RecordReader::type_error(const Json& v, std::string_view expected) const {
  return Err("invalid type: " + describe_json_value(v) + ", expected " + std::string(expected));
}

Result<std::string> RecordReader::req_string(std::string_view key) const {
  auto v = find(key, true);
  if (!v) return std::unexpected(v.error());
  if (!(*v)->is_string()) return type_error(**v, "a string");
  return (*v)->get<std::string>();
}

Result<std::optional<std::string>> RecordReader::opt_string(std::string_view key) const {
  auto v = find(key, false);
  if (!v) return std::unexpected(v.error());
  if (!*v) return std::optional<std::string>();
  if (!(*v)->is_string()) return type_error(**v, "a string");
  return std::optional<std::string>((*v)->get<std::string>());
}

Result<std::optional<bool>> RecordReader::opt_bool(std::string_view key) const {
  auto v = find(key, false);
  if (!v) return std::unexpected(v.error());
  if (!*v) return std::optional<bool>();
  if (!(*v)->is_boolean()) return type_error(**v, "a boolean");
  return std::optional<bool>((*v)->get<bool>());
}

Result<std::optional<double>> RecordReader::opt_number(std::string_view key) const {
  auto v = find(key, false);
  if (!v) return std::unexpected(v.error());
  if (!*v) return std::optional<double>();
  // Integers pass this check too and are converted to double.
  if (!(*v)->is_number()) return type_error(**v, "a number");
  return std::optional<double>((*v)->get<double>());
}

Result<std::optional<int64_t>> RecordReader::opt_i64(std::string_view key) const {
  auto v = find(key, false);
  if (!v) return std::unexpected(v.error());
  if (!*v) return std::optional<int64_t>();
  // Unsigned values also count as integers here. One above INT64_MAX, such as 9223372036854775808,
  // does not fit and is a type error.
  if ((*v)->is_number_integer() && !((*v)->is_number_unsigned() && (*v)->get<uint64_t>() > INT64_MAX))
    return std::optional<int64_t>((*v)->get<int64_t>());
  return type_error(**v, "i64");
}

Result<int64_t> RecordReader::req_i64(std::string_view key) const {
  auto v = find(key, true);
  if (!v) return std::unexpected(v.error());
  if ((*v)->is_number_integer() && !((*v)->is_number_unsigned() && (*v)->get<uint64_t>() > INT64_MAX))
    return (*v)->get<int64_t>();
  return type_error(**v, "i64");
}

Result<std::optional<uint32_t>> RecordReader::opt_u32(std::string_view key) const {
  auto v = find(key, false);
  if (!v) return std::unexpected(v.error());
  if (!*v) return std::optional<uint32_t>();
  const Json& j = **v;
  // Unsigned values are checked first; a signed integer is accepted only from 0 up to UINT32_MAX.
  if (j.is_number_unsigned() && j.get<uint64_t>() <= UINT32_MAX)
    return std::optional<uint32_t>(static_cast<uint32_t>(j.get<uint64_t>()));
  if (j.is_number_integer() && j.get<int64_t>() >= 0 && j.get<int64_t>() <= UINT32_MAX)
    return std::optional<uint32_t>(static_cast<uint32_t>(j.get<int64_t>()));
  // An integer out of range is an invalid value, not an invalid type: -1 gives "invalid value:
  // integer `-1`, expected u32". Floats and other kinds are type errors.
  if (j.is_number_integer()) return Err("invalid value: " + describe_json_value(j) + ", expected u32");
  return type_error(j, "u32");
}

Result<std::optional<Json>> RecordReader::opt_value(std::string_view key) const {
  auto v = find(key, false);
  if (!v) return std::unexpected(v.error());
  if (!*v) return std::optional<Json>();
  // The member is copied, so the result outlives the borrowed value.
  return std::optional<Json>(**v);
}

}  // namespace galvorue
