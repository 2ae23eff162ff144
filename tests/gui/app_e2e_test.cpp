// The application end to end: window main and its page drive a whole session through the
// bridge, as the front end does: sign in, list the clients, record the microphone and the
// computer's own sound from a private sound server, save, queue and upload to the backend
// double. The outcome is judged by independent tools only: the double's own multipart
// reader, age, opusinfo, opusdec and a Goertzel filter.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <mutex>
#include <numbers>
#include <sstream>

#include "services/recorder/recorder_control.h"
#include "services/recorder/recorder_services.h"
#include "services/recorder/recordings_in_flight.h"
#include "shell_harness.h"
#include "startup/command_table.h"
#include "support/fake_backend.h"
#include "support/goertzel.h"
#include "support/output_tools.h"
#include "support/pulse_daemon.h"
#include "support/upload_fakes.h"
#include "util/sha256.h"

namespace galvorue::testing {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr double kRate = 48000;
constexpr double kMicHz = 440;      // the microphone's tone, always on
constexpr double kSystemHz = 1000;  // played into the speakers for a while
constexpr const char* kToken = "e2e-token-5c1d";
constexpr const char* kEmail = "clinician@example.org";
constexpr const char* kSessionId = "sess-e2e-77";
constexpr const char* kKeyId = "key-e2e-1";
constexpr const char* kEvents[] = {"recording-status-changed", "recording-saved", "upload-finished",
                                   "critical-banner"};

// What the whole suite shares: the sound server, the age key and the backend double.
struct World {
  pulse::PulseDaemon daemon;
  TempDir dir;
  AgeKey key;
  FakeBackend backend;
  // The pauses between automatic upload attempts, noted instead of waited out.
  std::shared_ptr<RecordingDelay> delay = std::make_shared<RecordingDelay>();
};

std::string sha256_hex(std::string_view bytes) {
  auto digest = sha256(bytes);
  return to_hex_lower(digest.data(), digest.size());
}

void write_tone_wav(const std::filesystem::path& path, double frequency, double seconds) {
  const uint32_t rate = 48000, count = static_cast<uint32_t>(seconds * rate);
  std::ofstream out(path, std::ios::binary);
  auto u32 = [&](uint32_t v) { out.write(reinterpret_cast<const char*>(&v), 4); };
  auto u16 = [&](uint16_t v) { out.write(reinterpret_cast<const char*>(&v), 2); };
  out.write("RIFF", 4);
  u32(36 + count * 2);
  out.write("WAVEfmt ", 8);
  u32(16);
  u16(1);  // PCM
  u16(1);  // mono
  u32(rate);
  u32(rate * 2);
  u16(2);
  u16(16);
  out.write("data", 4);
  u32(count * 2);
  for (uint32_t i = 0; i < count; ++i)
    u16(static_cast<uint16_t>(
        static_cast<int16_t>(16000 * std::sin(2 * std::numbers::pi * frequency * i / rate))));
}

// Plays a file into the speakers sink and keeps the main loop running until it ends.
bool play_into_speakers(const std::filesystem::path& wav) {
  std::vector<std::string> argv = {"paplay", "--device=spk", wav.string()};
  std::vector<char*> args;
  for (auto& a : argv) args.push_back(a.data());
  args.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  for (int fd : {0, 1, 2}) posix_spawn_file_actions_addopen(&actions, fd, "/dev/null", O_RDWR, 0);
  pid_t pid = 0;
  int rc = posix_spawnp(&pid, "paplay", &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return false;
  int status = 0;
  bool ended = spin_until([&] { return ::waitpid(pid, &status, WNOHANG) == pid; }, 30s);
  if (!ended) {
    ::kill(pid, SIGKILL);
    ::waitpid(pid, &status, 0);
    return false;
  }
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// The content of the first part of a multipart body.
std::optional<std::string> first_part_content(const std::string& body, const std::string& boundary) {
  const std::string opening = "--" + boundary + "\r\n";
  if (!body.starts_with(opening)) return std::nullopt;
  size_t head_end = body.find("\r\n\r\n", opening.size());
  if (head_end == std::string::npos) return std::nullopt;
  size_t start = head_end + 4;
  size_t end = body.find("\r\n--" + boundary, start);
  if (end == std::string::npos) return std::nullopt;
  return body.substr(start, end - start);
}

struct Decoded {
  std::vector<float> samples;
  std::string opusinfo;
};

Decoded decode_recording(const World& world, const std::string& encrypted,
                         const std::filesystem::path& scratch) {
  Decoded d;
  const auto sealed = scratch / "upload.ogg.age";
  std::ofstream(sealed, std::ios::binary) << encrypted;
  std::string age_error;
  auto ogg = age_decrypt(world.key, sealed, &age_error);
  EXPECT_TRUE(ogg) << "age: " << age_error;
  if (!ogg) return d;
  const auto ogg_file = scratch / "upload.ogg";
  std::ofstream(ogg_file, std::ios::binary) << *ogg;
  auto info = run_command("opusinfo " + ogg_file.string(), scratch);
  d.opusinfo = info.out + info.err;
  const auto raw = scratch / "upload.f32";
  auto dec =
      run_command("opusdec --quiet --rate 48000 --float " + ogg_file.string() + " " + raw.string(), scratch);
  EXPECT_EQ(dec.exit_code, 0) << dec.err;
  std::string bytes = read_bytes(raw);
  d.samples.resize(bytes.size() / sizeof(float));
  if (!d.samples.empty()) std::memcpy(d.samples.data(), bytes.data(), d.samples.size() * sizeof(float));
  return d;
}

// opusinfo's complaints, less the two it makes about any live stream that starts or pauses.
std::vector<std::string> unexpected_opusinfo_complaints(const std::string& report) {
  std::vector<std::string> out;
  std::istringstream lines(report);
  for (std::string line; std::getline(lines, line);) {
    bool complaint = line.find("WARNING") != std::string::npos || line.find("ERROR") != std::string::npos;
    bool known = line.find("high muxing delay") != std::string::npos;
    if (complaint && !known) out.push_back(line);
  }
  return out;
}

std::span<const float> window(const std::vector<float>& s, double from_s, double to_s) {
  size_t a = std::min(s.size(), static_cast<size_t>(std::max(0.0, from_s) * kRate));
  size_t b = std::min(s.size(), static_cast<size_t>(std::max(0.0, to_s) * kRate));
  return std::span<const float>(s).subspan(a, b > a ? b - a : 0);
}

double amp(std::span<const float> w, double hz) { return w.empty() ? 0.0 : tone_amplitude(w, hz, kRate); }

// The loudest half-second of a tone within a stretch of the recording, and how far it stands
// above a frequency nobody played.
std::pair<double, double> strongest(const std::vector<float>& s, double hz, double from_s, double to_s) {
  double best = 0, margin_db = 0;
  for (double t = from_s; t + 0.5 <= to_s; t += 0.25) {
    auto w = window(s, t, t + 0.5);
    double a = amp(w, hz);
    if (a > best) {
      best = a;
      margin_db = decibels(a, amp(w, 1700));
    }
  }
  return {best, margin_db};
}

class AppEndToEnd : public ShellHarness {
 public:
  static void SetUpTestSuite() {
    for (auto tool : {"pulseaudio", "paplay", "age", "age-keygen", "opusdec", "opusinfo", "python3"})
      GALVORUE_NEED_PROGRAM(tool);
    auto made = std::make_unique<World>();
    // The recorder's services are process-wide and find the sound server on first use.
    ASSERT_TRUE(made->daemon.start());
    ASSERT_TRUE(made->daemon.load("module-sine sink=micfeed frequency=440"));
    made->key = make_age_key(made->dir.path());
    ASSERT_TRUE(made->backend.running());
    write_tone_wav(made->dir / "system.wav", kSystemHz, 2.5);
    world = made.release();
  }
  static void TearDownTestSuite() {
    delete world;
    world = nullptr;
  }

 protected:
  AppEndToEnd() : ShellHarness(options()) {}

  static HarnessOptions options() {
    if (!world) return {};
    return HarnessOptions{{{"GALVORUE_BACKEND_URL", world->backend.base_url()},
                           {"GALVORUE_BACKEND_AGE_PUBLIC_KEY", world->key.recipient},
                           {"GALVORUE_BACKEND_KEY_ID", kKeyId},
                           {"GALVORUE_WEB_URL", "http://127.0.0.1:9/web"}},
                          [](Dispatcher& d) {
                            UploadDeps deps;
                            deps.delay = world->delay;
                            register_all_commands(d, CommandDeps{.uploads = deps});
                          }};
  }

  void SetUp() override {
    if (!world) GTEST_SKIP() << "the sound server or a tool is missing";
    world->backend.reset();
    world->delay->clear();
    Json names = Json::array();
    for (auto name : kEvents) names.push_back(name);
    ASSERT_EQ(page_value(
                  "window.seen = [];"
                  "for (const name of " +
                  names.dump() +
                  ")"
                  "  await GalvoRueNative.event.listen(name, (e) => seen.push({ name, payload: e.payload }));"
                  "return seen.length;"),
              0);
  }

  void TearDown() override {
    if (!world) return;
    // A test that failed halfway leaves no recorder running into the next one.
    (void)stop_recording(CommandContext{state, shell}, recorder_services());
    recordings_in_flight().wait_until_idle(10s);
  }

  static std::string call_text(const std::string& command, const Json& args) {
    return "GalvoRueNative.core.invoke(" + Json(command).dump() + (args.is_null() ? "" : ", " + args.dump()) +
           ")";
  }
  Json invoke_value(const std::string& command, const Json& args = nullptr) {
    return page_value("return await " + call_text(command, args) + ";");
  }
  // The reply together with the events that reached the page before it.
  Json invoke_with_events(const std::string& command) {
    return page_value(
        "const from = seen.length;"
        "const reply = await " +
        call_text(command, nullptr) +
        ";"
        "return { reply, events: seen.slice(from) };");
  }
  // The payload of the first event of that name at or after `from` in the page's log.
  std::optional<Json> wait_for_event(const std::string& name, size_t from, std::chrono::seconds limit = 60s) {
    std::optional<Json> found;
    spin_until(
        [&] {
          Json seen = page_value("return seen;");
          for (size_t i = from; i < seen.size(); ++i)
            if (seen[i]["name"] == name) {
              found = seen[i]["payload"];
              return true;
            }
          spin_for(50ms);
          return false;
        },
        limit);
    return found;
  }
  size_t events_so_far() { return page_value("return seen.length;").get<size_t>(); }
  std::vector<Json> banners() {
    std::vector<Json> out;
    for (const auto& e : page_value("return seen;"))
      if (e["name"] == "critical-banner") out.push_back(e["payload"]);
    return out;
  }

  static Json status(bool recording, bool paused) {
    return Json{{"is_recording", recording}, {"is_paused", paused}};
  }
  static Json status_event(bool recording, bool paused) {
    return Json::array({Json{{"name", "recording-status-changed"}, {"payload", status(recording, paused)}}});
  }

  void sign_in_and_choose_session() {
    ASSERT_EQ(invoke_value("set_session", Json{{"payload", {{"token", kToken}, {"email", kEmail}}}}),
              nullptr);
    ASSERT_EQ(
        invoke_value("set_recording_context", Json{{"payload",
                                                    {{"session_id", kSessionId},
                                                     {"patient_folder_id", "7"},
                                                     {"patient_folder_name", "Ada L."},
                                                     {"return_url", "http://127.0.0.1:9/web/sessions/77"},
                                                     {"note_type", "progress_note"},
                                                     {"summary_type", "DAP"}}}}),
        nullptr);
  }

  std::vector<RecordedRequest> uploads() const {
    std::vector<RecordedRequest> out;
    for (auto& r : world->backend.requests())
      if (r.method == "POST" && r.boundary) out.push_back(std::move(r));
    return out;
  }

  static World* world;
};
World* AppEndToEnd::world = nullptr;

double seconds_between(Clock::time_point a, Clock::time_point b) {
  return std::chrono::duration<double>(b - a).count();
}

TEST_F(AppEndToEnd, RecordsASessionAndUploadsItEncryptedToTheBackend) {
  sign_in_and_choose_session();
  world->backend.script("GET", "/api/clients", Json::parse(R"({"body_json": {"success": true, "data": [
                          {"id": 7, "name": "Ada L.", "notes_count": 3},
                          {"id": "c-9", "name": "Grace H."}]}})"));
  EXPECT_EQ(invoke_value("list_client_folders"),
            Json::parse(R"([{"id":"7","name":"Ada L.","notes_count":3,"created_at":null,"updated_at":null},
                            {"id":"c-9","name":"Grace H.","notes_count":null,"created_at":null,"updated_at":null}])"));
  auto asked = world->backend.requests();
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0].target, "/api/clients");
  EXPECT_EQ(asked[0].header("authorization"), std::string("Bearer ") + kToken);
  const std::string folder = invoke_value("get_recordings_dir").get<std::string>();

  // Record: the system tone plays first, then a pause, then the microphone alone.
  const auto start_before = Clock::now();
  EXPECT_EQ(invoke_with_events("start_recording"),
            (Json{{"reply", true}, {"events", status_event(true, false)}}));
  const auto start_after = Clock::now();
  ASSERT_TRUE(play_into_speakers(world->dir / "system.wav"));
  spin_for(300ms);
  const auto pause_before = Clock::now();
  EXPECT_EQ(invoke_with_events("pause_recording"),
            (Json{{"reply", true}, {"events", status_event(true, true)}}));
  const auto pause_after = Clock::now();
  EXPECT_EQ(invoke_value("get_recording_status"), status(true, true));
  spin_for(1500ms);
  const auto resume_before = Clock::now();
  EXPECT_EQ(invoke_with_events("resume_recording"),
            (Json{{"reply", true}, {"events", status_event(true, false)}}));
  const auto resume_after = Clock::now();
  spin_for(1500ms);

  // Each clock reading lies between what the wall clock allows, less the pause.
  const double paused_max = seconds_between(pause_before, resume_after);
  const double paused_min = seconds_between(pause_after, resume_before);
  auto expect_running_time = [&](double elapsed_ms, Clock::time_point read_before,
                                 Clock::time_point read_after) {
    EXPECT_GE(elapsed_ms / 1000, seconds_between(start_after, read_before) - paused_max - 0.1);
    EXPECT_LE(elapsed_ms / 1000, seconds_between(start_before, read_after) - paused_min + 0.1);
  };
  const auto clock_before = Clock::now();
  Json clock = invoke_value("get_recording_clock");
  expect_running_time(clock.value("elapsed_ms", -1.0), clock_before, Clock::now());
  EXPECT_EQ(clock["is_recording"], true);
  EXPECT_EQ(clock["is_paused"], false);

  const size_t before_stop = events_so_far();
  const auto stop_before = Clock::now();
  EXPECT_EQ(invoke_with_events("stop_recording"),
            (Json{{"reply", true}, {"events", status_event(false, false)}}));
  const auto stop_after = Clock::now();
  auto saved = wait_for_event("recording-saved", before_stop);
  ASSERT_TRUE(saved) << "no recording-saved event";
  const std::string path = (*saved)["path"].get<std::string>();
  const double elapsed_ms = (*saved)["elapsedMs"].get<double>();
  expect_running_time(elapsed_ms, stop_before, stop_after);
  EXPECT_EQ(std::filesystem::path(path).parent_path(), std::filesystem::path(folder));
  EXPECT_TRUE(path.ends_with(".ogg.age")) << path;

  // The page takes it from here, as it does for a clinician: it queues the announced file
  // with its duration and, automatic sending being on, uploads it in the background.
  const double minutes = elapsed_ms / 60000.0;
  const size_t before_upload = before_stop;
  auto finished = wait_for_event("upload-finished", before_upload);
  ASSERT_TRUE(finished) << "no upload-finished event";
  EXPECT_EQ((*finished)["success"], true) << finished->dump();
  // The page swaps the queued row for a history row of the same session.
  const Json summary = finished->value("uploaded_summary", Json());
  EXPECT_EQ(summary.value("session_id", Json()), kSessionId) << finished->dump();
  EXPECT_EQ(summary.value("patient_folder_name", Json()), "Ada L.") << finished->dump();
  EXPECT_EQ(summary.value("status", Json()), "processed") << finished->dump();
  EXPECT_EQ(summary.value("history_only", Json()), true) << finished->dump();

  // The backend saw one upload of exactly the bytes on disk, with the session's fields.
  auto sent = uploads();
  ASSERT_EQ(sent.size(), 1u);
  const RecordedRequest& upload = sent[0];
  EXPECT_EQ(upload.path, state->upload_path);
  EXPECT_EQ(upload.header("authorization"), std::string("Bearer ") + kToken);
  EXPECT_TRUE(upload.complete);
  EXPECT_TRUE(upload.multipart_closed);
  EXPECT_TRUE(upload.multipart_errors.empty()) << upload.multipart_errors.front();
  ASSERT_FALSE(upload.parts.empty());
  EXPECT_EQ(upload.parts[0].name, "file");
  EXPECT_EQ(upload.parts[0].filename, std::filesystem::path(path).filename().string());
  EXPECT_GT(upload.parts[0].size, 0u);
  std::map<std::string, std::string> fields;
  for (size_t i = 1; i < upload.parts.size(); ++i)
    fields[upload.parts[i].name.value_or("?")] = upload.parts[i].content.value_or("?");
  EXPECT_EQ(fields["session_id"], kSessionId);
  EXPECT_EQ(fields["patient_folder_id"], "7");
  EXPECT_EQ(fields["note_type"], "progress_note");
  EXPECT_EQ(fields["model"], "DAP");
  EXPECT_EQ(fields["key_id"], kKeyId);
  EXPECT_NEAR(std::strtod(fields["duration_minutes"].c_str(), nullptr), minutes, 1e-6)
      << fields["duration_minutes"];

  // The file part itself: age opens it, opus-tools accept and decode it, both tones are in.
  ASSERT_EQ(upload.body.size(), upload.body_size) << "the double kept only part of the body";
  auto file_part = first_part_content(upload.body, *upload.boundary);
  ASSERT_TRUE(file_part);
  EXPECT_EQ(sha256_hex(*file_part), upload.parts[0].sha256);
  Decoded decoded = decode_recording(*world, *file_part, dir.path());
  // opusinfo exits 1 on any warning: its report is judged line by line instead.
  EXPECT_NE(decoded.opusinfo.find("Logical stream 1 ended"), std::string::npos) << decoded.opusinfo;
  EXPECT_NE(decoded.opusinfo.find("Channels: 1"), std::string::npos) << decoded.opusinfo;
  EXPECT_EQ(unexpected_opusinfo_complaints(decoded.opusinfo), std::vector<std::string>{}) << decoded.opusinfo;
  const double length_s = static_cast<double>(decoded.samples.size()) / kRate;
  // The clock's running time plus the recorder's short tail; the pause left nothing behind.
  EXPECT_NEAR(length_s, elapsed_ms / 1000 + 0.25, 0.75);
  auto [system_amp, system_margin] = strongest(decoded.samples, kSystemHz, 0, length_s - 1.5);
  EXPECT_GT(system_amp, 0.05);
  EXPECT_GT(system_margin, 20.0);
  // After the resume only the microphone plays.
  auto last = window(decoded.samples, length_s - 1.4, length_s - 0.4);
  EXPECT_GT(amp(last, kMicHz), 0.05);
  EXPECT_GT(decibels(amp(last, kMicHz), amp(last, kSystemHz)), 20.0);

  // Uploaded means gone from this computer and from the queue.
  EXPECT_FALSE(std::filesystem::exists(path));
  EXPECT_FALSE(std::filesystem::exists(path + ".upload.json"));
  EXPECT_EQ(invoke_value("list_upload_queue"), Json::array());
  EXPECT_EQ(banners(), std::vector<Json>{});
}

