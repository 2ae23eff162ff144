// A live recording through the start_recording and stop_recording commands, with the production
// recorder services (the sound server's microphone and system-audio loopback, the system clock,
// the encrypted Ogg Opus output). Prints the process's CPU per second of audio, where it goes by
// thread, and the recorder's own figures for its 20 ms clock: how late its ticks came and how
// many frames were padded with zeros, in the first second and after it.
//
//   bench_live_recording --recipient age1... --work-dir DIR [--seconds 60]
//   bench_live_recording --recipient age1... --work-dir DIR --encode-only 1 [--seconds 60]
//
// With --encode-only, nothing is recorded: libopus alone encodes that many seconds of the two
// tones at the recorder's settings as fast as it can (the encoding half of the floor that
// bench/run-live-recording.sh measures).
//
// The sound server is the one PULSE_SERVER names (bench/run-live-recording.sh starts a private one).
#include <opus/opus.h>
#include <sys/syscall.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <future>
#include <map>
#include <mutex>
#include <optional>
#include <sstream>
#include <thread>

#include "app/app_state.h"
#include "bench_support.h"
#include "foundation/app_handle.h"
#include "foundation/backend_log.h"
#include "foundation/dispatcher.h"
#include "services/recorder/recorder_control.h"
#include "services/recorder/recorder_services.h"
#include "startup/command_table.h"

namespace {

using namespace galvorue;
using namespace std::chrono_literals;
using bench::fail;
using Steady = std::chrono::steady_clock;

constexpr const char* kProgram = "bench_live_recording";

struct Options {
  std::string recipient;
  std::filesystem::path work_dir;
  double seconds = 60;
  bool encode_only = false;
};

Options parse_options(int argc, char** argv) {
  const char* usage = "--recipient age1... --work-dir DIR [--seconds S (at least 1)] [--encode-only 1]";
  auto common =
      bench::parse_common_options(argc, argv, kProgram, {{"--seconds", 60}, {"--encode-only", 0}}, usage);
  Options o{common.recipient, common.work_dir, common.numbers["--seconds"],
            common.numbers["--encode-only"] != 0};
  if (!(o.seconds >= 1)) fail(kProgram, std::string("usage: ") + usage);
  return o;
}

// The shell, reduced to what a recording touches: events are counted and the saved path kept.
class BenchAppHandle final : public AppHandle {
 public:
  void emit(std::string_view event, const Json& payload) override {
    events_.fetch_add(1);
    if (event == "recording-saved") {
      std::lock_guard lock(m_);
      saved_path_ = payload.value("path", std::string());
    }
  }
  WindowPort* window(std::string_view) override { return nullptr; }
  Status open_url(const std::string&) override { return Err("no browser in the benchmark"); }
  void request_exit(int) override {}
  void post_to_main(std::function<void()> fn) override { fn(); }
  TaskRunner& tasks() override { return default_task_runner(); }
  std::string version() const override { return "bench"; }
  std::optional<Rgba32Icon> default_window_icon() const override { return std::nullopt; }

  std::optional<std::string> saved_path() const {
    std::lock_guard lock(m_);
    return saved_path_;
  }
  long events() const { return events_.load(); }

 private:
  mutable std::mutex m_;
  std::optional<std::string> saved_path_;
  std::atomic<long> events_{0};
};

// When each frame reached the output. Written by the recorder thread only, read after it ended.
struct FrameTimes {
  std::vector<Steady::time_point> at;
  std::vector<Steady::duration> took;  // inside the output: encode, encrypt, write
  std::atomic<size_t> written{0};      // for watching from the main thread meanwhile
  std::atomic<long> recorder_tid{0};
};

class TimedSink final : public FrameSink {
 public:
  TimedSink(std::unique_ptr<FrameSink> inner, std::shared_ptr<FrameTimes> times)
      : inner_(std::move(inner)), times_(std::move(times)) {}
  Status write_frame(std::span<const float> samples) override {
    auto start = Steady::now();
    times_->at.push_back(start);
    if (times_->written.fetch_add(1) == 0) times_->recorder_tid.store(::syscall(SYS_gettid));
    Status written = inner_->write_frame(samples);
    times_->took.push_back(Steady::now() - start);
    return written;
  }
  Status finish() override { return inner_->finish(); }

