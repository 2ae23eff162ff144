// The Ogg Opus recording stream: its page layout read back with libogg after `age -d`, and its
// audio checked with opusinfo and opusdec.
#include "services/output/ogg_opus/ogg_opus_writer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <numbers>
#include <set>
#include <sstream>

#include "services/output/recording_file.h"
#include "support/fakes.h"
#include "support/hex.h"
#include "support/output_tools.h"

namespace galvorue {
namespace {

// 960 samples is 20 ms at 48 kHz, the frame size every test writes.
constexpr size_t kFrame = 960;

std::vector<float> tone_frame(size_t index) {
  std::vector<float> frame(kFrame);
  for (size_t i = 0; i < kFrame; ++i) {
    // Time counts from the start of the stream, so the tone keeps its phase across frames. The
    // peak of 0.3 + 0.18 = 0.48 stays clear of clipping.
    double t = static_cast<double>(index * kFrame + i) / 48000.0;
    frame[i] = static_cast<float>(0.3 * std::sin(2 * std::numbers::pi * 440 * t) +
                                  0.18 * std::sin(2 * std::numbers::pi * 1000 * t));
  }
  return frame;
}

// Amplitude of one frequency in the samples (Goertzel).
double goertzel_amplitude(std::span<const float> samples, double freq, double rate) {
  // Runs the Goertzel recurrence over all samples and turns its final state into the frequency's
  // power. 2·√power / N is the amplitude of a sinusoid that fits a whole number of periods into
  // the window.
  double coeff = 2 * std::cos(2 * std::numbers::pi * freq / rate);
  double s1 = 0, s2 = 0;
  for (float x : samples) {
    double s0 = x + coeff * s1 - s2;
    s2 = s1;
    s1 = s0;
  }
  // Rounding can make power slightly negative for an absent frequency, hence the clamp before the
  // square root.
  double power = s1 * s1 + s2 * s2 - coeff * s1 * s2;
  return 2 * std::sqrt(std::max(power, 0.0)) / static_cast<double>(samples.size());
}

class OggOpusWriterTest : public ::testing::Test {
 protected:
  testing::TempDir dir;
  testing::AgeKey key = testing::make_age_key(dir.path());
  std::filesystem::path path = dir / "recording.ogg.age";

  // Throws instead of asserting because gtest's ASSERT macros only work in functions that return
  // void. The inner optional is empty when the file already exists.
  EncryptedOutput open_output() {
    auto fd = create_recording_file(path);
    if (!fd) throw std::runtime_error(fd.error());
    if (!*fd) throw std::runtime_error("the file exists already");
    auto out = create_encrypted_output((*fd)->release(), key.recipient);
    if (!out) throw std::runtime_error(out.error());
    return std::move(*out);
  }

  // 48 kHz mono; the bitrate can be raised so that pages fill faster.
  OggOpusWriter open_writer(int32_t bitrate = 16000) {
    auto writer = OggOpusWriter::create(open_output(), 48000, 1, bitrate);
    if (!writer) throw std::runtime_error(writer.error());
    return std::move(*writer);
  }

  // Decrypts the file at path with the reference tool, throwing if it refuses, so every test that
  // reads pages also checks that the age file is complete.
  std::string plain_text() {
    std::string err;
    auto plain = testing::age_decrypt(key, path, &err);
    if (!plain) throw std::runtime_error("age -d failed: " + err);
    return *plain;
  }

  // The command-line Opus tools need the decrypted stream as a file of its own.
  std::filesystem::path plain_file() {
    auto ogg = dir / "recording.ogg";
    testing::write_text(ogg, plain_text());
    return ogg;
  }

  // The file as opusdec decodes it, as 48 kHz float samples.
  void decode_with_opusdec(const std::filesystem::path& ogg, std::vector<float>& decoded) {
    auto raw = dir / "decoded.f32";
    auto dec = testing::run_command(
        "opusdec --quiet --rate 48000 --float " + ogg.string() + " " + raw.string(), dir.path());
    ASSERT_EQ(dec.exit_code, 0) << dec.err;
    std::string bytes = testing::read_bytes(raw);
    decoded.resize(bytes.size() / sizeof(float));
    std::memcpy(decoded.data(), bytes.data(), decoded.size() * sizeof(float));
  }

