// The recording file on the test tree's own file system: the space it keeps ahead of its
// data while written, and what it still holds on disk once finished.
#include "services/output/age/output_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include "services/output/age/encrypted_output.h"
#include "support/fakes.h"

namespace galvorue {
namespace {

constexpr const char* kRecipient = "age1j426zwy736wd5hw9grjgaj5vzke733ldackye4frjmp6nheclarsljl6wh";
constexpr off_t kHeaderAndNonce = 168 + 16;
constexpr off_t kChunk = 64 * 1024;
constexpr off_t kSealedChunk = kChunk + 16;

struct DiskUse {
  off_t length = 0;
  off_t held = 0;   // bytes of disk the file holds
  off_t block = 0;  // the file system's block size
};

DiskUse disk_use(const std::filesystem::path& path) {
  struct stat st {};
  struct statvfs fs {};
  if (::stat(path.c_str(), &st) != 0 || ::statvfs(path.c_str(), &fs) != 0) ADD_FAILURE() << path;
  return {st.st_size, static_cast<off_t>(st.st_blocks) * 512, static_cast<off_t>(fs.f_bsize)};
}

off_t round_up(off_t n, off_t block) { return (n + block - 1) / block * block; }

// Whether the file system can allocate space ahead of a file's data at all.
bool keeps_space_ahead(const std::filesystem::path& dir) {
  const auto probe = dir / "probe";
  int fd = ::open(probe.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  const bool kept = ::fallocate(fd, FALLOC_FL_KEEP_SIZE, 0, 4096) == 0;
  ::close(fd);
  std::filesystem::remove(probe);
  return kept;
}

// What an age stream of `payload` plain bytes is on disk: the header, then 64 KiB chunks,
// each sealed with a 16-byte tag, the last one possibly empty.
off_t encrypted_length(off_t payload) {
  const off_t chunks = payload == 0 ? 1 : (payload + kChunk - 1) / kChunk;
  return kHeaderAndNonce + payload + chunks * 16;
}

// Writes `payload` bytes in Ogg-page-sized pieces; `while_open` sees the file before finish.
void write_recording(const std::filesystem::path& path, off_t payload,
                     const std::function<void()>& while_open) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  ASSERT_GE(fd, 0);
  auto out = create_encrypted_output(fd, kRecipient);
  ASSERT_TRUE(out) << out.error();
  const std::vector<uint8_t> piece(4021, 0x5a);
  for (off_t left = payload; left > 0;) {
    const auto n = static_cast<size_t>(std::min<off_t>(left, static_cast<off_t>(piece.size())));
    ASSERT_TRUE(out->write(std::span(piece).first(n)));
    left -= static_cast<off_t>(n);
  }
  while_open();
  ASSERT_TRUE(out->finish());
}

TEST(RecordingFileOnDisk, KeepsRoomForItsEndWhileWrittenAndHoldsOnlyItsDataOnceFinished) {
  testing::TempDir dir;
  const bool reserves = keeps_space_ahead(dir.path());
  // Only the header; less than one step of the reserve; a few steps.
  for (off_t payload : {off_t{0}, off_t{300 * 1024}, off_t{3 * 1024 * 1024 + 17}}) {
    SCOPED_TRACE(payload);
    const auto path = dir / ("rec-" + std::to_string(payload) + ".ogg.age");
    write_recording(path, payload, [&] {
      // The space for the stream's end (a held chunk, the last chunk and one to spare) is
      // already the file's, past the data written so far.
      const DiskUse open = disk_use(path);
      if (reserves) {
        EXPECT_GE(open.held, open.length + 3 * kSealedChunk);
      }
    });
    const DiskUse done = disk_use(path);
    EXPECT_EQ(done.length, encrypted_length(payload)) << "every byte written is kept";
    EXPECT_LE(done.held, round_up(done.length, done.block) + done.block)
        << done.held / 1024 << " KiB held for " << done.length << " bytes";
  }
}

}  // namespace
}  // namespace galvorue
