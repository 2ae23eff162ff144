/*
 * Makes the backend double's certificate by running the openssl tool inside `dir`, and turns a
 * non-zero exit, or either output file being absent, into an exception carrying openssl's exit
 * code and error text.
 */
#include "support/test_certificate.h"

#include <stdexcept>

#include "support/output_tools.h"

namespace galvorue::testing {

TestCertificate make_self_signed_certificate(const std::filesystem::path& dir) {
  TestCertificate made{dir / "cert.pem", dir / "key.pem"};
  auto r = run_command(
      "openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -days 1 -subj /CN=127.0.0.1"
      " -addext subjectAltName=IP:127.0.0.1 -keyout " +
          made.key.string() + " -out " + made.cert.string(),
      dir);
  if (r.exit_code != 0 || !std::filesystem::exists(made.cert) || !std::filesystem::exists(made.key))
    throw std::runtime_error("openssl req failed (" + std::to_string(r.exit_code) + "): " + r.err);
  return made;
}

}  // namespace galvorue::testing
