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