  std::vector<testing::OggPage> pages() {
    bool valid = false;
    auto result = testing::read_ogg_pages(plain_text(), &valid);
    EXPECT_TRUE(valid) << "every page is whole and its checksum right";
    return result;
  }
};

// The pre-skip goes low byte first: 312 gives 0x38 then 0x01.
std::vector<uint8_t> expected_opus_head(uint16_t pre_skip) {
  std::vector<uint8_t> head = testing::bytes_of("OpusHead");
  for (uint8_t b : {1, 1, pre_skip & 0xff, pre_skip >> 8, 0x80, 0xbb, 0x00, 0x00, 0x00, 0x00, 0x00})
    head.push_back(static_cast<uint8_t>(b));
  return head;
}

std::vector<uint8_t> expected_opus_tags() {
  auto tags = testing::bytes_of("OpusTags");
  // 0x0c is 12, the length of "galvorue-app", as a little-endian 32-bit count before the vendor
  // string. The final four zeros are a user-comment count of zero.
  for (uint8_t b : {0x0c, 0, 0, 0}) tags.push_back(b);
  for (uint8_t b : testing::bytes_of("galvorue-app")) tags.push_back(b);
  for (uint8_t b : {0, 0, 0, 0}) tags.push_back(b);
  return tags;
}

// OpusHead and OpusTags alone on pages 1 and 2 at granule 0; one serial and consecutive sequence numbers.
void expect_header_pages(const std::vector<testing::OggPage>& pages, uint32_t serial, uint16_t pre_skip) {
  ASSERT_GE(pages.size(), 2u);
  EXPECT_TRUE(pages[0].bos);
  EXPECT_EQ(pages[0].granule, 0);
  ASSERT_EQ(pages[0].packets.size(), 1u);
  EXPECT_EQ(pages[0].packets[0], expected_opus_head(pre_skip));
  EXPECT_FALSE(pages[1].bos);
  EXPECT_EQ(pages[1].granule, 0);
  ASSERT_EQ(pages[1].packets.size(), 1u);
  EXPECT_EQ(pages[1].packets[0], expected_opus_tags());
  // Every page, header or audio, shares the writer's serial, and sequence numbers run 0, 1, 2 …
  // without gaps.
  for (size_t i = 0; i < pages.size(); ++i) {
    EXPECT_EQ(pages[i].serial, serial);
    EXPECT_EQ(pages[i].sequence, i);
  }
}

// opusinfo flags two things this layout does on purpose: the empty end-of-stream packet, and
// pages of 255 packets (5.1 s). Anything else it reports is a fault.
void expect_only_intended_opusinfo_warnings(const std::filesystem::path& ogg,
                                            const std::filesystem::path& scratch) {
  auto info = testing::run_command("opusinfo " + ogg.string(), scratch);
  const std::set<std::string> intended = {"WARNING: stream 1 has high muxing delay"};
  std::set<std::string> reported;
  std::istringstream lines(info.out + info.err);
  for (std::string line; std::getline(lines, line);) {
    std::string lower = line;
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    // Only lines mentioning a warning or an error, in any case, are checked. Leading whitespace is
    // dropped before they are compared with the allowed set.
    if (lower.find("warning") == std::string::npos && lower.find("error") == std::string::npos) continue;
    line.erase(0, line.find_first_not_of(" \t"));
    EXPECT_TRUE(intended.contains(line)) << "unexpected opusinfo report: " << line;
    reported.insert(line);
  }
  // opusinfo is expected to exit with 1 whenever it reported anything and with 0 otherwise.
  EXPECT_EQ(info.exit_code, reported.empty() ? 0 : 1) << info.out << info.err;
  EXPECT_NE(info.out.find("Channels: 1"), std::string::npos) << info.out;
}

TEST_F(OggOpusWriterTest, ThreeFramesEndOnOnePageAtTheTotalGranule) {
  auto writer = open_writer();
  EXPECT_EQ(writer.pre_skip(), 312);  // libopus's lookahead at 48 kHz
  for (size_t i = 0; i < 3; ++i) {
    ASSERT_TRUE(writer.write_frame(tone_frame(i)));
    // Each accepted frame advances the granule by 960 samples: 960, 1920, 2880.
    EXPECT_EQ(writer.granule(), (i + 1) * kFrame);
  }
  auto serial = writer.serial();
  auto pre_skip = writer.pre_skip();
  ASSERT_TRUE(std::move(writer).finish());

  auto p = pages();
  ASSERT_EQ(p.size(), 3u);
  expect_header_pages(p, serial, pre_skip);
  // 3 × 960 = 2880, counted without subtracting the pre-skip.
  EXPECT_EQ(p[2].granule, 2880);
  EXPECT_TRUE(p[2].eos);
  // The last audio packet carries the end of the stream: no empty packet follows it.
  ASSERT_EQ(p[2].packets.size(), 3u);
  for (size_t i = 0; i < 3; ++i) EXPECT_FALSE(p[2].packets[i].empty());
}

// A stream whose last frame fills a page: the end of the stream is never an empty packet alone
// on a page of its own, which decoders take for a trim of more than a packet.
TEST_F(OggOpusWriterTest, AStreamThatFillsAPageEndsWithAnAudioPacketAndNoWarning) {
  auto writer = open_writer();
  for (size_t i = 0; i < 255; ++i) ASSERT_TRUE(writer.write_frame(tone_frame(i)));
  ASSERT_TRUE(std::move(writer).finish());
  auto p = pages();
  ASSERT_GE(p.size(), 3u);
  // 255 × 960 = 244800.
  EXPECT_EQ(p.back().granule, 255 * 960);
  EXPECT_TRUE(p.back().eos);
  for (const auto& page : p)
    for (const auto& packet : page.packets) EXPECT_FALSE(packet.empty());
  expect_only_intended_opusinfo_warnings(plain_file(), dir.path());
}

// A recording stopped before its first frame: decoders refuse a stream with no audio past the
// pre-skip, so the writer ends it with one frame of silence.
TEST_F(OggOpusWriterTest, FinishedWithoutFramesEndsWithOneSilentFrameThatDecodes) {
  auto writer = open_writer();
  auto serial = writer.serial();
  auto pre_skip = writer.pre_skip();
  ASSERT_TRUE(std::move(writer).finish());
  auto p = pages();
  ASSERT_EQ(p.size(), 3u);
  expect_header_pages(p, serial, pre_skip);
  EXPECT_TRUE(p[2].eos);
  EXPECT_EQ(p[2].granule, static_cast<int64_t>(kFrame));
  ASSERT_EQ(p[2].packets.size(), 1u);
  EXPECT_FALSE(p[2].packets[0].empty());

  auto ogg = plain_file();
  expect_only_intended_opusinfo_warnings(ogg, dir.path());
  std::vector<float> decoded;
  ASSERT_NO_FATAL_FAILURE(decode_with_opusdec(ogg, decoded));
  // One silent frame minus the pre-skip: 960 − 312 = 648 samples.
  EXPECT_EQ(decoded.size(), kFrame - pre_skip);
  // Silence is judged with a 1e-3 tolerance for the codec's rounding.
  EXPECT_TRUE(std::all_of(decoded.begin(), decoded.end(), [](float s) { return std::abs(s) < 1e-3f; }));
}

TEST_F(OggOpusWriterTest, OpusinfoAndOpusdecAcceptAToneThatSurvivesTheRoundTrip) {
  constexpr size_t kFrames = 300;  // 6 s: one full page of 255 frames, then the rest
  auto writer = open_writer();
  for (size_t i = 0; i < kFrames; ++i) ASSERT_TRUE(writer.write_frame(tone_frame(i)));
  auto serial = writer.serial();
  auto pre_skip = writer.pre_skip();
  ASSERT_TRUE(std::move(writer).finish());

  auto p = pages();
  // Two header pages, a page of 255 frames, and a last page of 45.
  ASSERT_EQ(p.size(), 4u);
  expect_header_pages(p, serial, pre_skip);
  EXPECT_EQ(p[2].packets.size(), 255u);
  EXPECT_EQ(p[2].granule, 255 * 960);
  EXPECT_FALSE(p[2].eos);
  EXPECT_EQ(p[3].packets.size(), kFrames - 255);
  EXPECT_EQ(p[3].granule, static_cast<int64_t>(kFrames * kFrame));
  EXPECT_TRUE(p[3].eos);

  auto ogg = plain_file();
  expect_only_intended_opusinfo_warnings(ogg, dir.path());

  std::vector<float> decoded;
  ASSERT_NO_FATAL_FAILURE(decode_with_opusdec(ogg, decoded));
  // 300 × 960 − 312 = 287688 samples, as opusdec drops the pre-skip.
  EXPECT_EQ(decoded.size(), kFrames * kFrame - pre_skip);

  // Skip the encoder's start-up; measure over whole periods of both tones (1 s).
  std::span<const float> steady = std::span(decoded).subspan(48000, 48000);
  EXPECT_NEAR(goertzel_amplitude(steady, 440, 48000), 0.3, 0.03);
  EXPECT_NEAR(goertzel_amplitude(steady, 1000, 48000), 0.18, 0.03);
  // Low readings at 700 Hz and 2000 Hz show that the codec added no strong tone of its own.
  EXPECT_LT(goertzel_amplitude(steady, 700, 48000), 0.01);
  EXPECT_LT(goertzel_amplitude(steady, 2000, 48000), 0.01);
}

TEST_F(OggOpusWriterTest, DroppedWithoutFinishKeepsOnlyTheWrittenPagesInACompleteAgeFile) {
  {
    // The writer goes out of scope without finish(), so only what was already written stays.
    // pages() decrypting without error shows that the age stream was still completed.
    auto writer = open_writer();
    for (size_t i = 0; i < 3; ++i) ASSERT_TRUE(writer.write_frame(tone_frame(i)));
  }
  auto p = pages();
  ASSERT_EQ(p.size(), 2u) << "the frames of the unwritten page are lost, and no end-of-stream page";
  EXPECT_FALSE(p[1].eos);
}

TEST_F(OggOpusWriterTest, RefusesUnsupportedRatesAndChannelsAndFinishesTheOutput) {
  struct Case {
    uint32_t rate;
    uint8_t channels;
    const char* error;
  };
  const Case cases[] = {
      {44100, 1, "Unsupported Opus sample rate: 44100"},
      {48000, 3, "Unsupported Opus channels: 3"},
      {44100, 3, "Unsupported Opus sample rate: 44100"},  // the rate is checked first
      {48000, 0, "Unsupported Opus channels: 0"},
  };
  for (const Case& c : cases) {
    // open_output refuses an existing file, so the previous case's output is removed first.
    std::filesystem::remove(path);
    auto writer = OggOpusWriter::create(open_output(), c.rate, c.channels, 16000);
    ASSERT_FALSE(writer.has_value());
    EXPECT_EQ(writer.error(), c.error);
    // Even a refused writer finishes its encrypted output, leaving a valid age file with nothing
    // in it.
    EXPECT_EQ(plain_text(), "") << "the age stream is complete and holds nothing";
  }
}

TEST_F(OggOpusWriterTest, AFrameThatCannotBeEncodedChangesNothing) {
  auto writer = open_writer();
  ASSERT_TRUE(writer.write_frame(tone_frame(0)));
  std::vector<float> odd(100, 0.0f);  // not a valid Opus frame length
  // A failed encode leaves the granule and the page content unchanged, so writing can go on.
  auto s = writer.write_frame(odd);
  ASSERT_FALSE(s);
  EXPECT_EQ(s.error(), "Opus encode failed: invalid argument");
  EXPECT_EQ(writer.granule(), 960u);
  ASSERT_TRUE(writer.write_frame(tone_frame(1)));
  ASSERT_TRUE(std::move(writer).finish());
  auto p = pages();
  ASSERT_EQ(p.size(), 3u);
  EXPECT_EQ(p[2].packets.size(), 2u);
  // Only the two good frames are on the page: 2 × 960 = 1920.
  EXPECT_EQ(p[2].granule, 1920);
}

TEST_F(OggOpusWriterTest, APageTheDiskRefusesIsReportedAndWrittenOnceTheDiskHasRoom) {
  auto disk = std::make_shared<testing::ScriptedDisk>();
  disk->script = {168 + 16, 0, 0};  // after the header, the disk is full twice, then has room again
  auto out = create_encrypted_output(testing::scripted_file(disk), key.recipient);
  ASSERT_TRUE(out.has_value());
  // 64 kbit/s fills pages faster, so the scripted full disk is reached within the 4000-frame
  // limit.
  auto writer = OggOpusWriter::create(std::move(*out), 48000, 1, 64000);
  ASSERT_TRUE(writer.has_value()) << writer.error();

  std::optional<std::string> failure;
  size_t frames = 0;
  // The increment runs once more after the failing frame, so frames is the count including that
  // frame. If frame 5 fails, frames is 6 and the granule 6 × 960.
  for (; frames < 4000 && !failure; ++frames)
    if (auto s = writer->write_frame(tone_frame(frames)); !s) failure = s.error();
  ASSERT_TRUE(failure.has_value()) << "the disk never refused a page";
  EXPECT_EQ(*failure, "Failed writing Opus packet: No space left on device (os error 28)");
  EXPECT_EQ(writer->granule(), frames * kFrame) << "the failed frame still counts";
  for (size_t i = 0; i < 300; ++i) ASSERT_TRUE(writer->write_frame(tone_frame(frames + i)));
  ASSERT_TRUE(std::move(*writer).finish());

  // The scripted disk's bytes are copied to path because pages() and plain_file() decrypt the file
  // at path.
  testing::write_text(path, std::string(disk->bytes.begin(), disk->bytes.end()));
  auto p = pages();  // every page that reached the file is whole
  ASSERT_GE(p.size(), 4u);
  size_t gaps = 0;
  // Each pair of neighbours adds the number of sequence numbers skipped between them, so a dropped
  // page would show as a gap.
  for (size_t i = 1; i < p.size(); ++i) gaps += p[i].sequence - p[i - 1].sequence - 1;
  EXPECT_EQ(gaps, 0u) << "the refused page is written with a later one";
  EXPECT_TRUE(p.back().eos);
  // opusdec must decode the whole stream, including the page that was written late.
  auto dec = testing::run_command(
      "opusdec --quiet --rate 48000 " + plain_file().string() + " " + (dir / "decoded.wav").string(),
      dir.path());
  EXPECT_EQ(dec.exit_code, 0) << dec.err;
}

}  // namespace
}  // namespace galvorue
