// The encrypted output's chunk layout and its life cycle, on a file double.
#include "services/output/age/encrypted_output.h"

#include <gtest/gtest.h>

#include <numeric>

#include "support/output_tools.h"

namespace galvorue {
namespace {

using testing::ScriptedDisk;

constexpr const char* kRecipient = "age1j426zwy736wd5hw9grjgaj5vzke733ldackye4frjmp6nheclarsljl6wh";
constexpr size_t kHeaderAndNonce = 168 + 16;

std::vector<uint8_t> payload(size_t n) {
  std::vector<uint8_t> bytes(n);
  for (size_t i = 0; i < n; ++i) bytes[i] = static_cast<uint8_t>(i * 7 + 3);
  return bytes;
}

EncryptedOutput open_output(const std::shared_ptr<ScriptedDisk>& disk) {
  auto out = create_encrypted_output(testing::scripted_file(disk), kRecipient);
  if (!out) throw std::runtime_error(out.error());
  return std::move(*out);
}

TEST(EncryptedOutputLayout, SealsSixtyFourKibChunksAndHoldsAFullChunkUntilMoreArrives) {
  struct Case {
    size_t payload;
    std::vector<size_t> sealed_chunks;
  };
  const Case cases[] = {
      {0, {16}},
      {1, {17}},
      {65535, {65551}},
      {65536, {65552}},  // a full last chunk, never followed by an empty one
      {65537, {65552, 17}},
      {131072, {65552, 65552}},
  };
  for (const Case& c : cases) {
    for (size_t piece : {c.payload, size_t{1000}}) {
      auto disk = std::make_shared<ScriptedDisk>();
      auto out = open_output(disk);
      EXPECT_EQ(disk->bytes.size(), kHeaderAndNonce) << "the header is written at once";
      auto bytes = payload(c.payload);
      for (size_t at = 0; at < bytes.size(); at += std::max<size_t>(piece, 1))
        ASSERT_TRUE(out.write(std::span(bytes).subspan(at, std::min(piece, bytes.size() - at))));
      ASSERT_TRUE(out.finish());
      size_t expected = std::accumulate(c.sealed_chunks.begin(), c.sealed_chunks.end(), kHeaderAndNonce);
      EXPECT_EQ(disk->bytes.size(), expected) << c.payload << " bytes in pieces of " << piece;
      EXPECT_TRUE(disk->closed);
    }
  }
}

TEST(EncryptedOutputLayout, FinishReportsAFailedLastChunkOrFlush) {
  {
    auto disk = std::make_shared<ScriptedDisk>();
    auto out = open_output(disk);
    ASSERT_TRUE(out.write(payload(10)));
    disk->script = {0};  // the last chunk's write fails
    auto finished = out.finish();
    ASSERT_FALSE(finished);
    EXPECT_EQ(finished.error(), "writing the last encrypted chunk: No space left on device (os error 28)");
    EXPECT_TRUE(disk->closed);
  }
  {
    auto disk = std::make_shared<ScriptedDisk>();
    disk->fail_sync = true;
    auto out = open_output(disk);
    auto finished = out.finish();
    ASSERT_FALSE(finished);
    EXPECT_EQ(finished.error(), "flushing the recording to disk: Input/output error (os error 5)");
    EXPECT_TRUE(out.finish()) << "a second finish does nothing";
  }
}

TEST(EncryptedOutputLayout, FinishingIsOnceAndLaterWritesAreRefused) {
  auto disk = std::make_shared<ScriptedDisk>();
  auto out = open_output(disk);
  ASSERT_TRUE(out.write(payload(10)));
  ASSERT_TRUE(out.finish());
  size_t size = disk->bytes.size();
  EXPECT_TRUE(out.finish()) << "a second finish does nothing";
  EXPECT_EQ(disk->bytes.size(), size);
  EXPECT_EQ(disk->syncs, 1);
  auto refused = out.write(payload(1));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "AGE writer already finished");
}

TEST(EncryptedOutputLayout, DestroyingOrMovingFinishesExactlyOnce) {
  auto disk = std::make_shared<ScriptedDisk>();
  {
    auto out = open_output(disk);
    ASSERT_TRUE(out.write(payload(10)));
    EncryptedOutput moved = std::move(out);
    EXPECT_EQ(out.write(payload(1)).error(), "AGE writer already finished");
    EXPECT_FALSE(disk->closed);
  }
  EXPECT_TRUE(disk->closed);
  EXPECT_EQ(disk->bytes.size(), kHeaderAndNonce + 10 + 16);
}

TEST(EncryptedOutputLayout, HeaderThatCannotBeWrittenIsAWrapError) {
  auto disk = std::make_shared<ScriptedDisk>();
  disk->script = {100, 0};
  auto out = create_encrypted_output(testing::scripted_file(disk), kRecipient);
  ASSERT_FALSE(out.has_value());
  EXPECT_EQ(out.error(), "Failed to wrap AGE output: No space left on device (os error 28)");
}

TEST(EncryptedOutputLayout, AFileThatTakesNothingWithoutAnErrorFailsTheWrite) {
  struct TakesNothing final : age::OutputFile {
    Result<size_t> write_some(std::span<const uint8_t>) override { return 0; }
    Status sync_and_close() override { return Ok(); }
  };
  TakesNothing file;
  auto bytes = payload(5);
  std::span<const uint8_t> rest(bytes);
  auto s = age::write_all(file, rest);
  ASSERT_FALSE(s);
  EXPECT_EQ(s.error(), "failed to write whole buffer");
  EXPECT_EQ(rest.size(), 5u) << "the unwritten tail is kept";
}

}  // namespace
}  // namespace galvorue