 private:
  std::unique_ptr<FrameSink> inner_;
  std::shared_ptr<FrameTimes> times_;
};

RecorderServices timed_services(std::shared_ptr<FrameTimes> times) {
  RecorderServices services = production_recorder_services();
  services.open_output = [real = services.open_output, times](
                             int fd, const std::string& recipient) -> Result<std::unique_ptr<FrameSink>> {
    auto sink = real(fd, recipient);
    if (!sink) return std::unexpected(sink.error());
    return std::unique_ptr<FrameSink>(new TimedSink(std::move(*sink), times));
  };
  return services;
}

double rusage_self_seconds() {
  rusage ru{};
  getrusage(RUSAGE_SELF, &ru);
  return bench::seconds_of(ru.ru_utime) + bench::seconds_of(ru.ru_stime);
}

// CPU seconds of each live thread of this process, by thread id, with its name.
struct ThreadCpu {
  std::string name;
  double seconds = 0;
  long wakeups = 0;  // voluntary context switches: each sleep or wait that had to block
};

long voluntary_switches(const std::filesystem::path& task) {
  std::ifstream status(task / "status");
  for (std::string line; std::getline(status, line);)
    if (line.rfind("voluntary_ctxt_switches:", 0) == 0) return std::stol(line.substr(line.find(':') + 1));
  return 0;
}

std::map<long, ThreadCpu> thread_cpu() {
  std::map<long, ThreadCpu> out;
  const double tick = static_cast<double>(::sysconf(_SC_CLK_TCK));
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/task", ec)) {
    std::ifstream comm(entry.path() / "comm"), stat(entry.path() / "stat");
    std::string name, line;
    std::getline(comm, name);
    std::getline(stat, line);
    // utime and stime are the 12th and 13th fields after the parenthesised name.
    auto close = line.rfind(')');
    if (close == std::string::npos) continue;
    std::istringstream rest(line.substr(close + 2));
    std::string field;
    double utime = 0, stime = 0;
    for (int i = 1; i <= 13 && rest >> field; ++i) {
      if (i == 12) utime = std::stod(field);
      if (i == 13) stime = std::stod(field);
    }
    out[std::stol(entry.path().filename().string())] =
        ThreadCpu{name, (utime + stime) / tick, voluntary_switches(entry.path())};
  }
  return out;
}

void print_thread_breakdown(const std::map<long, ThreadCpu>& from, const std::map<long, ThreadCpu>& to,
                            double seconds, long recorder_tid) {
  std::printf("per thread while recording (steady; /proc tick resolution):\n");
  for (const auto& [tid, t] : to) {
    auto before = from.find(tid);
    double used = t.seconds - (before == from.end() ? 0.0 : before->second.seconds);
    long woke = t.wakeups - (before == from.end() ? 0 : before->second.wakeups);
    std::string label = tid == recorder_tid ? "recorder (20 ms clock, encode, encrypt)"
                        : tid == ::getpid() ? "main (sleeping)"
                                            : (t.name.empty() ? "(unnamed)" : t.name);
    std::printf("  %-42s tid %-8ld %5.2f%% of one core  %6.1f wake-ups/s\n", label.c_str(), tid,
                100 * used / seconds, static_cast<double>(woke) / seconds);
  }
}

// Waits for the reply: start_recording answers from a task.
Result<Json> call(Dispatcher& dispatcher, std::string_view name) {
  auto reply = std::make_shared<std::promise<Result<Json>>>();
  auto answered = reply->get_future();
  dispatcher.invoke(name, Json::object(), [reply](Result<Json> r) { reply->set_value(std::move(r)); });
  return answered.get();
}

