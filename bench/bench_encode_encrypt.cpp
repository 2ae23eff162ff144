// CPU cost of the recording pipeline (Opus encode, Ogg pages, age encryption, file) per second of
// audio, against the encoder alone (the floor) and ffmpeg piped into age (a peer), on the same
// input, alternating the three.
//
//   bench_encode_encrypt --recipient age1... --work-dir DIR [--minutes 10] [--runs 5]
#include <opus/opus.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "bench_support.h"
#include "services/output/age/encrypted_output.h"
#include "services/output/ogg_opus/ogg_opus_writer.h"
#include "services/output/recording_file.h"

namespace {

using namespace galvorue;

constexpr const char* kProgram = "bench_encode_encrypt";
constexpr int kRate = 48000;
// kFrame is 960 samples, which is 20 ms at 48000 Hz, the frame size both the floor and the writer
// encode.
constexpr size_t kFrame = 960;
constexpr int kBitrate = 16000;

struct Options {
  std::string recipient;
  std::filesystem::path work_dir;
  double minutes = 10;
  int runs = 5;
};

[[noreturn]] void fail(const std::string& what) { bench::fail(kProgram, what); }

// parse_common_options seeds the numbers map with the defaults 10 and 5, so an absent flag keeps
// them. The run count is truncated to an int.
Options parse_options(int argc, char** argv) {
  auto common = bench::parse_common_options(argc, argv, kProgram, {{"--minutes", 10}, {"--runs", 5}},
                                            "--recipient age1... --work-dir DIR [--minutes M] [--runs N]");
  return Options{common.recipient, common.work_dir, common.numbers["--minutes"],
                 static_cast<int>(common.numbers["--runs"])};
}

// Returns the process CPU seconds for libopus alone, with the packets thrown away. Creating and
// destroying the encoder fall inside the timed span. An empty output exits only after timing has
// stopped.
double run_floor(const std::vector<float>& input) {
  double start = bench::process_cpu_seconds();
  int err = 0;
  OpusEncoder* enc = opus_encoder_create(kRate, 1, OPUS_APPLICATION_VOIP, &err);
  if (err != OPUS_OK) fail("opus_encoder_create failed");
  opus_encoder_ctl(enc, OPUS_SET_BITRATE(kBitrate));
  std::array<unsigned char, 4000> packet{};
  size_t bytes = 0;
  // Only whole 960-sample frames are encoded. main sizes the input to whole frames, so no samples
  // are left over.
  for (size_t at = 0; at + kFrame <= input.size(); at += kFrame) {
    opus_int32 n = opus_encode_float(enc, input.data() + at, kFrame, packet.data(), packet.size());
    if (n < 0) fail("opus_encode_float failed");
    bytes += static_cast<size_t>(n);
  }
  opus_encoder_destroy(enc);
  double cpu = bench::process_cpu_seconds() - start;
  if (bytes == 0) fail("the floor encoded nothing");
  return cpu;
}

// Times the full path: file creation, encryption set-up, Ogg Opus encoding and the final flush.
// The earlier file is removed first because create_recording_file reports a path that already
// exists as an empty result.
double run_ours(const std::vector<float>& input, const Options& o) {
  auto path = o.work_dir / "ours.ogg.age";
  std::filesystem::remove(path);
  double start = bench::process_cpu_seconds();
  auto fd = create_recording_file(path);
  if (!fd || !*fd) fail("create_recording_file: " + (fd ? std::string("the file exists") : fd.error()));
  // release hands the raw descriptor to the encrypted output, which then writes to it.
  auto out = create_encrypted_output((*fd)->release(), o.recipient);
  if (!out) fail(out.error());
  auto writer = OggOpusWriter::create(std::move(*out), kRate, 1, kBitrate);
  if (!writer) fail(writer.error());
  for (size_t at = 0; at + kFrame <= input.size(); at += kFrame)
    if (auto s = writer->write_frame(std::span(input).subspan(at, kFrame)); !s) fail(s.error());
  // finish consumes the writer, so its final pages and the encryption's closing step are counted
  // in the CPU figure.
  if (auto finished = std::move(*writer).finish(); !finished) fail(finished.error());
  return bench::process_cpu_seconds() - start;
}

// The ffmpeg settings repeat kRate, kBitrate and kFrame by hand. The peer reads the same raw file
// that main wrote, and its cost is the CPU of the waited-for child processes.
double run_peer(const std::filesystem::path& input_file, const Options& o) {
  std::string command =
      "ffmpeg -nostdin -hide_banner -loglevel error -f f32le -ar 48000 -ac 1 -i - "
      "-c:a libopus -application voip -b:a 16k -frame_duration 20 -f ogg - < '" +
      input_file.string() + "' | age -r " + o.recipient + " > '" + (o.work_dir / "peer.ogg.age").string() +
      "'";
  return bench::run_shell_measured(kProgram, command);
}

}  // namespace

int main(int argc, char** argv) {
  Options o = parse_options(argc, argv);
  // The frame count is truncated to whole frames. For example, 10 minutes gives 600 × 48000 / 960
  // = 30000 frames, and audio_seconds is then exactly 600.
  size_t frames = static_cast<size_t>(o.minutes * 60 * kRate / kFrame);
  double audio_seconds = static_cast<double>(frames * kFrame) / kRate;
  std::vector<float> input = bench::voice_like(frames * kFrame, kRate, 140, 12345);
  auto input_file = o.work_dir / "input.f32";
  // The samples are written to disk so the shell pipeline encodes exactly the input the in-process
  // cases use.
  bench::write_raw_floats(kProgram, input_file, input);
  std::cout << "input: " << audio_seconds << " s of 48 kHz mono; " << o.runs << " alternating runs\n";

  // Each of the three cases runs o.runs times, and the starting case rotates from run to run.
  auto cpu = bench::alternating_cpu_runs(o.runs, {"floor", "ours", "peer"}, [&](const std::string& name) {
    return name == "floor" ? run_floor(input) : name == "ours" ? run_ours(input, o) : run_peer(input_file, o);
  });

  // The median is the headline; the minimum is the run least disturbed by other load on the machine.
  for (auto [label, pick] : {std::pair{"median", &bench::median}, std::pair{"minimum", &bench::minimum}}) {
    // The cost is CPU seconds per second of audio. For example, 3 CPU seconds over 600 s of audio
    // gives 0.00500.
    double floor_cost = pick(cpu["floor"]) / audio_seconds;
    double ours_cost = pick(cpu["ours"]) / audio_seconds;
    double peer_cost = pick(cpu["peer"]) / audio_seconds;
    std::printf("\nCPU seconds per second of audio (%s of %d runs)\n", label, o.runs);
    std::printf("  floor  libopus alone (VOIP, 16 kbit/s, 20 ms)   %.5f\n", floor_cost);
    std::printf("  ours   encode + Ogg + age + file              %.5f\n", ours_cost);
    std::printf("  peer   ffmpeg libopus | age -r                %.5f\n", peer_cost);
    // The targets are only printed. The program returns 0 whether or not they are met.
    std::printf("  ours / floor = %.3f  (target <= 1.10)\n", ours_cost / floor_cost);
    std::printf("  ours / peer  = %.3f  (target <  0.90)\n", ours_cost / peer_cost);
  }
  return 0;
}
