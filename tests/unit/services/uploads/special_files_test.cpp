// Links and special files named like recordings or sidecars: never followed, never waited
// on, never read without end, never uploaded.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <thread>

#include "services/library/upload_sidecar.h"
#include "services/recordings_index/recordings_listing.h"
#include "services/uploads/single_upload.h"
#include "support/upload_fakes.h"

namespace galvorue {
namespace {

using namespace std::chrono_literals;
using testing::write_text;

// How the forked check ended.
enum class ChildEnd { kPassed, kFailed, kTimedOut };

std::string describe(ChildEnd end) {
  switch (end) {
    case ChildEnd::kPassed:
      return "passed";
    case ChildEnd::kFailed:
      return "failed";
    case ChildEnd::kTimedOut:
      return "timed out";
  }
  // Reached only for a value outside the three enumerators.
  return "?";
}

// Lets the child map at most 256 MiB more than it has now: an endless read fails there
// instead of exhausting the machine.
void cap_address_space() {
  // The first field of statm is the process's total virtual size in pages.
  std::ifstream statm("/proc/self/statm");
  unsigned long pages = 0;
  statm >> pages;
  // Example: 50,000 pages at 4096 bytes is 204,800,000 bytes, plus 256 << 20 (268,435,456), gives
  // a cap of 473,235,456 bytes.
  rlim_t limit = pages * static_cast<rlim_t>(::sysconf(_SC_PAGESIZE)) + (rlim_t{256} << 20);
  // Soft and hard limits are equal, so the child cannot raise the cap again.
  rlimit cap{limit, limit};
  ::setrlimit(RLIMIT_AS, &cap);
}

// Runs the check in a child process, so that a regression that blocks or reads without
// end fails the test (the child is killed at the limit) instead of stalling the run.
ChildEnd ends_within(std::chrono::seconds limit, const std::function<bool()>& check) {
  // Only the child runs the check, so a hang or an endless read stalls the child rather than the
  // test runner.
  pid_t pid = ::fork();
  // In the child, a thrown exception counts as failure, and _exit ends the copied process without
  // running the parent's exit handlers or test teardown.
  if (pid == 0) {
    cap_address_space();
    bool ok = false;
    try {
      ok = check();
    } catch (...) {
    }
    ::_exit(ok ? 0 : 1);
  }
  // A failed fork is reported as a failure, not a pass.
  if (pid < 0) return ChildEnd::kFailed;
  auto deadline = std::chrono::steady_clock::now() + limit;
  int status = 0;
  // Polls every 10 ms with WNOHANG until the child exits or the deadline passes.
  while (::waitpid(pid, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > deadline) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, &status, 0);
      return ChildEnd::kTimedOut;
    }
    std::this_thread::sleep_for(10ms);
  }
  // Only a normal exit with status 0 passes; death by a signal, such as a crash at the address
  // cap, counts as failed.
  return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? ChildEnd::kPassed : ChildEnd::kFailed;
}

// The ASSERT returns only from this helper on failure; mode 0600 limits the FIFO to its owner.
void make_fifo(const std::filesystem::path& path) { ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0); }

struct ListingCase {
  const char* what;
  std::function<void(const std::filesystem::path& folder, const std::filesystem::path& outside)> arrange;
  // Each row is written as file name, a space, then status.
  std::vector<std::string> rows;  // file name and status of each row
};

TEST(SpecialFiles, ListingsPassOverLinksAndSpecialFilesPromptly) {
  const std::vector<ListingCase> cases = {
      {"FIFO named like a sidecar",
       [](auto& folder, auto&) {
         write_text(folder / "a.ogg.age", "x");
         make_fifo(folder / "a.ogg.age.upload.json");
       },
       {"a.ogg.age unknown"}},
      {"sidecar linked to /dev/zero",
       [](auto& folder, auto&) {
         write_text(folder / "a.ogg.age", "x");
         // A sidecar linked to an endless device must not be read without end.
         std::filesystem::create_symlink("/dev/zero", folder / "a.ogg.age.upload.json");
       },
       {"a.ogg.age unknown"}},
      {"recording linked to a file elsewhere",
       [](auto& folder, auto& outside) {
         write_text(outside / "secret", "x");
         // A recording that is a link is left out of the listing entirely.
         std::filesystem::create_symlink(outside / "secret", folder / "a.ogg.age");
       },
       {}},
      {"FIFO named like a recording",
       [](auto& folder, auto&) {
         // A FIFO recording is skipped, while the ordinary b.wav beside it is still listed.
         make_fifo(folder / "a.ogg.age");
         write_text(folder / "b.wav", "x");
       },
       {"b.wav unknown"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    testing::TempDir folder, outside;
    c.arrange(folder.path(), outside.path());
    // Each case runs in its own child process under a 10 s limit.
    auto end = ends_within(10s, [&] {
      auto rows = list_recordings(folder.path());
      auto sidecars = list_upload_sidecars(folder.path());
      // No case may yield a sidecar, since each sidecar here is a special file or a link.
      if (!rows || !sidecars || !sidecars->empty()) return false;
      std::vector<std::string> seen;
      for (const auto& row : *rows)
        seen.push_back(std::filesystem::path(row.path).filename().string() + " " + row.status);
      return seen == c.rows;
    });
    EXPECT_EQ(describe(end), "passed");
  }
}

TEST(SpecialFiles, ASidecarIsReadOnlyUpToItsCap) {
  testing::TempDir folder;
  auto recording = folder / "a.ogg.age";
  // A real sidecar is written first, then padded with kMaxSidecarBytes spaces. The file stays
  // valid JSON yet exceeds the cap by at least its original length, so only the size check can
  // refuse it.
  ASSERT_TRUE(ensure_upload_sidecar(recording.string(), std::nullopt, std::nullopt));
  auto text = testing::read_text(folder / "a.ogg.age.upload.json");
  write_text(folder / "a.ogg.age.upload.json", text + std::string(kMaxSidecarBytes, ' '));
  auto read = read_upload_sidecar(recording);
  ASSERT_FALSE(read);
  EXPECT_EQ(read.error(), "Failed reading upload sidecar: file is larger than " +
                              std::to_string(kMaxSidecarBytes) + " bytes");
}

TEST(SpecialFiles, AFifoNamedLikeARecordingIsNotUploaded) {
  for (const char* command :
       {"upload_recording", "upload_last_recording", "upload_last_recording_background"}) {
    SCOPED_TRACE(command);
    auto end = ends_within(10s, [&] {
      testing::UploadWorld world;
      auto fifo = world.folder() / "recording_2025-01-31_14-05-09.ogg.age";
      // The FIFO and the world are made inside the child, so each command starts from a fresh
      // folder.
      if (::mkfifo(fifo.c_str(), 0600) != 0) return false;
      world.state->last_recording_path.set_if_ok(fifo);
      auto result = world.call(command, R"({"path":"recording_2025-01-31_14-05-09.ogg.age"})");
      // Background uploads are joined before their effects are checked.
      world.app->tasks_.join_all();
      // The error is the fixed text followed by the full FIFO path. Besides that, nothing may be
      // logged, no event emitted, and no sidecar created.
      return !result && result.error() == std::string(kNotARecordingFileText) + fifo.string() &&
             world.app->event_lines().empty() && !std::filesystem::exists(backend_log_path()) &&
             !std::filesystem::exists(fifo.string() + ".upload.json");
    });
    EXPECT_EQ(describe(end), "passed");
  }
}

}  // namespace
}  // namespace galvorue
