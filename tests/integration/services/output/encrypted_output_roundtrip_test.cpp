// The encrypted output checked with the reference age decrypter.
#include <fcntl.h>
#include <gtest/gtest.h>

#include "services/output/age/encrypted_output.h"
#include "services/output/recording_file.h"
#include "support/fakes.h"
#include "support/output_tools.h"

namespace galvorue {
namespace {

using testing::ScriptedDisk;

std::string payload(size_t n) {
  std::string bytes(n, '\0');
  for (size_t i = 0; i < n; ++i) bytes[i] = static_cast<char>((i * 131 + i / 251) & 0xff);
  return bytes;
}

std::span<const uint8_t> as_bytes(const std::string& s) {
  return {reinterpret_cast<const uint8_t*>(s.data()), s.size()};
}

class EncryptedOutputRoundTrip : public ::testing::Test {
 protected:
  testing::TempDir dir;
  testing::AgeKey key = testing::make_age_key(dir.path());

  std::optional<std::string> decrypt_bytes(const std::vector<uint8_t>& file_bytes,
                                           std::string* err = nullptr) {
    auto path = dir / "scripted.age";
    testing::write_text(path, std::string(file_bytes.begin(), file_bytes.end()));
    return testing::age_decrypt(key, path, err);
  }
};

TEST_F(EncryptedOutputRoundTrip, DecryptsWithAgeForSizesAroundTheChunkBoundary) {
  for (size_t size : {0, 1, 65535, 65536, 65537, 131072}) {
    auto path = dir / ("payload-" + std::to_string(size) + ".age");
    auto fd = create_recording_file(path);
    ASSERT_TRUE(fd.has_value()) << fd.error();
    ASSERT_TRUE(fd->has_value());
    // Spaces and line breaks around the key are accepted.
    auto out = create_encrypted_output((*fd)->release(), " \n" + key.recipient + "\r\n ");
    ASSERT_TRUE(out.has_value()) << out.error();
    std::string plain = payload(size);
    ASSERT_TRUE(out->write(as_bytes(plain)));
    ASSERT_TRUE(out->finish());

    std::string err;
    auto decrypted = testing::age_decrypt(key, path, &err);
    ASSERT_TRUE(decrypted.has_value()) << size << ": " << err;
    EXPECT_EQ(*decrypted, plain) << size;
    EXPECT_EQ(testing::file_mode(path), 0600u);
  }
}

TEST_F(EncryptedOutputRoundTrip, RefusedRecipientLeavesAnEmptyFileAndClosesIt) {
  struct Case {
    std::string recipient;
    std::string error;
  };
  const Case cases[] = {
      {"age1qypqxpq9qcrsszg2pvxq6rs0zqg3yyc5z5tpwxqergd3c8g7rusqmwn7f3",
       "Invalid AGE recipient public key: invalid Bech32 encoding"},
      {"agx1qypqxpq9qcrsszg2pvxq6rs0zqg3yyc5z5tpwxqergd3c8g7rusq37xvsa",
       "Invalid AGE recipient public key: incorrect HRP"},
      {"age1qypqxpq9qcrsszg2pvxq6rs0zqg3yyc5z5tpwxqergd3c8g7ru28p0lr",
       "Invalid AGE recipient public key: incorrect pubkey length"},
      // A valid encoding of the all-zero point: no shared secret can be agreed with it.
      {"age1qqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqq5cu47z",
       "Failed to create AGE encryptor: X25519 key agreement"},
  };
  for (const Case& c : cases) {
    auto path = dir / "refused.age";
    std::filesystem::remove(path);
    auto created = create_recording_file(path);
    ASSERT_TRUE(created.has_value() && created->has_value());
    const int fd = (*created)->release();
    auto out = create_encrypted_output(fd, c.recipient);
    ASSERT_FALSE(out.has_value()) << c.recipient;
    EXPECT_TRUE(out.error().starts_with(c.error)) << out.error();
    EXPECT_EQ(std::filesystem::file_size(path), 0u);
    EXPECT_EQ(::fcntl(fd, F_GETFD), -1) << "the descriptor is closed";
  }
}

// The file refuses writes part-way; the age stream must still decrypt to exactly what the writer
// accepted, with no chunk lost, repeated or out of place.
TEST_F(EncryptedOutputRoundTrip, FailedWritesKeepTheStreamAligned) {
  constexpr size_t kHeader = 168 + 16;
  const std::string kDiskFull = "No space left on device (os error 28)";
  struct Write {
    size_t bytes;
    std::string error;  // empty: accepted
    size_t in_plain;    // how many of its bytes the decrypted file holds
  };
  struct Case {
    const char* name;
    std::deque<size_t> script;  // per write call: bytes the disk takes (0 = full disk)
    std::vector<Write> writes;
  };
  const Case cases[] = {
      // The first chunk's write stops after 1000 bytes; its tail goes out with the next write.
      {"tail kept", {kHeader, 1000, 0}, {{70000, "", 70000}, {10, "", 10}, {500, "", 500}}},
      // The disk is still full at the next write: that write is refused whole, the next one works.
      {"write refused", {kHeader, 1000, 0, 0}, {{70000, "", 70000}, {10, kDiskFull, 0}, {20, "", 20}}},
      // One write too large to hold while the disk stays full: the writer gives up, keeping what it took.
      {"gives up",
       {kHeader, 0, 0},
       {{200000, "AGE writer gave up after a failed write: " + kDiskFull, 131072},
        {10, "AGE writer gave up after a failed write: " + kDiskFull, 0}}},
  };
  for (const Case& c : cases) {
    auto disk = std::make_shared<ScriptedDisk>();
    disk->script = c.script;
    auto out = create_encrypted_output(testing::scripted_file(disk), key.recipient);
    ASSERT_TRUE(out.has_value()) << out.error();
    std::string expected;
    size_t offered = 0;
    for (const Write& w : c.writes) {
      std::string piece = payload(offered + w.bytes).substr(offered);
      offered += w.bytes;
      auto s = out->write(as_bytes(piece));
      EXPECT_EQ(s ? "" : s.error(), w.error) << c.name;
      expected += piece.substr(0, w.in_plain);
    }
    EXPECT_TRUE(out->finish()) << c.name;

    std::string err;
    auto decrypted = decrypt_bytes(disk->bytes, &err);
    ASSERT_TRUE(decrypted.has_value()) << c.name << ": " << err;
    EXPECT_EQ(decrypted->size(), expected.size()) << c.name;
    EXPECT_TRUE(*decrypted == expected) << c.name;
  }
}

TEST_F(EncryptedOutputRoundTrip, AFileCutOffBeforeItsLastChunkIsRejectedByAge) {
  auto disk = std::make_shared<ScriptedDisk>();
  auto out = create_encrypted_output(testing::scripted_file(disk), key.recipient);
  ASSERT_TRUE(out.has_value());
  ASSERT_TRUE(out->write(as_bytes(payload(70000))));
  // The final chunk cannot be written: finishing reports it and leaves the file incomplete.
  disk->script = {0};
  EXPECT_FALSE(out->finish());
  EXPECT_TRUE(disk->closed);
  std::string err;
  EXPECT_FALSE(decrypt_bytes(disk->bytes, &err).has_value());
}

}  // namespace
}  // namespace galvorue
