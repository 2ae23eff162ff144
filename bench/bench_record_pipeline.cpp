// CPU cost of the whole recording pipeline per second of audio, offline: a 44.1 kHz stereo
// microphone and 48 kHz stereo system audio, each made mono and resampled to 48 kHz, mixed by the
// recorder's 20 ms loop, encoded, put in Ogg pages and age-encrypted into a file. Against the
// encoder alone on the already-mixed signal (the floor) and ffmpeg resampling, mixing and encoding
// the same two raw inputs piped into age (a peer), alternating the three.
//
//   bench_record_pipeline --recipient age1... --work-dir DIR [--minutes 10] [--runs 5]
#include <opus/opus.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "bench_support.h"
#include "services/mixer/mixer.h"
#include "services/mixer/resampler.h"
#include "services/output/recording_file.h"
#include "services/recorder/encrypted_frame_sink.h"
#include "services/recorder/mic_stream.h"
#include "services/recorder/recorder_loop.h"
#include "services/system_audio/loopback_format.h"

namespace {

using namespace galvorue;
using bench::fail;

constexpr const char* kProgram = "bench_record_pipeline";
constexpr uint32_t kMicRate = 44100;
constexpr uint32_t kSystemRate = 48000;
constexpr uint16_t kChannels = 2;
// The sound server hands over 10 ms periods.
constexpr size_t kMicPeriod = kMicRate / 100;
constexpr size_t kSystemPeriod = kSystemRate / 100;
constexpr int kBitrate = 16000;

struct Options {
  std::string recipient;
  std::filesystem::path work_dir;
  double minutes = 10;
  int runs = 5;
};

Options parse_options(int argc, char** argv) {
  const char* usage = "--recipient age1... --work-dir DIR [--minutes M] [--runs N]";
  auto common = bench::parse_common_options(argc, argv, kProgram, {{"--minutes", 10}, {"--runs", 5}}, usage);
  Options o{common.recipient, common.work_dir, common.numbers["--minutes"],
            static_cast<int>(common.numbers["--runs"])};
  if (o.runs < 1) fail(kProgram, std::string("usage: ") + usage);
  return o;
}

// Interleaved stereo whose channels differ a little, as a real device's would.
std::vector<float> stereo_voice(size_t frames, double rate, double pitch, unsigned seed) {
  std::vector<float> left = bench::voice_like(frames, rate, pitch, seed);
  std::vector<float> right = bench::voice_like(frames, rate, pitch * 1.01, seed + 1);
  std::vector<float> out(frames * kChannels);
  for (size_t i = 0; i < frames; ++i) {
    out[2 * i] = left[i];
    out[2 * i + 1] = 0.8f * right[i];
  }
  return out;
}

struct Inputs {
  std::vector<float> mic;     // 44.1 kHz stereo, interleaved
  std::vector<float> system;  // 48 kHz stereo, interleaved
};

// A clock that only moves when the recorder sleeps: the loop runs at full speed, tick for tick
// as it would live.
class VirtualClock final : public Clock {
 public:
  int64_t now_ms() const override { return 0; }
  Monotonic monotonic() const override { return now_; }
  std::string local_format(const char*) const override { return "bench"; }
  void sleep_for(std::chrono::nanoseconds d) const override {
    now_ += std::chrono::duration_cast<Monotonic::duration>(d);
  }

 private:
  mutable Monotonic now_{};
};

// Plays both devices into the recorder's channels 10 ms at a time, converting each period to
// mono as the capture callbacks do. Closing the control channel when the input runs out stops
// the loop.
class Devices {
 public:
  Devices(const Inputs& in, ChunkChannel::Sender mic, ChunkChannel::Sender system,
          ControlChannel::Sender control)
      : in_(in), mic_(std::move(mic)), system_(std::move(system)), control_(std::move(control)) {
    format_ = parse_mix_format(MixFormatDesc{kWaveFormatIeeeFloat, kChannels, kSystemRate, 32, {}});
  }

