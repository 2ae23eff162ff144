// Errors are values: a result holds the value or a text that names the failing step.
#pragma once

#include <expected>
#include <string>
#include <utility>

namespace galvorue {

template <class T>
using Result = std::expected<T, std::string>;

using Status = Result<void>;

inline std::unexpected<std::string> Err(std::string text) {
  return std::unexpected<std::string>(std::move(text));
}

// "step: cause", the house shape of an error text.
inline std::unexpected<std::string> Err(std::string_view step, std::string_view cause) {
  std::string text(step);
  text += ": ";
  text += cause;
  return std::unexpected<std::string>(std::move(text));
}

inline Status Ok() { return {}; }

}  // namespace galvorue
