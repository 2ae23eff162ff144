// Time to list a folder of recordings with their sidecars (the list_recordings and
// list_upload_queue bodies, JSON text included) per folder entry, against `ls -l` of the same
// folder in the same run.
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <random>
#include <set>

#if __has_include(<valgrind/callgrind.h>)
#include <valgrind/callgrind.h>
// With the valgrind header present, the macro switches callgrind's collection on or off, so two
// calls bracket exactly the code to be counted.
#define BENCH_TOGGLE_COLLECT() CALLGRIND_TOGGLE_COLLECT
#else
// Without the header it expands to an empty statement, so run_listing_once builds and runs the
// same way outside valgrind.
#define BENCH_TOGGLE_COLLECT() \
  do {                         \
  } while (0)
#endif

#include "app/app_state.h"
#include "bench_uploads.h"
#include "foundation/backend_log.h"
#include "services/library/upload_sidecar.h"
#include "services/recordings_index/recordings_listing.h"
#include "services/uploads/upload_queue.h"

namespace galvorue::bench {
namespace {

using Clock = std::chrono::steady_clock;

// Tallies of what make_fixture wrote; entries is the sum of recordings, both kinds of sidecar and
// unrelated files, and every per-entry figure divides by it.
struct FixtureCounts {
  size_t recordings = 0, wav = 0, valid_sidecars = 0, unparsable_sidecars = 0, unrelated = 0, entries = 0;
};

// An empty text still creates or truncates the file, which is how the fixture's recordings are
// made; a failed open or write stops the run.
void write_file(const std::filesystem::path& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary);
  out << text;
  if (!out) fail("cannot write " + path.string());
}

// "recording_YYYY-MM-DD_HH-MM-SS" at a random moment of 2023-2025, each name once.
std::vector<std::string> recording_stems(size_t count, std::mt19937& rng) {
  // Names come from a random draw, so the set drops repeats and the loop keeps drawing until count
  // distinct names exist; the seconds field reuses the minute distribution for 0 to 59.
  std::set<std::string> seen;
  std::vector<std::string> out;
  std::uniform_int_distribution<int> year(2023, 2025), month(1, 12), day(1, 28), hour(0, 23), minute(0, 59);
  while (out.size() < count) {
    char name[64];
    std::snprintf(name, sizeof name, "recording_%04d-%02d-%02d_%02d-%02d-%02d", year(rng), month(rng),
                  day(rng), hour(rng), minute(rng), minute(rng));
    if (seen.insert(name).second) out.emplace_back(name);
  }
  return out;
}

// The status follows i: a multiple of 10 is Uploaded, else a multiple of 3 is Failed, else
// Pending; i = 10 gives Uploaded, 3 Failed, 2 Pending. Only Failed entries carry last_error.
UploadQueueEntry sidecar_for(const std::filesystem::path& recording, size_t i) {
  UploadQueueEntry e;
  e.recording_path = recording.string();
  e.status = i % 10 == 0  ? UploadStatus::kUploaded
             : i % 3 == 0 ? UploadStatus::kFailed
                          : UploadStatus::kPending;
  e.attempts = static_cast<uint32_t>(i % 4);
  if (e.status == UploadStatus::kFailed)
    e.last_error =
        "Upload request failed: Couldn't connect to server. URL: https://backend.invalid/api/upload";
  e.created_at = "2025-01-31 14:05:09";
  // The seconds field 10 + i % 50 stays two digits, 10 to 59; for i = 12 the day digit is 4 and
  // the seconds 22.
  e.updated_at = "2025-02-0" + std::to_string(1 + i % 9) + " 10:00:" + std::to_string(10 + i % 50);
  e.key_id = "key-2025-01";
  e.session_id = "3f2a-91c0-" + std::to_string(i);
  e.patient_folder_id = std::to_string(1000 + i % 97);
  e.patient_folder_name = "Client " + std::to_string(i % 97);
  e.return_url = "https://web.invalid/sessions/" + std::to_string(i);
  e.note_type = "progress_note";
  e.duration_minutes = 12.5 + static_cast<double>(i % 40);
  return e;
}

// count recordings (5 % ".wav", the rest ".ogg.age", 1 % with a " (1)" suffix that is timed by
// mtime); 70 % with a valid sidecar, 5 % with one that does not parse; and count / 10
// unrelated files. Recordings are empty: the listing never reads them.
FixtureCounts make_fixture(const std::filesystem::path& dir, size_t count) {
  // The folder is wiped first, so a rerun lists exactly this fixture and nothing left from an
  // earlier count.
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  // A fixed seed gives the same names and order on every run, so timings from separate runs list
  // the same folder.
  std::mt19937 rng(20250131);
  auto stems = recording_stems(count, rng);
  std::vector<size_t> order(count);
  for (size_t i = 0; i < count; ++i) order[i] = i;
  std::shuffle(order.begin(), order.end(), rng);
  FixtureCounts c;
  for (size_t k = 0; k < count; ++k) {
    size_t i = order[k];  // k decides the kind, i the name, so kinds are spread over the folder order
    bool wav = k % 20 == 0;
    // Only k % 20 == 0 is a .wav and k % 100 == 1 has the suffix, so both fall in slots 0 and 1
    // and neither ever gets a sidecar.
    std::string name = stems[i] + (k % 100 == 1 ? " (1)" : "") + (wav ? ".wav" : ".ogg.age");
    auto path = dir / name;
    write_file(path, "");
    ++c.recordings;
    c.wav += wav;
    // For count 10000: 500 .wav, 100 suffixed names, 7000 valid sidecars (slots 2 to 15), 500
    // unparsable (slot 16), 1000 unrelated files, 18500 entries in all.
    size_t slot = k % 20;  // 14 of 20 valid, 1 of 20 unparsable, 5 of 20 none
    if (slot >= 2 && slot < 16) {
      auto text = serialize_upload_sidecar(sidecar_for(path, k));
      if (!text) fail(text.error());
      write_file(dir / (name + ".upload.json"), *text);
      ++c.valid_sidecars;
    } else if (slot == 16) {
      // Slot 16 alternates with k % 40: half get a truncated object, half a status-only object
      // that is read as a sidecar but is counted here with the unparsable ones.
      write_file(dir / (name + ".upload.json"), k % 40 == 16 ? "{" : "{\"status\": \"Pending\"}");
      ++c.unparsable_sidecars;
    }
  }
  static const char* kUnrelated[] = {"notes-%zu.txt", "export-%zu.pdf", "take-%zu.OGG", "old-%zu.AGE",
                                     "draft-%zu.ogg.age.tmp"};
  // The five patterns rotate, so count / 10 files spread evenly over near-miss extensions,
  // upper-case variants and a temporary suffix.
  for (size_t k = 0; k < count / 10; ++k) {
    char name[64];
    std::snprintf(name, sizeof name, kUnrelated[k % std::size(kUnrelated)], k);
    write_file(dir / name, "unrelated");
    ++c.unrelated;
  }
  c.entries = c.recordings + c.valid_sidecars + c.unparsable_sidecars + c.unrelated;
  return c;
}

// The data folder is a sibling named after the recordings folder, e.g. /w/recordings gives
// /w/recordings-data, so the logs and the state stay outside the listed folder.
std::shared_ptr<AppState> state_for(const std::filesystem::path& dir) {
  auto data = dir.parent_path() / (dir.filename().string() + "-data");
  auto state = AppState::create(MapEnv{}, AppPaths{data, dir}, BuiltinSettings{});
  state->recordings_scope.set_if_ok(RecordingsScope::unscoped());
  set_backend_log_dir(data);
  // This guards against timing some other folder: the unscoped recordings scope must resolve to
  // dir itself.
  if (current_recordings_dir(*state) != dir) fail("the state does not point at " + dir.string());
  return state;
}

// The list_recordings body as the dispatcher answers it: rows to JSON, compact text.
size_t list_recordings_text(const AppState& state) {
  // Returning only the text size still forces the whole chain of listing, to_json and dump to run.
  auto rows = list_recordings(current_recordings_dir(state));
  if (!rows) fail(rows.error());
  Json array = Json::array();
  for (const auto& row : *rows) array.push_back(to_json(row));
  return array.dump().size();
}

size_t list_queue_text(const AppState& state) {
  auto items = list_upload_queue(state);
  if (!items) fail(items.error());
  return items->dump().size();
}

double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// Wall time of `ls -l DIR > /dev/null` (C locale: byte order, as our listing sorts).
double time_command(const std::vector<std::string>& args) {
  // The clock starts before fork, so the figure includes process creation, exec, the command and
  // waitpid.
  auto start = Clock::now();
  pid_t pid = fork();
  if (pid < 0) fail("fork failed");
  if (pid == 0) {
    int null = ::open("/dev/null", O_WRONLY);
    dup2(null, STDOUT_FILENO);
    // Set only in the forked child, so the benchmark's own locale is untouched; in the C locale ls
    // sorts by bytes, as the listing does.
    setenv("LC_ALL", "C", 1);
    std::vector<char*> argv;
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execvp(argv[0], argv.data());
    _exit(127);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) fail(args.front() + " failed");
  return seconds_since(start);
}

struct Series {
  const char* label;
  std::vector<double> seconds;
};

// The last series in all is the reference for the ratio column; us/entry is t * 1e6 / entries,
// e.g. 37 ms over 18500 entries is 2.0 us.
void print_summary(const char* pick_label, double (*pick)(const std::vector<double>&),
                   const std::vector<Series>& all, const FixtureCounts& c, int runs) {
  std::printf("\nTime per folder entry (%s of %d runs; %zu entries, %zu recordings)\n", pick_label, runs,
              c.entries, c.recordings);
  double reference = pick(all.back().seconds);
  for (const auto& s : all) {
    double t = pick(s.seconds);
    std::printf("  %-32s %8.2f ms  %7.3f us/entry  %5.2fx ls -l\n", s.label, t * 1e3,
                t * 1e6 / static_cast<double>(c.entries), t / reference);
  }
}

}  // namespace

