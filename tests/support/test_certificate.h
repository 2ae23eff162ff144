// A throwaway self-signed certificate for 127.0.0.1, made by the openssl command-line tool,
// for the backend double's HTTPS mode.
#pragma once

#include <filesystem>

namespace galvorue::testing {

struct TestCertificate {
  std::filesystem::path cert;  // PEM; also its own issuer, so a client may trust exactly this file
  std::filesystem::path key;   // PEM, unencrypted
};

// Writes cert.pem and key.pem (P-256, valid one day, subjectAltName IP:127.0.0.1) into `dir`;
// throws when openssl fails.
TestCertificate make_self_signed_certificate(const std::filesystem::path& dir);

}  // namespace galvorue::testing
