// CPU cost of the recording pipeline (Opus encode, Ogg pages, age encryption, file) per second of
// audio, against the encoder alone (the floor) and ffmpeg piped into age (a peer), on the same
// input, alternating the three.
//
//   bench_encode_encrypt --recipient age1... --work-dir DIR [--minutes 10] [--runs 5]
#include <opus/opus.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <numbers>
#include <random>
#include <string>
#include <vector>

#include "bench_support.h"
#include "services/output/age/encrypted_output.h"
#include "services/output/ogg_opus/ogg_opus_writer.h"
#include "services/output/recording_file.h"

namespace {

using namespace galvorue;

constexpr int kRate = 48000;
constexpr size_t kFrame = 960;
constexpr int kBitrate = 16000;

struct Options {
  std::string recipient;
  std::filesystem::path work_dir;
  double minutes = 10;
  int runs = 5;
};

[[noreturn]] void fail(const std::string& what) {
  std::cerr << "bench_encode_encrypt: " << what << "\n";
  std::exit(1);
}

Options parse_options(int argc, char** argv) {
  auto common = bench::parse_common_options(argc, argv, "bench_encode_encrypt", {{"--minutes", 10}, {"--runs", 5}},
                                            "--recipient age1... --work-dir DIR [--minutes M] [--runs N]");
  return Options{common.recipient, common.work_dir, common.numbers["--minutes"],
                 static_cast<int>(common.numbers["--runs"])};
}

// Something like a voice: a few harmonics of a wandering pitch, syllable-like envelopes and some noise.
std::vector<float> make_input(size_t frames) {
  std::vector<float> samples(frames * kFrame);
  std::mt19937 rng(12345);
  std::normal_distribution<float> noise(0.0f, 0.02f);
  double phase = 0;
  for (size_t i = 0; i < samples.size(); ++i) {
    double t = static_cast<double>(i) / kRate;
    double pitch = 140 + 40 * std::sin(2 * std::numbers::pi * 0.3 * t);
    phase += 2 * std::numbers::pi * pitch / kRate;
    double envelope = 0.5 + 0.5 * std::sin(2 * std::numbers::pi * 3.7 * t);
    double voice = 0.25 * std::sin(phase) + 0.12 * std::sin(2 * phase) + 0.06 * std::sin(3 * phase);
    samples[i] = static_cast<float>(envelope * voice) + noise(rng);
  }
  return samples;
}

double process_cpu_seconds() {
  timespec ts{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

double children_cpu_seconds() {
  rusage ru{};
  getrusage(RUSAGE_CHILDREN, &ru);
  auto secs = [](const timeval& tv) {
    return static_cast<double>(tv.tv_sec) + static_cast<double>(tv.tv_usec) * 1e-6;
  };
  return secs(ru.ru_utime) + secs(ru.ru_stime);
}

double run_floor(const std::vector<float>& input) {
  double start = process_cpu_seconds();
  int err = 0;
  OpusEncoder* enc = opus_encoder_create(kRate, 1, OPUS_APPLICATION_VOIP, &err);
  if (err != OPUS_OK) fail("opus_encoder_create failed");
  opus_encoder_ctl(enc, OPUS_SET_BITRATE(kBitrate));
  std::array<unsigned char, 4000> packet{};
  size_t bytes = 0;
  for (size_t at = 0; at + kFrame <= input.size(); at += kFrame) {
    opus_int32 n = opus_encode_float(enc, input.data() + at, kFrame, packet.data(), packet.size());
    if (n < 0) fail("opus_encode_float failed");
    bytes += static_cast<size_t>(n);
  }
  opus_encoder_destroy(enc);
  double cpu = process_cpu_seconds() - start;
  if (bytes == 0) fail("the floor encoded nothing");
  return cpu;
}

double run_ours(const std::vector<float>& input, const Options& o) {
  auto path = o.work_dir / "ours.ogg.age";
  std::filesystem::remove(path);
  double start = process_cpu_seconds();
  auto fd = create_recording_file(path);
  if (!fd) fail("create_recording_file: " + fd.error());
  auto out = create_encrypted_output(*fd, o.recipient);
  if (!out) fail(out.error());
  auto writer = OggOpusWriter::create(std::move(*out), kRate, 1, kBitrate);
  if (!writer) fail(writer.error());
  for (size_t at = 0; at + kFrame <= input.size(); at += kFrame)
    if (auto s = writer->write_frame(std::span(input).subspan(at, kFrame)); !s) fail(s.error());
  std::move(*writer).finish();
  return process_cpu_seconds() - start;
}

double run_peer(const std::filesystem::path& input_file, const Options& o) {
  std::string command =
      "ffmpeg -nostdin -hide_banner -loglevel error -f f32le -ar 48000 -ac 1 -i - "
      "-c:a libopus -application voip -b:a 16k -frame_duration 20 -f ogg - < '" +
      input_file.string() + "' | age -r " + o.recipient + " > '" + (o.work_dir / "peer.ogg.age").string() +
      "'";
  double start = children_cpu_seconds();
  pid_t pid = fork();
  if (pid < 0) fail("fork failed");
  if (pid == 0) {
    execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) fail("the peer pipeline failed: " + command);
  return children_cpu_seconds() - start;
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

double minimum(std::vector<double> v) { return *std::min_element(v.begin(), v.end()); }

}  // namespace

int main(int argc, char** argv) {
  Options o = parse_options(argc, argv);
  size_t frames = static_cast<size_t>(o.minutes * 60 * kRate / kFrame);
  double audio_seconds = static_cast<double>(frames * kFrame) / kRate;
  std::vector<float> input = make_input(frames);
  auto input_file = o.work_dir / "input.f32";
  {
    std::ofstream f(input_file, std::ios::binary);
    f.write(reinterpret_cast<const char*>(input.data()),
            static_cast<std::streamsize>(input.size() * sizeof(float)));
  }
  std::cout << "input: " << audio_seconds << " s of 48 kHz mono; " << o.runs << " alternating runs\n";

  std::map<std::string, std::vector<double>> cpu;
  const std::array<std::string, 3> names = {"floor", "ours", "peer"};
  for (int run = 0; run < o.runs; ++run) {
    for (size_t k = 0; k < names.size(); ++k) {
      const std::string& name = names[(k + static_cast<size_t>(run)) % names.size()];
      double seconds = name == "floor"  ? run_floor(input)
                       : name == "ours" ? run_ours(input, o)
                                        : run_peer(input_file, o);
      cpu[name].push_back(seconds);
      std::printf("run %d  %-5s  %.3f s CPU\n", run + 1, name.c_str(), seconds);
      std::fflush(stdout);
    }
  }

  // The median is the headline; the minimum is the run least disturbed by other load on the machine.
  for (auto [label, pick] : {std::pair{"median", &median}, std::pair{"minimum", &minimum}}) {
    double floor_cost = pick(cpu["floor"]) / audio_seconds;
    double ours_cost = pick(cpu["ours"]) / audio_seconds;
    double peer_cost = pick(cpu["peer"]) / audio_seconds;
    std::printf("\nCPU seconds per second of audio (%s of %d runs)\n", label, o.runs);
    std::printf("  floor  libopus alone (VOIP, 16 kbit/s, 20 ms)   %.5f\n", floor_cost);
    std::printf("  ours   encode + Ogg + age + file              %.5f\n", ours_cost);
    std::printf("  peer   ffmpeg libopus | age -r                %.5f\n", peer_cost);
    std::printf("  ours / floor = %.3f  (target <= 1.10)\n", ours_cost / floor_cost);
    std::printf("  ours / peer  = %.3f  (target <  0.90)\n", ours_cost / peer_cost);
  }
  return 0;
}
