// The real program's tray on a session bus with a StatusNotifier watcher of the test's
// own: the exported menu, and a recording started and finished through it from a private
// sound server, with Quit refused while it runs; a host that refuses the item at first or
// appears late still gets it, and a missing one is reported.
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>
#include <map>
#include <optional>

#include "program_runner.h"
#include "status_notifier_watcher.h"
#include "support/goertzel.h"
#include "support/output_tools.h"
#include "support/pulse_daemon.h"

namespace galvorue::testing {
namespace {

using namespace std::chrono_literals;

std::vector<std::filesystem::path> files_ending(const std::filesystem::path& root,
                                                const std::string& ending) {
  std::vector<std::filesystem::path> found;
  for (const auto& e : std::filesystem::recursive_directory_iterator(root))
    if (e.is_regular_file() && e.path().string().ends_with(ending)) found.push_back(e.path());
  return found;
}

// The program with a home of its own below `dir`, its web page at an address nothing answers;
// `extra` adds or overrides variables.
std::map<std::string, std::optional<std::string>> program_env(
    const TempDir& dir, std::map<std::string, std::optional<std::string>> extra = {}) {
  extra.try_emplace("GALVORUE_WEB_URL", "http://127.0.0.1:9/web");
  return private_home_env(dir.path(), std::move(extra));
}

std::filesystem::path backend_log(const TempDir& dir) {
  return dir / "data" / "GalvoRue" / "Logs" / "backend.log";
}

bool wait_for_file_text(const std::filesystem::path& path, const std::string& text,
                        std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    if (std::filesystem::exists(path) && read_text(path).find(text) != std::string::npos) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(100ms);
  }
}

// The limit only ends a wait for the item that was going to fail: on a quiet machine the
// item is there within a second, and a lost registration is repeated within seconds.
constexpr auto kItemLimit = 90s;

std::vector<std::string> menu_labels(const RegisteredItem& item) {
  ExportedMenu menu(item);
  std::vector<std::string> labels;
  for (const auto& e : menu.wait_for_entries(kItemLimit)) labels.push_back(e.label);
  return labels;
}

const std::vector<std::string> kMenuLabels = {"Open GalvoRue", "Account settings (web)\xE2\x80\xA6",
                                              "Start Recording", "Finish Recording", "Quit"};

TEST(TrayOnTheBus, ShowsItsMenuAndRecordsFromStartToFinish) {
  for (auto tool : {"pulseaudio", "age", "age-keygen", "opusdec", "opusinfo"})
    ASSERT_TRUE(pulse::have_program(tool)) << tool << " is not installed";
  TempDir dir;
  pulse::PulseDaemon daemon;  // sets PULSE_SERVER for the program
  ASSERT_TRUE(daemon.start());
  ASSERT_TRUE(daemon.load("module-sine sink=micfeed frequency=440"));
  const AgeKey key = make_age_key(dir.path());
  StatusNotifierWatcher watcher;
  ASSERT_TRUE(watcher.owns_name(10s));

  RunningProgram program(dir / "program", {},
                         program_env(dir, {{"GALVORUE_BACKEND_AGE_PUBLIC_KEY", key.recipient}}));
  ASSERT_TRUE(program.wait_for_output("[GalvoRue] Application ready", 60s)) << program.out() << program.err();
  EXPECT_NE(program.out().find("[GalvoRue] System tray initialized"), std::string::npos);

  // The menu as the desktop's tray host sees it.
  auto item = watcher.wait_for_item(kItemLimit);
  ASSERT_TRUE(item) << program.out() << program.err();
  ExportedMenu menu(*item);
  EXPECT_EQ(menu.title(), "GalvoRue");
  const auto entries = menu.wait_for_entries(kItemLimit);
  std::vector<std::string> labels;
  for (const auto& e : entries) {
    labels.push_back(e.label);
    EXPECT_TRUE(e.enabled && e.visible && e.type.empty() && !e.has_shortcut) << e.label;
  }
  ASSERT_EQ(labels, kMenuLabels);
  auto id_of = [&](const std::string& label) {
    for (const auto& e : entries)
      if (e.label == label) return e.id;
    return -1;
  };

  // The icon went into a folder of this user only.
  const auto icon = dir / "run" / "galvorue" / "tray-icon.png";
  int width = 0, height = 0;
  ASSERT_NE(gdk_pixbuf_get_file_info(icon.c_str(), &width, &height), nullptr);
  EXPECT_EQ(std::pair(width, height), std::pair(32, 32));
  struct stat st {};
  ASSERT_EQ(::stat(icon.parent_path().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0700u);

  ASSERT_TRUE(menu.click(id_of("Start Recording")));
  ASSERT_TRUE(program.wait_for_output("[GalvoRue] Recording initiated: ", 20s))
      << program.out() << program.err();
  EXPECT_NE(program.out().find("[GalvoRue] Tray: Start Recording clicked"), std::string::npos);
  std::this_thread::sleep_for(2500ms);

  ASSERT_TRUE(menu.click(id_of("Quit")));
  ASSERT_TRUE(program.wait_for_output("[GalvoRue] Tray: Quit clicked", 10s));
  EXPECT_FALSE(program.wait(1500ms).has_value()) << "Quit ended the program while it recorded";
  EXPECT_NE(read_text(backend_log(dir)).find("][WARN] Quit blocked while recording"), std::string::npos);

  ASSERT_TRUE(menu.click(id_of("Finish Recording")));
  ASSERT_TRUE(program.wait_for_output("[GalvoRue] Tray: Finish Recording clicked", 10s));
  ASSERT_TRUE(menu.click(id_of("Quit")));
  // Quit waits for the file to be completed before the process ends.
  ASSERT_EQ(program.wait(30s), 0) << program.err();

  const auto recordings = files_ending(dir.path(), ".ogg.age");
  ASSERT_EQ(recordings.size(), 1u);
  std::string age_error;
  auto ogg = age_decrypt(key, recordings[0], &age_error);
  ASSERT_TRUE(ogg) << age_error;
  std::ofstream(dir / "r.ogg", std::ios::binary) << *ogg;
  auto decoded = run_command(
      "opusdec --quiet --rate 48000 --float " + (dir / "r.ogg").string() + " " + (dir / "r.f32").string(),
      dir.path());
  ASSERT_EQ(decoded.exit_code, 0) << decoded.err;
  const std::string raw = read_bytes(dir / "r.f32");
  std::vector<float> samples(raw.size() / sizeof(float));
  std::memcpy(samples.data(), raw.data(), samples.size() * sizeof(float));
  ASSERT_GE(samples.size(), size_t(48000 * 1.5)) << "the recording is too short";
  // The microphone's tone, well above a frequency nobody played, somewhere in the recording.
  double best_margin = -1000;
  for (size_t at = 0; at + 24000 <= samples.size(); at += 12000) {
    const std::span<const float> part(samples.data() + at, 24000);
    best_margin =
        std::max(best_margin, decibels(tone_amplitude(part, 440, 48000), tone_amplitude(part, 1700, 48000)));
  }
  EXPECT_GT(best_margin, 20.0) << program.out();
}

// The library asks a host once; after a refusal the program asks again itself.
TEST(TrayOnTheBus, AHostThatRefusesTheItemAtFirstIsAskedAgain) {
  TempDir dir;
  StatusNotifierWatcher watcher(/*refusals=*/1);
  ASSERT_TRUE(watcher.owns_name(10s));
  RunningProgram program(dir / "program", {}, program_env(dir));
  ASSERT_TRUE(program.wait_for_output("[GalvoRue] System tray initialized", 60s))
      << program.out() << program.err();

  auto item = watcher.wait_for_item(kItemLimit);
  ASSERT_TRUE(item) << program.out() << program.err();
  EXPECT_EQ(watcher.refused(), 1);
  EXPECT_EQ(menu_labels(*item), kMenuLabels);
}

// Without a host the program says so after 30 s; a host that appears later gets the item
// from the library's own request, and the log says that the icon is shown after all.
TEST(TrayOnTheBus, AMissingHostIsReportedAndOneThatAppearsLateGetsTheItem) {
  TempDir dir;
  RunningProgram program(dir / "program", {}, program_env(dir));
  ASSERT_TRUE(program.wait_for_output("[GalvoRue] System tray initialized", 60s))
      << program.out() << program.err();
  const std::string missing =
      "][ERROR] Tray icon not shown after 30 s: no tray host (org.kde.StatusNotifierWatcher) on the session "
      "bus";
  ASSERT_TRUE(wait_for_file_text(backend_log(dir), missing, 120s)) << program.out() << program.err();
  EXPECT_NE(program.err().find("[GalvoRue] Tray icon not shown after 30 s: no tray host"), std::string::npos)
      << program.err();

  StatusNotifierWatcher watcher;
  ASSERT_TRUE(watcher.owns_name(10s));
  auto item = watcher.wait_for_item(kItemLimit);
  ASSERT_TRUE(item) << program.out() << program.err();
  EXPECT_EQ(menu_labels(*item), kMenuLabels);
  EXPECT_TRUE(program.wait_for_output("[GalvoRue] Tray icon taken by the tray host after ", 30s))
      << program.out();
  EXPECT_NE(read_text(backend_log(dir)).find("][INFO] Tray icon taken by the tray host after "),
            std::string::npos);
}

}  // namespace
}  // namespace galvorue::testing