double ms(std::chrono::microseconds d) { return static_cast<double>(d.count()) / 1000.0; }

void print_clock_figures(const TickStatsSnapshot& first_second, const TickStatsSnapshot& all) {
  std::printf(
      "tick lateness of the 20 ms clock (measured by the recorder): worst %.2f ms (target < 20), "
      "99th percentile %.2f ms (target < 5 at load 4); %llu of %llu ticks more than 20 ms late\n",
      ms(all.worst_lateness), ms(all.p99_lateness),
      static_cast<unsigned long long>(all.ticks_over_one_interval),
      static_cast<unsigned long long>(all.ticks));
  std::printf(
      "padded frames: %llu in the first second, %llu after it (target 0; microphone %llu, system audio "
      "%llu)\n",
      static_cast<unsigned long long>(first_second.padded_frames),
      static_cast<unsigned long long>(all.padded_frames - first_second.padded_frames),
      static_cast<unsigned long long>(all.mic_padded_frames - first_second.mic_padded_frames),
      static_cast<unsigned long long>(all.loopback_padded_frames - first_second.loopback_padded_frames));
  // One line for bench/run-live-recording.sh to read.
  std::printf("clock: worst_ms=%.3f p99_ms=%.3f over_20ms=%llu padded_after_1s=%llu\n",
              ms(all.worst_lateness), ms(all.p99_lateness),
              static_cast<unsigned long long>(all.ticks_over_one_interval),
              static_cast<unsigned long long>(all.padded_frames - first_second.padded_frames));
}

// libopus alone at the recorder's settings (VOIP, mono 48 kHz, 16 kbit/s, 20 ms frames) on the
// two tones the benchmark's sound server plays; prints the CPU seconds the encoding took.
void encode_only(double seconds) {
  constexpr int kRate = 48000, kFrame = 960;
  int err = OPUS_OK;
  OpusEncoder* enc = opus_encoder_create(kRate, 1, OPUS_APPLICATION_VOIP, &err);
  if (err != OPUS_OK) fail(kProgram, "opus_encoder_create failed");
  opus_encoder_ctl(enc, OPUS_SET_BITRATE(16000));
  std::vector<float> pcm(kFrame);
  std::vector<unsigned char> packet(4000);
  const auto frames = static_cast<size_t>(seconds * 50);
  size_t bytes = 0, n = 0;
  const double cpu_before = rusage_self_seconds();
  for (size_t f = 0; f < frames; ++f) {
    for (float& x : pcm) {
      double t = static_cast<double>(n++) / kRate;
      x = static_cast<float>(0.25 * std::sin(2 * M_PI * 440 * t) + 0.25 * std::sin(2 * M_PI * 1000 * t));
    }
    int got =
        opus_encode_float(enc, pcm.data(), kFrame, packet.data(), static_cast<opus_int32>(packet.size()));
    if (got < 0) fail(kProgram, "opus_encode_float failed");
    bytes += static_cast<size_t>(got);
  }
  const double cpu = rusage_self_seconds() - cpu_before;
  opus_encoder_destroy(enc);
  std::printf("libopus alone: %.1f s of audio in %.4f CPU seconds (%zu bytes)\nencode: cpu_s=%.5f\n", seconds,
              cpu, bytes, cpu);
}

