// Fixed-size key material that is wiped when it goes out of scope.
#pragma once

#include <openssl/crypto.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace galvorue::age {

template <size_t N>
class Secret {
 public:
  Secret() = default;
  // Copies, never moves: a user-declared copy constructor suppresses the implicit move, so each
  // instance holds its own bytes and wipes them itself.
  Secret(const Secret& other) : bytes_(other.bytes_) {}
  Secret& operator=(const Secret& other) {
    bytes_ = other.bytes_;
    return *this;
  }
  ~Secret() { wipe(); }

  // OPENSSL_cleanse zeroes the bytes in a way the compiler may not drop as a dead store; the
  // object stays usable and then holds zeros.
  void wipe() { OPENSSL_cleanse(bytes_.data(), bytes_.size()); }
  uint8_t* data() { return bytes_.data(); }
  const uint8_t* data() const { return bytes_.data(); }
  static constexpr size_t size() { return N; }
  std::span<uint8_t, N> span() { return bytes_; }
  std::span<const uint8_t, N> span() const { return bytes_; }

 private:
  // All zero until filled through data() or span().
  std::array<uint8_t, N> bytes_{};
};

using Key32 = Secret<32>;
using FileKey = Secret<16>;

}  // namespace galvorue::age
