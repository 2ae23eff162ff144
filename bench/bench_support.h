// What the benchmarks share: CPU clocks, the statistics they report, a voice-like test signal and
// running a peer pipeline through the shell.
#pragma once

#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <numbers>
#include <random>
#include <string>
#include <vector>

namespace galvorue::bench {

[[noreturn]] inline void fail(const std::string& program, const std::string& what) {
  std::cerr << program << ": " << what << "\n";
  std::exit(1);
}

// What every recording benchmark is given: the recipient, a work folder, how long to run and
// how often. Each benchmark reads the length in its own unit (--minutes or --seconds).
struct CommonOptions {
  std::string recipient;
  std::filesystem::path work_dir;
  std::map<std::string, double> numbers;  // "--minutes", "--runs", "--seconds", ... with defaults
};

// Reads "--name value" pairs; names other than --recipient, --work-dir and the numeric ones
// given with their defaults are refused with the usage text.
inline CommonOptions parse_common_options(int argc, char** argv, const std::string& program,
                                          std::map<std::string, double> numeric_defaults,
                                          const std::string& usage) {
  CommonOptions o{{}, {}, std::move(numeric_defaults)};
  for (int i = 1; i + 1 < argc; i += 2) {
    std::string name = argv[i], value = argv[i + 1];
    if (name == "--recipient")
      o.recipient = value;
    else if (name == "--work-dir")
      o.work_dir = value;
    else if (o.numbers.contains(name))
      o.numbers[name] = std::stod(value);
    else
      fail(program, "unknown option " + name);
  }
  if (o.recipient.empty() || o.work_dir.empty()) fail(program, "usage: " + usage);
  return o;
}

inline double seconds_of(const timeval& tv) {
  return static_cast<double>(tv.tv_sec) + static_cast<double>(tv.tv_usec) * 1e-6;
}

// CPU time of every thread of this process.
inline double process_cpu_seconds() {
  timespec ts{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

// CPU time (user + system) of the children that have been waited for.
inline double children_cpu_seconds() {
  rusage ru{};
  getrusage(RUSAGE_CHILDREN, &ru);
  return seconds_of(ru.ru_utime) + seconds_of(ru.ru_stime);
}

inline double median(const std::vector<double>& v) {
  std::vector<double> sorted = v;
  std::sort(sorted.begin(), sorted.end());
  return sorted[sorted.size() / 2];
}

inline double minimum(const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); }
inline double maximum(const std::vector<double>& v) { return *std::max_element(v.begin(), v.end()); }

// Measures each case `runs` times, rotating which one goes first in each run so that none
// always meets the same machine state; prints every measurement as it comes.
inline std::map<std::string, std::vector<double>> alternating_cpu_runs(
    int runs, const std::vector<std::string>& names,
    const std::function<double(const std::string&)>& measure) {
  std::map<std::string, std::vector<double>> cpu;
  for (int run = 0; run < runs; ++run) {
    for (size_t k = 0; k < names.size(); ++k) {
      const std::string& name = names[(k + static_cast<size_t>(run)) % names.size()];
      double seconds = measure(name);
      cpu[name].push_back(seconds);
      std::printf("run %d  %-5s  %.3f s CPU\n", run + 1, name.c_str(), seconds);
      std::fflush(stdout);
    }
  }
  return cpu;
}

// Raw native-endian float samples, as ffmpeg's f32le input reads them.
inline void write_raw_floats(const std::string& program, const std::filesystem::path& path,
                             const std::vector<float>& samples) {
  std::ofstream f(path, std::ios::binary);
  f.write(reinterpret_cast<const char*>(samples.data()),
          static_cast<std::streamsize>(samples.size() * sizeof(float)));
  if (!f) fail(program, "cannot write " + path.string());
}

// Something like a voice at any rate: a few harmonics of a wandering pitch, syllable-like
// envelopes and some noise. `pitch` and `seed` tell two speakers apart.
inline std::vector<float> voice_like(size_t count, double rate, double pitch, unsigned seed) {
  std::vector<float> samples(count);
  std::mt19937 rng(seed);
  std::normal_distribution<float> noise(0.0f, 0.02f);
  double phase = 0;
  for (size_t i = 0; i < count; ++i) {
    double t = static_cast<double>(i) / rate;
    double f = pitch + 0.3 * pitch * std::sin(2 * std::numbers::pi * 0.3 * t);
    phase += 2 * std::numbers::pi * f / rate;
    double envelope = 0.5 + 0.5 * std::sin(2 * std::numbers::pi * 3.7 * t);
    double voice = 0.25 * std::sin(phase) + 0.12 * std::sin(2 * phase) + 0.06 * std::sin(3 * phase);
    samples[i] = static_cast<float>(envelope * voice) + noise(rng);
  }
  return samples;
}

// Runs a shell pipeline to its end; the CPU seconds it and its children used.
inline double run_shell_measured(const std::string& program, const std::string& command) {
  double start = children_cpu_seconds();
  pid_t pid = fork();
  if (pid < 0) fail(program, "fork failed");
  if (pid == 0) {
    execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) fail(program, "the peer pipeline failed: " + command);
  return children_cpu_seconds() - start;
}

}  // namespace galvorue::bench