TEST_F(AppEndToEnd, AnUploadTheBackendRefusesStaysQueuedAsFailed) {
  sign_in_and_choose_session();
  world->backend.script_all("POST", state->upload_path,
                            Json::array({{{"status", 503}, {"body", "maintenance"}}}), true);
  const size_t before_stop = events_so_far();
  ASSERT_EQ(invoke_value("start_recording"), true);
  spin_for(1500ms);
  ASSERT_EQ(invoke_value("stop_recording"), true);
  auto saved = wait_for_event("recording-saved", before_stop);
  ASSERT_TRUE(saved);
  const std::string path = (*saved)["path"].get<std::string>();
  // The page queues the file and sends it in the background; the backend refuses every attempt.
  const size_t before_upload = before_stop;
  auto finished = wait_for_event("upload-finished", before_upload);
  ASSERT_TRUE(finished) << "no upload-finished event";
  EXPECT_EQ((*finished)["success"], false);
  const std::string error = finished->value("error", "");
  EXPECT_TRUE(error.starts_with("Upload failed after 4 automatic attempts. Last error: ")) << error;
  EXPECT_NE(error.find("503"), std::string::npos) << error;

  // Every attempt carried the same untouched file; the waits grew between them.
  auto sent = uploads();
  ASSERT_EQ(sent.size(), 4u);
  const std::string on_disk = read_bytes(path);
  for (const auto& r : sent) EXPECT_EQ(r.parts.at(0).sha256, sha256_hex(on_disk));
  EXPECT_EQ(world->delay->pauses(), (std::vector<int>{3, 6, 9}));

  // The recording waits on disk, unchanged, with its sidecar saying why.
  EXPECT_TRUE(std::filesystem::exists(path));
  EXPECT_TRUE(std::filesystem::exists(path + ".upload.json"));
  Json queue = invoke_value("list_upload_queue");
  ASSERT_EQ(queue.size(), 1u) << queue.dump();
  EXPECT_EQ(queue[0]["recording_path"], path);
  EXPECT_EQ(queue[0]["status"], "failed");
  EXPECT_EQ(queue[0]["last_error"], error);
  EXPECT_EQ(queue[0]["session_id"], kSessionId);
}

}  // namespace
}  // namespace galvorue::testing
