#pragma once

#include <cerrno>
#include <cstring>
#include <string>
#include <system_error>

namespace galvorue {

// The system's text for an error number, as "No such file or directory (os error 2)".
inline std::string os_error_text(int err) {
  return std::string(std::strerror(err)) + " (os error " + std::to_string(err) + ")";
}
inline std::string os_error_text(const std::error_code& ec) {
  if (ec.category() == std::system_category() || ec.category() == std::generic_category())
    return os_error_text(ec.value());
  return ec.message();
}
inline std::string last_os_error() { return os_error_text(errno); }

}  // namespace galvorue
