// The real program's tray on a session bus with a StatusNotifier watcher of the test's
// own: the exported menu, and a recording started and finished through it from a private
// sound server, with Quit refused while it runs.
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>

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

  std::filesystem::create_directories(dir / "run");
  std::filesystem::permissions(dir / "run", std::filesystem::perms::owner_all);
  RunningProgram program(dir / "program", {},
                         {{"HOME", dir.path().string()},
                          {"XDG_DATA_HOME", (dir / "data").string()},
                          {"XDG_CONFIG_HOME", (dir / "config").string()},
                          {"XDG_CACHE_HOME", (dir / "cache").string()},
                          {"XDG_RUNTIME_DIR", (dir / "run").string()},
                          {"GALVORUE_BACKEND_AGE_PUBLIC_KEY", key.recipient},
                          {"GALVORUE_WEB_URL", "http://127.0.0.1:9/web"},
                          {"ASAN_OPTIONS", "detect_leaks=0"}});
  ASSERT_TRUE(program.wait_for_output("[GalvoRue] Application ready", 60s)) << program.out() << program.err();
  EXPECT_NE(program.out().find("[GalvoRue] System tray initialized"), std::string::npos);

  // The menu as the desktop's tray host sees it.
  auto item = watcher.wait_for_item(20s);
  ASSERT_TRUE(item);
  ExportedMenu menu(*item);
  EXPECT_EQ(menu.title(), "GalvoRue");
  const auto entries = menu.top_level_entries();
  std::vector<std::string> labels;
  for (const auto& e : entries) {
    labels.push_back(e.label);
    EXPECT_TRUE(e.enabled && e.visible && e.type.empty() && !e.has_shortcut) << e.label;
  }
  ASSERT_EQ(labels, (std::vector<std::string>{"Open GalvoRue", "Account settings (web)\xE2\x80\xA6",
                                              "Start Recording", "Finish Recording", "Quit"}));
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
  const auto log = dir / "data" / "GalvoRue" / "Logs" / "backend.log";
  EXPECT_NE(read_text(log).find("][WARN] Quit blocked while recording"), std::string::npos);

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

}  // namespace
}  // namespace galvorue::testing
