// Makes this program the desktop's handler of a URL scheme.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "foundation/app_handle.h"
#include "util/result.h"

namespace galvorue {

class SchemeRegistrar {
 public:
  virtual ~SchemeRegistrar() = default;
  // Registers the scheme; a registration already in place is left as it is.
  virtual Status register_scheme(const std::string& scheme) = 0;
};

// The desktop registrar: a .desktop file that starts `executable` with the link, made the
// default for the scheme in the user's mimeapps.list. The same file is the program's
// launcher in the applications menu, with `icon` installed into the user's icon theme.
// Defined by the shell.
std::unique_ptr<SchemeRegistrar> make_desktop_scheme_registrar(std::filesystem::path executable,
                                                               std::optional<Rgba32Icon> icon = std::nullopt);

}  // namespace galvorue
