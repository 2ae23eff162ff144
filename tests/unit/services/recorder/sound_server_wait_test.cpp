// A sound server that takes its time to answer: the commands that ask it for its devices
// wait in their own task with no lock held, every other command answers meanwhile, each
// asks the server once, and two starts at once still make one recording.
#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>

#include "recorder_rig.h"

namespace galvorue {
namespace {

using namespace std::chrono_literals;
using testing::answered;
using testing::recorder::FakeRecorders;

// Holds each question about the devices until the test lets it through. A question held
// longer than the safety limit goes on, so that a command which wrongly waits on the
// caller's thread fails the test instead of hanging it.
class HeldQuestions {
 public:
  void hold() {
    std::unique_lock lock(m_);
    ++arrived_;
    changed_.notify_all();
    changed_.wait_for(lock, 3s, [&] { return open_; });
  }
  bool wait_for_arrivals(int count) {
    std::unique_lock lock(m_);
    return changed_.wait_for(lock, 5s, [&] { return arrived_ >= count; });
  }
  void let_through() {
    std::lock_guard lock(m_);
    open_ = true;
    changed_.notify_all();
  }

 private:
  std::mutex m_;
  std::condition_variable changed_;
  int arrived_ = 0;
  bool open_ = false;
};

class SlowSoundServer : public testing::recorder::RecorderRig {
 protected:
  SlowSoundServer() {
    services.start_recorder = testing::recorder::fake_recorder_starter(recorders);
    apply();
    host->devices = {testing::recorder::device("Mic"), testing::recorder::device("USB Mic")};
    host->default_key = "Mic";
    hold_device_questions();
  }
  void TearDown() override {
    held->let_through();
    RecorderRig::TearDown();
  }
  void hold_device_questions() {
    held = std::make_shared<HeldQuestions>();
    host->on_device_query = [held = held] { held->hold(); };
  }
  static bool ready_within(const std::shared_future<Result<Json>>& reply, std::chrono::seconds limit) {
    return reply.wait_for(limit) == std::future_status::ready;
  }

  std::shared_ptr<FakeRecorders> recorders = std::make_shared<FakeRecorders>();
  std::shared_ptr<HeldQuestions> held;
};

TEST_F(SlowSoundServer, DeviceCommandsWaitInTheirTaskWhileTheOtherCommandsAnswer) {
  struct Case {
    const char* name;
    const char* args;
    Json reply;
  };
  const Case cases[] = {
      {"get_audio_devices", "{}", Json::parse(R"([
         {"id":"Mic","name":"Mic","is_default":true,"is_likely_bluetooth":false},
         {"id":"USB Mic","name":"USB Mic","is_default":false,"is_likely_bluetooth":false}])")},
      {"set_audio_device", R"({"deviceId":"USB Mic"})", Json("USB Mic")},
      {"start_recording", "{}", Json(true)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    hold_device_questions();
    const int queries_before = host->device_queries();
    auto reply = send(c.name, c.args);
    ASSERT_TRUE(held->wait_for_arrivals(1));
    EXPECT_FALSE(answered(reply)) << "the call waited for the sound server on the caller's thread";

    // Meanwhile the commands of the window answer at once: no lock is held for the wait.
    const auto before = std::chrono::steady_clock::now();
    EXPECT_EQ(call("get_recording_status").value(),
              Json::parse(R"({"is_recording":false,"is_paused":false})"));
    EXPECT_TRUE(call("get_current_device"));
    EXPECT_EQ(call("set_audio_gain", R"({"gain":2})").value(), Json(2.0));
    EXPECT_TRUE(state->selected_device_id.read());
    EXPECT_LT(std::chrono::steady_clock::now() - before, 1s);

    held->let_through();
    ASSERT_TRUE(ready_within(reply, 5s));
    EXPECT_EQ(reply.get().value(), c.reply);
    EXPECT_EQ(host->device_queries() - queries_before, 1) << "one look at the devices per command";
  }
  EXPECT_EQ(state->selected_device_id.read().value(), "USB Mic");
  EXPECT_EQ(state->current_device.read().value(), "USB Mic");
  EXPECT_EQ(recorders->device_names, std::vector<std::optional<std::string>>{"USB Mic"});
  // The start still announces itself, its status and then its reply, in that order.
  auto timeline = app->timeline();
  auto status = std::find(timeline.begin(), timeline.end(), "event:recording-status-changed");
  ASSERT_NE(status, timeline.end());
  EXPECT_EQ(*std::next(status), "reply:true");
}

TEST_F(SlowSoundServer, TwoStartsAtOnceMakeOneRecording) {
  auto first = send("start_recording");
  auto second = send("start_recording");
  // Both looked at the devices before either took the recording.
  ASSERT_TRUE(held->wait_for_arrivals(2));
  held->let_through();
  ASSERT_TRUE(ready_within(first, 5s));
  ASSERT_TRUE(ready_within(second, 5s));
  std::vector<Json> replies = {first.get().value(), second.get().value()};
  std::sort(replies.begin(), replies.end());
  EXPECT_EQ(replies, (std::vector<Json>{Json(false), Json(true)}));

  EXPECT_EQ(recording_files().size(), 1u);
  EXPECT_EQ(recorders->gains.size(), 1u);  // one recorder thread
  auto lines = console.out_lines();
  EXPECT_EQ(std::count(lines.begin(), lines.end(), "[GalvoRue] Recording is already in progress"), 1);
  auto names = event_names();
  EXPECT_EQ(std::count(names.begin(), names.end(), "recording-status-changed"), 1);
  EXPECT_EQ(call("get_recording_state").value(), Json(true));
}

}  // namespace
}  // namespace galvorue
