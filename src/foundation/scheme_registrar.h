// Makes this program the desktop's handler of a URL scheme.
#pragma once

#include <filesystem>
#include <memory>
#include <string>

#include "util/result.h"

namespace galvorue {

class SchemeRegistrar {
 public:
  virtual ~SchemeRegistrar() = default;
  // Registers the scheme; a registration already in place is left as it is.
  virtual Status register_scheme(const std::string& scheme) = 0;
};

// The desktop registrar: a handler .desktop file that starts `executable` with the link,
// made the default for the scheme in the user's mimeapps.list. Defined by the shell.
std::unique_ptr<SchemeRegistrar> make_desktop_scheme_registrar(std::filesystem::path executable);

}  // namespace galvorue