template <class Pred>
bool wait_for(Pred done, std::chrono::milliseconds limit) {
  auto end = Steady::now() + limit;
  while (!done()) {
    if (Steady::now() > end) return false;
    std::this_thread::sleep_for(10ms);
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  Options o = parse_options(argc, argv);
  if (o.encode_only) {
    encode_only(o.seconds);
    return 0;
  }
  if (!std::getenv("PULSE_SERVER"))
    fail(kProgram, "PULSE_SERVER is not set (run bench/run-live-recording.sh)");

  set_backend_log_dir(o.work_dir / "data");
  auto state = AppState::create(MapEnv{{"GALVORUE_BACKEND_AGE_PUBLIC_KEY", o.recipient}},
                                AppPaths{o.work_dir / "data", o.work_dir / "rec"}, BuiltinSettings{});
  if (auto made = ensure_recordings_dir(*state); !made) fail(kProgram, made.error());
  auto app = std::make_shared<BenchAppHandle>();
  Dispatcher dispatcher(state, app);
  register_all_commands(dispatcher);

  auto times = std::make_shared<FrameTimes>();
  times->at.reserve(static_cast<size_t>(o.seconds * 50) + 1000);
  times->took.reserve(times->at.capacity());
  RecorderServices timed = timed_services(times);
  const std::shared_ptr<TickStats> clock_stats = timed.tick_stats;
  ScopedRecorderServices services(std::move(timed));

  const double cpu_before = rusage_self_seconds();
  const auto wall_before = Steady::now();
  auto started = call(dispatcher, "start_recording");
  if (!started || *started != Json(true))
    fail(kProgram, "start_recording: " + (started ? started->dump() : started.error()));
  // The set-up (sound server connections, the loopback's handshake) is over once frames flow.
  if (!wait_for([&] { return state->is_recording.read_or(false) && times->written.load() > 0; }, 5s))
    fail(kProgram, "no frame was recorded within 5 s");
  std::this_thread::sleep_for(1s);
  const TickStatsSnapshot first_second = clock_stats->snapshot();
  const double cpu_steady_from = rusage_self_seconds();
  const auto threads_from = thread_cpu();
  const auto steady_from = Steady::now();
  std::this_thread::sleep_until(
      wall_before + std::chrono::duration_cast<Steady::duration>(std::chrono::duration<double>(o.seconds)));
  const double cpu_steady_to = rusage_self_seconds();
  const auto threads_to = thread_cpu();
  const auto steady_to = Steady::now();

  auto stopped = call(dispatcher, "stop_recording");
  if (!stopped || *stopped != Json(true)) fail(kProgram, "stop_recording failed");
  if (!wait_for([&] { return app->saved_path().has_value(); }, 10s))
    fail(kProgram, "the recording was not saved within 10 s");
  const double cpu_total = rusage_self_seconds() - cpu_before;
  const double wall_total = std::chrono::duration<double>(Steady::now() - wall_before).count();

  // The recorder thread has ended: the frame times are complete and no longer written.
  const std::vector<Steady::time_point>& at = times->at;
  if (at.size() < 50) fail(kProgram, "fewer than 50 frames were recorded");
  const double audio_seconds = static_cast<double>(at.size()) * 0.020;
  const double steady_seconds = std::chrono::duration<double>(steady_to - steady_from).count();
  const double steady_cpu = cpu_steady_to - cpu_steady_from;

  std::printf("\nlive recording: %.1f s of audio (%zu frames) in %.1f s wall; %ld events emitted\n",
              audio_seconds, at.size(), wall_total, app->events());
  std::printf("file: %s\n", app->saved_path()->c_str());
  std::printf(
      "process CPU per second of audio, start to saved:   %.5f s  (%.2f%% of one core; target < 2%%)\n",
      cpu_total / audio_seconds, 100 * cpu_total / audio_seconds);
  std::printf(
      "process CPU per second while recording (steady):   %.5f s  (%.2f%% of one core, over %.1f s)\n",
      steady_cpu / steady_seconds, 100 * steady_cpu / steady_seconds, steady_seconds);
  print_thread_breakdown(threads_from, threads_to, steady_seconds, times->recorder_tid.load());
  print_clock_figures(first_second, clock_stats->snapshot());
  auto slowest = std::max_element(times->took.begin(), times->took.end());
  std::printf("slowest frame inside the output (encode + encrypt + write): %.2f ms at %.2f s\n",
              std::chrono::duration<double, std::milli>(*slowest).count(),
              0.020 * static_cast<double>(slowest - times->took.begin()));
  return 0;
}
