// Errors are values: a result holds the value or a text that names the failing step.
//
// `Result<T>` is `std::expected<T, std::string>` that must not be dropped: the build
// treats an ignored `Result`/`Status` as an error (-Werror=unused-result), so every
// failure is handled, passed on, or discarded with a written reason.
#pragma once

#include <concepts>
#include <expected>
#include <string>
#include <string_view>
#include <utility>

namespace galvorue {

template <class T>
class [[nodiscard]] Result : public std::expected<T, std::string> {
 public:
  using Expected = std::expected<T, std::string>;
  using Expected::Expected;
  using Expected::operator=;

  constexpr Result() = default;
  // A plain expected (a library's, or one a caller built) becomes a Result as it is.
  constexpr Result(const Expected& other) : Expected(other) {}
  constexpr Result(Expected&& other) : Expected(std::move(other)) {}

  // Without it, `a == b` would also match expected's comparison with a plain value (the
  // Result b), whose definition then refers to itself. A template, so that
  // `result == value` never turns the value into a Result.
  template <class U>
  requires std::same_as<U, T>
  friend constexpr bool operator==(const Result& a, const Result<U>& b) {
    return static_cast<const Expected&>(a) == static_cast<const typename Result<U>::Expected&>(b);
  }
};

using Status = Result<void>;

[[nodiscard]] inline std::unexpected<std::string> Err(std::string text) {
  return std::unexpected<std::string>(std::move(text));
}

// "step: cause", the house shape of an error text.
[[nodiscard]] inline std::unexpected<std::string> Err(std::string_view step, std::string_view cause) {
  std::string text(step);
  text += ": ";
  text += cause;
  return std::unexpected<std::string>(std::move(text));
}

inline Status Ok() { return {}; }

}  // namespace galvorue

// Evaluates `expr` (a Result) once: on an error, returns that error from the enclosing
// function, whose Result or Status type takes it as it is; otherwise yields the value
// (nothing, for a Status). A GCC statement expression, so it can stand inside another
// expression: `auto config = TRY(parse_config(text));`.
#define TRY(expr)                                                                               \
  __extension__({                                                                               \
    auto galvorue_try_result_ = (expr);                                                         \
    if (!galvorue_try_result_) return std::unexpected(std::move(galvorue_try_result_).error()); \
    *std::move(galvorue_try_result_);                                                           \
  })