int run_listing(const Options& o) {
  std::filesystem::path dir = std::filesystem::path(option(o, "work-dir")) / "recordings";
  size_t count = std::stoul(option(o, "count", "10000"));
  int runs = std::stoi(option(o, "runs", "9"));
  FixtureCounts c = make_fixture(dir, count);
  auto state = state_for(dir);
  std::printf(
      "listing: %zu recordings (%zu .wav), %zu valid sidecars, %zu unparsable, %zu unrelated files; "
      "warm page cache; %d alternating runs after one warm-up\n",
      c.recordings, c.wav, c.valid_sidecars, c.unparsable_sidecars, c.unrelated, runs);

  // The order matters: print_summary takes the last entry, ls -l, as the reference.
  std::vector<Series> all{{"list_recordings (JSON text)", {}},
                          {"list_upload_queue (JSON text)", {}},
                          {"spawn of /bin/true (floor of ls)", {}},
                          {"ls -l (reference)", {}}};
  // The index in all picks the case, so the cases must keep the same order as all.
  auto measure = [&](size_t which) {
    Clock::time_point start = Clock::now();
    switch (which) {
      case 0:
        list_recordings_text(*state);
        return seconds_since(start);
      case 1:
        list_queue_text(*state);
        return seconds_since(start);
      case 2:
        return time_command({"true"});
      default:
        return time_command({"ls", "-l", dir.string()});
    }
  };
  // One untimed pass over all four warms the page cache and the allocator before anything is
  // recorded.
  for (size_t k = 0; k < all.size(); ++k) measure(k);
  for (int run = 0; run < runs; ++run) {
    for (size_t k = 0; k < all.size(); ++k) {
      // Each run starts one series later, e.g. run 1 goes 1, 2, 3, 0, so no series always runs
      // first or right after another.
      size_t which = (k + static_cast<size_t>(run)) % all.size();
      all[which].seconds.push_back(measure(which));
    }
  }
  // These extra calls run after timing, only to report the size of each JSON body.
  std::printf("rows: list_recordings %zu bytes of JSON, list_upload_queue %zu bytes\n",
              list_recordings_text(*state), list_queue_text(*state));
  print_summary("median", &median, all, c, runs);
  print_summary("minimum", &minimum, all, c, runs);
  return 0;
}

// Prints only the entry count, so a script can read it before a callgrind run over the same
// folder.
int run_listing_generate(const Options& o) {
  FixtureCounts c = make_fixture(option(o, "dir"), std::stoul(option(o, "count")));
  std::printf("%zu\n", c.entries);
  return 0;
}

// One listing ("recordings" or "queue") once, with callgrind's counting switched on only
// around it.
int run_listing_once(const Options& o) {
  // The folder must already hold a fixture from listing-generate, since this mode makes none.
  auto state = state_for(option(o, "dir"));
  std::string which = option(o, "which");
  if (which != "recordings" && which != "queue") fail("--which recordings|queue");
  // State setup and option checks above stay outside the counted region; only the single listing
  // is inside.
  BENCH_TOGGLE_COLLECT();
  size_t bytes = which == "recordings" ? list_recordings_text(*state) : list_queue_text(*state);
  BENCH_TOGGLE_COLLECT();
  std::printf("%zu\n", bytes);
  return 0;
}

}  // namespace galvorue::bench
