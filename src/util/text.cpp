/*
 * UTF-8 text helpers built on one strict decoder, decode_at, which accepts only well-formed
 * sequences and otherwise reports how many bytes the ill-formed part spans. Trimming, validation,
 * lossy conversion and debug quoting all walk the text with it, so they agree on what counts as
 * invalid. Lower-casing goes through ICU by way of UTF-16, while the ASCII helpers and
 * truncate_chars work on raw bytes.
 */
#include "util/text.h"

#include <unicode/ustring.h>
#include <unicode/utf8.h>

#include <cstdint>
#include <vector>

namespace galvorue {
namespace {

// Lists Unicode's White_Space code points explicitly, so the answer never depends on the process
// locale.
bool is_white_space(uint32_t cp) {
  return (cp >= 0x09 && cp <= 0x0D) || cp == 0x20 || cp == 0x85 || cp == 0xA0 || cp == 0x1680 ||
         (cp >= 0x2000 && cp <= 0x200A) || cp == 0x2028 || cp == 0x2029 || cp == 0x202F || cp == 0x205F ||
         cp == 0x3000;
}

// Length of the well-formed sequence at i, or 0 with *bad set to the length of the
// maximal ill-formed subpart (at least 1).
size_t decode_at(std::string_view s, size_t i, uint32_t* cp, size_t* bad) {
  auto b = [&](size_t k) { return static_cast<uint8_t>(s[k]); };
  // Callers keep i < s.size(); only the lead byte is read without a bounds check.
  uint8_t c = b(i);
  *bad = 1;
  if (c < 0x80) {
    *cp = c;
    return 1;
  }
  size_t need;
  uint32_t v;
  // lo and hi narrow the second byte only: after E0 it must be A0..BF and after F0 90..BF, which
  // refuses overlong forms; after ED it must be 80..9F, which refuses surrogates; after F4 80..8F
  // keeps the value at or below U+10FFFF.
  uint8_t lo = 0x80, hi = 0xBF;
  if (c >= 0xC2 && c <= 0xDF) {
    need = 1;
    v = c & 0x1F;
  } else if (c >= 0xE0 && c <= 0xEF) {
    need = 2;
    v = c & 0x0F;
    if (c == 0xE0) lo = 0xA0;
    if (c == 0xED) hi = 0x9F;
  } else if (c >= 0xF0 && c <= 0xF4) {
    need = 3;
    v = c & 0x07;
    if (c == 0xF0) lo = 0x90;
    if (c == 0xF4) hi = 0x8F;
  } else {
    // Stray continuation bytes, C0, C1 and F5..FF are never lead bytes, so they fail alone with
    // *bad = 1.
    return 0;
  }
  for (size_t k = 1; k <= need; ++k) {
    // A sequence cut off by the end counts the k bytes seen so far as one subpart, e.g. a trailing
    // "E2 82" gives *bad = 2.
    if (i + k >= s.size()) {
      *bad = k;
      return 0;
    }
    uint8_t t = b(i + k);
    uint8_t l = (k == 1) ? lo : 0x80, h = (k == 1) ? hi : 0xBF;
    // *bad = k leaves the offending byte unconsumed, so it starts the next decode: "E2 41" fails
    // with 1 and then decodes 'A'.
    if (t < l || t > h) {
      *bad = k;
      return 0;
    }
    // Worked example: "E2 82 AC" starts with v = 2, then 2<<6|2 = 130, then 130<<6|0x2C = 8364,
    // which is U+20AC.
    v = (v << 6) | (t & 0x3F);
  }
  *cp = v;
  return need + 1;
}

// Start of the last code point before end, for trimming from the right.
size_t last_start(std::string_view s, size_t end) {
  // Requires end > 0. Steps back over at most three continuation bytes; the byte found may still
  // be no lead byte, so the caller re-decodes.
  size_t i = end - 1;
  while (i > 0 && (static_cast<uint8_t>(s[i]) & 0xC0) == 0x80 && end - i < 4) --i;
  return i;
}

}  // namespace

std::string_view unicode_trim(std::string_view text) {
  size_t begin = 0;
  while (begin < text.size()) {
    uint32_t cp;
    size_t bad;
    size_t n = decode_at(text, begin, &cp, &bad);
    if (n == 0 || !is_white_space(cp)) break;
    begin += n;
  }
  size_t end = text.size();
  while (end > begin) {
    size_t start = last_start(text, end);
    uint32_t cp;
    size_t bad;
    size_t n = decode_at(text, start, &cp, &bad);
    // Requiring the decoded sequence to end exactly at end stops trimming at a broken or invalid
    // tail instead of cutting into it.
    if (n == 0 || start + n != end || !is_white_space(cp)) break;
    end = start;
  }
  // A view into text: it is valid only as long as the caller's buffer is.
  return text.substr(begin, end - begin);
}

std::string_view strip_leading(std::string_view text, char c) {
  while (!text.empty() && text.front() == c) text.remove_prefix(1);
  return text;
}

std::string_view strip_trailing(std::string_view text, char c) {
  while (!text.empty() && text.back() == c) text.remove_suffix(1);
  return text;
}

// Bytes at or above 0x80 pass through untouched, so multi-byte UTF-8 survives unchanged.
std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

bool ascii_iequals(std::string_view a, std::string_view b) {
  // The size test comes first, so texts of different lengths are refused without building two
  // lower-cased copies.
  return a.size() == b.size() && ascii_lower(a) == ascii_lower(b);
}

std::string unicode_lower(std::string_view text) {
  UErrorCode status = U_ZERO_ERROR;
  int32_t len16 = 0;
  // First pass with no buffer only measures the UTF-16 length; it leaves an overflow status, which
  // is why status is reset before the real call.
  u_strFromUTF8WithSub(nullptr, 0, &len16, text.data(), static_cast<int32_t>(text.size()), 0xFFFD, nullptr,
                       &status);
  status = U_ZERO_ERROR;
  std::vector<UChar> src(static_cast<size_t>(len16) + 1);
  u_strFromUTF8WithSub(src.data(), static_cast<int32_t>(src.size()), &len16, text.data(),
                       static_cast<int32_t>(text.size()), 0xFFFD, nullptr, &status);
  // Invalid bytes become U+FFFD rather than failing; any ICU failure returns the input unchanged.
  if (U_FAILURE(status)) return std::string(text);

  // "" is ICU's root locale: no Turkish, Azeri or Lithuanian special cases.
  std::vector<UChar> lower(static_cast<size_t>(len16) * 3 + 1);
  status = U_ZERO_ERROR;
  int32_t lower_len =
      u_strToLower(lower.data(), static_cast<int32_t>(lower.size()), src.data(), len16, "", &status);
  if (U_FAILURE(status)) return std::string(text);

  int32_t len8 = 0;
  status = U_ZERO_ERROR;
  // Measures the UTF-8 length first, then converts into a string of exactly that many bytes, with
  // no slot for a terminator.
  u_strToUTF8(nullptr, 0, &len8, lower.data(), lower_len, &status);
  std::string out(static_cast<size_t>(len8), '\0');
  status = U_ZERO_ERROR;
  u_strToUTF8(out.data(), len8, &len8, lower.data(), lower_len, &status);
  if (U_FAILURE(status) && status != U_STRING_NOT_TERMINATED_WARNING) return std::string(text);
  return out;
}

// An empty input is valid.
bool is_valid_utf8(std::string_view bytes) {
  size_t i = 0;
  while (i < bytes.size()) {
    uint32_t cp;
    size_t bad;
    size_t n = decode_at(bytes, i, &cp, &bad);
    if (n == 0) return false;
    i += n;
  }
  return true;
}

// Worked example: "E2 82 41" yields one U+FFFD for the two-byte subpart, then 'A'; "C0 80" yields
// two, since neither byte can start a sequence.
std::string lossy_utf8(std::string_view bytes) {
  std::string out;
  // Valid input is copied byte for byte; each invalid byte can grow into three.
  out.reserve(bytes.size());
  size_t i = 0;
  while (i < bytes.size()) {
    uint32_t cp;
    size_t bad;
    size_t n = decode_at(bytes, i, &cp, &bad);
    if (n == 0) {
      out += "\xEF\xBF\xBD";
      i += bad;
    } else {
      out.append(bytes.substr(i, n));
      i += n;
    }
  }
  return out;
}

// Counts lead bytes only. "héllo" with max_chars 2 stops at 'l', when chars is already 2, and
// returns "hé", 3 bytes long. With max_chars 0, a non-empty text gives "".
std::string truncate_chars(std::string_view text, size_t max_chars) {
  size_t chars = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    if ((static_cast<uint8_t>(text[i]) & 0xC0) != 0x80) {
      if (chars == max_chars) return std::string(text.substr(0, i));
      ++chars;
    }
  }
  return std::string(text);
}

std::string debug_quoted(std::string_view text) {
  std::string out = "\"";
  size_t i = 0;
  while (i < text.size()) {
    uint32_t cp;
    size_t bad;
    size_t n = decode_at(text, i, &cp, &bad);
    if (n == 0) {
      // Invalid input is written as the escape text, never as raw bytes, so the output is always
      // valid UTF-8.
      out += "\\u{fffd}";
      i += bad;
      continue;
    }
    switch (cp) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      case 0:
        out += "\\0";
        break;
      default:
        if (cp < 0x20 || cp == 0x7F || (cp >= 0x80 && cp < 0xA0)) {
          char buf[16];
          snprintf(buf, sizeof buf, "\\u{%x}", cp);
          out += buf;
        } else {
          out.append(text.substr(i, n));
        }
    }
    i += n;
  }
  out += "\"";
  return out;
}

std::string debug_optional(const std::optional<std::string>& value) {
  if (!value) return "None";
  return "Some(" + debug_quoted(*value) + ")";
}

}  // namespace galvorue
