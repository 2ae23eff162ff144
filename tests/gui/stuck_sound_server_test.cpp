// A sound server that stops answering while the page asks for the devices and starts a
// recording: the window goes on answering the page's other calls through the same bridge,
// and both calls answer once the server is back.
#include <gtest/gtest.h>

#include "services/recorder/recorder_control.h"
#include "services/recorder/recorder_services.h"
#include "services/recorder/recordings_in_flight.h"
#include "shell_harness.h"
#include "support/pulse_daemon.h"

namespace galvorue::testing {
namespace {

using namespace std::chrono_literals;

constexpr const char* kRecipient = "age1zvkyg2lqzraa2lnjvqej32nkuu0ues2s82hzrye869xeexvn73equnujwj";

// Far below one unanswered connection to the sound server (2 s), far above a round trip
// through the page bridge.
constexpr double kAnswerBoundMs = 1000;

class StuckSoundServer : public ShellHarness {
 public:
  static void SetUpTestSuite() {
    GALVORUE_NEED_PROGRAM("pulseaudio");
    // The recorder's services are process-wide and find the sound server on first use.
    auto made = std::make_unique<pulse::PulseDaemon>();
    ASSERT_TRUE(made->start());
    daemon = made.release();
  }
  static void TearDownTestSuite() {
    delete daemon;
    daemon = nullptr;
  }

 protected:
  StuckSoundServer()
      : ShellHarness(HarnessOptions{{{"GALVORUE_BACKEND_AGE_PUBLIC_KEY", kRecipient}}, nullptr}) {}

  void SetUp() override {
    if (!daemon) GTEST_SKIP() << "the sound server is missing";
  }
  void TearDown() override {
    if (!daemon) return;
    daemon->thaw();
    (void)stop_recording(CommandContext{state, shell}, recorder_services());
    // The page takes the last events while it is still there.
    spin_until([] { return recordings_in_flight().wait_until_idle(0ms); }, 10s);
    spin_for(100ms);
  }

  static pulse::PulseDaemon* daemon;
};
pulse::PulseDaemon* StuckSoundServer::daemon = nullptr;

TEST_F(StuckSoundServer, TheWindowAnswersOtherCallsWhileTheDeviceCallsWait) {
  ASSERT_TRUE(daemon->freeze());
  const Json meanwhile = page_value(
      "window.answered = { devices: false, started: false };"
      "window.devices = GalvoRueNative.core.invoke('get_audio_devices')"
      "  .finally(() => { answered.devices = true; });"
      "window.started = GalvoRueNative.core.invoke('start_recording')"
      "  .finally(() => { answered.started = true; });"
      "const sent = performance.now();"
      "const status = await GalvoRueNative.core.invoke('get_recording_status');"
      "return { status, ms: performance.now() - sent, ...answered };");
  EXPECT_EQ(meanwhile["status"], Json::parse(R"({"is_recording":false,"is_paused":false})"));
  EXPECT_LT(meanwhile["ms"].get<double>(), kAnswerBoundMs) << meanwhile.dump();
  // Still waiting on the sound server: the answer above did not come after theirs.
  EXPECT_EQ(meanwhile["devices"], false);
  EXPECT_EQ(meanwhile["started"], false);

  daemon->thaw();
  const Json later = page_value("return { devices: await window.devices, started: await window.started };");
  EXPECT_EQ(
      later["devices"],
      Json::parse(R"([{"id":"Test_Mic","name":"Test_Mic","is_default":true,"is_likely_bluetooth":false}])"));
  EXPECT_EQ(later["started"], true);
  EXPECT_EQ(page_value("return await GalvoRueNative.core.invoke('get_recording_status');"),
            Json::parse(R"({"is_recording":true,"is_paused":false})"));
}

}  // namespace
}  // namespace galvorue::testing