  // One 20 ms frame's worth of each source.
  void deliver_frame() {
    for (int period = 0; period < 2; ++period) {
      if (mic_at_ + kMicPeriod * kChannels > in_.mic.size() ||
          system_at_ + kSystemPeriod * kChannels > in_.system.size()) {
        control_ = ControlChannel::Sender();
        return;
      }
      std::vector<float> mic =
          mic_to_mono(SampleFormat::kF32, in_.mic.data() + mic_at_, kMicPeriod * kChannels, kChannels);
      (void)mic_.send(AudioChunk{std::move(mic), kMicRate, 1});
      std::vector<float> system = packet_to_mono(in_.system.data() + system_at_, kSystemPeriod, 0, format_);
      (void)system_.send(AudioChunk{std::move(system), kSystemRate, 1});
      mic_at_ += kMicPeriod * kChannels;
      system_at_ += kSystemPeriod * kChannels;
    }
  }

 private:
  const Inputs& in_;
  ChunkChannel::Sender mic_;
  ChunkChannel::Sender system_;
  ControlChannel::Sender control_;
  LoopbackFormat format_;
  size_t mic_at_ = 0;
  size_t system_at_ = 0;
};

// Hands each mixed frame on, then lets the devices deliver the next 20 ms.
class PacedSink final : public FrameSink {
 public:
  PacedSink(FrameSink& inner, Devices& devices) : inner_(inner), devices_(devices) {}
  Status write_frame(std::span<const float> samples) override {
    ++frames_;
    Status written = inner_.write_frame(samples);
    devices_.deliver_frame();
    return written;
  }
  Status finish() override { return inner_.finish(); }
  size_t frames() const { return frames_; }

 private:
  FrameSink& inner_;
  Devices& devices_;
  size_t frames_ = 0;
};

class CapturingSink final : public FrameSink {
 public:
  Status write_frame(std::span<const float> samples) override {
    mixed.insert(mixed.end(), samples.begin(), samples.end());
    return Ok();
  }
  Status finish() override { return Ok(); }
  std::vector<float> mixed;
};

// The recorder's loop from both devices into `sink`; the number of frames written.
size_t run_pipeline(const Inputs& in, FrameSink& sink) {
  auto [mic_tx, mic_rx] = ChunkChannel::make();
  auto [system_tx, system_rx] = ChunkChannel::make();
  auto [control_tx, control_rx] = ControlChannel::make();
  Devices devices(in, std::move(mic_tx), std::move(system_tx), std::move(control_tx));
  // The devices run one frame ahead, so that the 44.1 kHz queue never runs short by a sample.
  devices.deliver_frame();
  devices.deliver_frame();
  PacedSink paced(sink, devices);
  VirtualClock clock;
  run_recorder_loop(RecorderLoopIo{control_rx, mic_rx, system_rx, paced, clock, nullptr},
                    RecorderLoopSettings{kMicRate, 1.0f});
  return paced.frames();
}

double run_ours(const Inputs& in, const Options& o, size_t expected_frames) {
  auto path = o.work_dir / "ours.ogg.age";
  std::filesystem::remove(path);
  double start = bench::process_cpu_seconds();
  auto fd = create_recording_file(path);
  if (!fd || !*fd)
    fail(kProgram, "create_recording_file: " + (fd ? std::string("the file exists") : fd.error()));
  auto sink = open_encrypted_frame_sink((*fd)->release(), o.recipient);
  if (!sink) fail(kProgram, sink.error());
  size_t frames = run_pipeline(in, **sink);
  if (auto finished = (*sink)->finish(); !finished) fail(kProgram, finished.error());
  double cpu = bench::process_cpu_seconds() - start;
  if (frames != expected_frames) fail(kProgram, "the recorder wrote a different number of frames");
  return cpu;
}

double run_floor(const std::vector<float>& mixed) {
  double start = bench::process_cpu_seconds();
  int err = 0;
  OpusEncoder* enc = opus_encoder_create(kOutputRate, 1, OPUS_APPLICATION_VOIP, &err);
  if (err != OPUS_OK) fail(kProgram, "opus_encoder_create failed");
  opus_encoder_ctl(enc, OPUS_SET_BITRATE(kBitrate));
  std::array<unsigned char, 4000> packet{};
  size_t bytes = 0;
  for (size_t at = 0; at + kFrameSamples <= mixed.size(); at += kFrameSamples) {
    opus_int32 n = opus_encode_float(enc, mixed.data() + at, kFrameSamples, packet.data(), packet.size());
    if (n < 0) fail(kProgram, "opus_encode_float failed");
    bytes += static_cast<size_t>(n);
  }
  opus_encoder_destroy(enc);
  double cpu = bench::process_cpu_seconds() - start;
  if (bytes == 0) fail(kProgram, "the floor encoded nothing");
  return cpu;
}

// ffmpeg makes each input mono the same way (the mean of the two channels), resamples the
// microphone, sums the two without normalising, as the recorder does at gain 1.
double run_peer(const Options& o) {
  auto out = o.work_dir / "peer.ogg.age";
  std::string command =
      "ffmpeg -nostdin -hide_banner -loglevel error"
      " -f f32le -ar 44100 -ac 2 -i '" +
      (o.work_dir / "mic.f32").string() +
      "'"
      " -f f32le -ar 48000 -ac 2 -i '" +
      (o.work_dir / "system.f32").string() +
      "'"
      " -filter_complex '[0:a]pan=mono|c0=0.5*c0+0.5*c1,aresample=48000[m];"
      "[1:a]pan=mono|c0=0.5*c0+0.5*c1[s];[m][s]amix=inputs=2:normalize=0[out]'"
      " -map '[out]' -c:a libopus -application voip -b:a 16k -frame_duration 20 -f ogg -"
      " | age -r " +
      o.recipient + " > '" + out.string() + "'";
  double cpu = bench::run_shell_measured(kProgram, command);
  if (std::filesystem::file_size(out) == 0) fail(kProgram, "the peer wrote nothing");
  return cpu;
}

double peak(const std::vector<float>& samples) {
  float p = 0;
  for (float s : samples) p = std::max(p, std::fabs(s));
  return p;
}

}  // namespace

