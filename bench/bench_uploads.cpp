// The uploads benchmark: the memory an upload takes as the file grows, and the time the
// recordings folder takes to list, against `ls -l` of the same folder.
//
//   bench_uploads upload  --work-dir DIR [--runs 3] [--large-mib 1024] [--small-mib 1]
//   bench_uploads listing --work-dir DIR [--count 10000] [--runs 9]
//   bench_uploads listing-generate --dir DIR --count N     (a fixture folder, for callgrind)
//   bench_uploads listing-once --dir DIR --which recordings|queue   (one listing, for callgrind)
#include "bench_uploads.h"

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <string_view>

namespace galvorue::bench {

long peak_rss_kib() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.starts_with("VmHWM:")) return std::strtol(line.c_str() + 6, nullptr, 10);
  return -1;
}

std::string run_self(const std::vector<std::string>& args, long* max_rss_kib) {
  int out[2];
  if (pipe(out) != 0) fail("pipe failed");
  pid_t pid = fork();
  if (pid < 0) fail("fork failed");
  if (pid == 0) {
    dup2(out[1], STDOUT_FILENO);
    close(out[0]);
    close(out[1]);
    std::vector<char*> argv{const_cast<char*>("bench_uploads")};
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv("/proc/self/exe", argv.data());
    _exit(127);
  }
  close(out[1]);
  std::string text;
  char buffer[4096];
  for (ssize_t n; (n = read(out[0], buffer, sizeof buffer)) != 0;) {
    if (n < 0) {
      if (errno == EINTR) continue;
      break;
    }
    text.append(buffer, static_cast<size_t>(n));
  }
  close(out[0]);
  int status = 0;
  rusage usage{};
  if (wait4(pid, &status, 0, &usage) != pid) fail("wait4 failed");
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) fail("child " + args.front() + " failed: " + text);
  if (max_rss_kib) *max_rss_kib = usage.ru_maxrss;
  return text;
}

}  // namespace galvorue::bench

int main(int argc, char** argv) {
  using namespace galvorue::bench;
  if (argc < 2) fail("usage: bench_uploads upload|listing|listing-generate|listing-once --option value ...");
  std::string mode = argv[1];
  Options o;
  for (int i = 2; i + 1 < argc; i += 2) {
    std::string_view name = argv[i];
    if (!name.starts_with("--")) fail("expected an option, got " + std::string(name));
    o[std::string(name.substr(2))] = argv[i + 1];
  }
  if (mode == "upload") return run_upload_memory(o);
  if (mode == "upload-child") return run_upload_child(o);
  if (mode == "listing") return run_listing(o);
  if (mode == "listing-generate") return run_listing_generate(o);
  if (mode == "listing-once") return run_listing_once(o);
  fail("unknown mode " + mode);
}