int main(int argc, char** argv) {
  Options o = parse_options(argc, argv);
  const double seconds = o.minutes * 60;
  Inputs in{stereo_voice(static_cast<size_t>(seconds * kMicRate), kMicRate, 140, 12345),
            stereo_voice(static_cast<size_t>(seconds * kSystemRate), kSystemRate, 210, 777)};
  bench::write_raw_floats(kProgram, o.work_dir / "mic.f32", in.mic);
  bench::write_raw_floats(kProgram, o.work_dir / "system.f32", in.system);

  // The mixed signal the floor encodes: the same loop, with the frames kept instead of encoded.
  CapturingSink capture;
  size_t frames = run_pipeline(in, capture);
  if (peak(capture.mixed) < 0.1) fail(kProgram, "the mixed signal is silent");
  const double audio_seconds = static_cast<double>(frames * kFrameSamples) / kOutputRate;
  std::printf(
      "input: %.1f s of 44.1 kHz stereo (microphone) + 48 kHz stereo (system audio); "
      "%zu frames of 20 ms out (with the 250 ms stop tail); %d alternating runs\n",
      seconds, frames, o.runs);

  auto cpu = bench::alternating_cpu_runs(o.runs, {"floor", "ours", "peer"}, [&](const std::string& name) {
    return name == "floor"  ? run_floor(capture.mixed)
           : name == "ours" ? run_ours(in, o, frames)
                            : run_peer(o);
  });

  // The median is the headline; the minimum is the run least disturbed by other load on the machine.
  for (auto [label, pick] : {std::pair{"median", &bench::median}, std::pair{"minimum", &bench::minimum}}) {
    double floor_cost = pick(cpu["floor"]) / audio_seconds;
    double ours_cost = pick(cpu["ours"]) / audio_seconds;
    double peer_cost = pick(cpu["peer"]) / audio_seconds;
    std::printf("\nCPU seconds per second of audio (%s of %d runs)\n", label, o.runs);
    std::printf("  floor  libopus alone on the mixed signal (VOIP, 16 kbit/s, 20 ms)   %.5f\n", floor_cost);
    std::printf("  ours   mono + resample + mix + encode + Ogg + age + file           %.5f\n", ours_cost);
    std::printf("  peer   ffmpeg pan + aresample + amix + libopus | age -r             %.5f\n", peer_cost);
    std::printf("  ours / floor = %.3f  (target <= 1.15)\n", ours_cost / floor_cost);
    std::printf("  ours / peer  = %.3f  (target <  0.90)\n", ours_cost / peer_cost);
  }
  return 0;
}
