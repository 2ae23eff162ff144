// Links reaching the page of the running copy: opened by the desktop with `gio open`,
// given to a later launch, or given to this copy at its start.
#include <gtest/gtest.h>

#include <future>

#include "app/deep_links.h"
#include "foundation/scheme_registrar.h"
#include "foundation/single_instance.h"
#include "program_runner.h"
#include "shell_harness.h"
#include "support/pulse_daemon.h"

namespace galvorue::testing {
namespace {

using namespace std::chrono_literals;

// The fixture becomes the primary instance for a private runtime directory, so later launches and
// `gio open` forward their links to it, and the page records every delivered event in window.got.
class DeepLinkDelivery : public ShellHarness {
 protected:
  void SetUp() override {
    // Each variable is saved together with whether it was unset, so TearDown can restore the
    // environment exactly for the tests that follow.
    for (const char* name : {"XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_RUNTIME_DIR", "DISPLAY"}) {
      const char* value = std::getenv(name);
      saved_.emplace_back(name, value ? std::optional<std::string>(value) : std::nullopt);
    }
    setenv("XDG_DATA_HOME", (dir / "xdg-data").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (dir / "xdg-config").c_str(), 1);
    std::filesystem::create_directories(runtime);
    // The XDG base directory rules expect the runtime directory to be usable by its owner alone.
    std::filesystem::permissions(runtime, std::filesystem::perms::owner_all);
    setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);

    // The forwarding endpoint lives under the runtime directory set just above.
    instance = make_unix_single_instance(runtime / "galvorue");
    auto role = instance->claim_or_forward({{"/usr/bin/galvorue"}, "/"});
    // Claiming must succeed as primary; any other role means another copy holds this endpoint, and
    // no link would reach this page.
    ASSERT_TRUE(role && *role == InstanceRole::kPrimary);
    // Each forwarded launch goes through on_second_instance, with its arguments filtered by
    // readable_arguments and checked against the configured deep-link schemes.
    instance->serve([this](LaunchRequest launch) {
      on_second_instance(*shell, *state, shell->current_deep_links(), config->deep_link_schemes,
                         readable_arguments(launch.args));
    });
    // The listeners exist before any link is sent, and the list must start empty, so received()
    // counts only this test's events.
    ASSERT_EQ(
        page_value(
            "window.got = [];"
            "await GalvoRueNative.event.listen('deep-link://new-url', (e) => got.push(['new-url', "
            "e.payload]));"
            "await GalvoRueNative.event.listen('deep-link-opened', (e) => got.push(['opened', e.payload]));"
            "return got.length;"),
        0);
  }
  void TearDown() override {
    for (const auto& [name, value] : saved_)
      value ? setenv(name.c_str(), value->c_str(), 1) : unsetenv(name.c_str());
  }

  // Waits up to 30 seconds for at least count events, then lingers 200 ms, so an extra or
  // duplicated event appears in the returned list and fails the comparison.
  Json received(size_t count) {
    spin_until([&] { return page_value("return got.length;").get<size_t>() >= count; }, 30s);
    spin_for(200ms);  // nothing more may follow
    return page_value("return got;");
  }
  Json drained() {
    // Returns what the native side still holds as pending links.
    return page_value("return await GalvoRueNative.core.invoke('drain_pending_deep_links');");
  }
  // The page empties the pending queue once it has taken the links from their events, so a
  // reload of it does not take them again.
  bool queue_left_empty() {
    // Polls because the page takes the pending queue asynchronously after the events arrive;
    // returns false if it is still not empty after 10 seconds.
    return spin_until([&] { return drained() == Json::array(); }, 10s);
  }
  // The deep-link service's current links, or null when none is set.
  Json current() {
    return page_value("return await GalvoRueNative.core.invoke('plugin:deep-link|get_current');");
  }

  std::filesystem::path runtime = dir / "run";
  std::unique_ptr<SingleInstance> instance;
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

TEST_F(DeepLinkDelivery, GioOpenStartsTheRegisteredProgramWhichHandsTheLinkToTheRunningCopy) {
  // Registers GALVORUE_EXECUTABLE as the handler for the galvorue scheme under the private
  // XDG_DATA_HOME, so `gio open` starts this build.
  ASSERT_TRUE(make_desktop_scheme_registrar(GALVORUE_EXECUTABLE)->register_scheme("galvorue"));
  const std::string link = "galvorue://auth/callback?token=tok-e2e&email=a%40b.c";
  unsetenv("DISPLAY");  // the handing over needs no display
  // With leak detection off, a sanitizer report cannot change the launched copy's exit code.
  setenv("ASAN_OPTIONS", "detect_leaks=0", 1);
  // gio open blocks until it finishes, so it runs on another thread while this one keeps spinning
  // the page.
  auto opened = std::async(std::launch::async, [&] {
    int code = -1;
    pulse::run_command({"gio", "open", link}, 20s, &code);
    return code;
  });
  // One link arrives twice: as the plugin's new-url event carrying a one-element list, and as the
  // opened event carrying the bare string.
  EXPECT_EQ(received(2), Json::parse(R"([["new-url", [")" + link + R"("]], ["opened", ")" + link + R"("]])"));
  spin_until([&] { return opened.wait_for(0s) == std::future_status::ready; }, 20s);
  EXPECT_EQ(opened.get(), 0);
  EXPECT_TRUE(queue_left_empty());
  EXPECT_EQ(current(), Json::array({link}));
  // The token from the link's query must not appear in any console line of this copy.
  for (const auto& line : console.out_lines()) EXPECT_EQ(line.find("tok-e2e"), std::string::npos) << line;
}

TEST_F(DeepLinkDelivery, ALaterLaunchWithoutADisplayHandsOverItsLinksAndEndsWithZero) {
  const std::vector<std::string> links = {"galvorue-dev://record?session_id=9", "galvorue://uploads"};
  std::map<std::string, std::optional<std::string>> env = {{"DISPLAY", std::nullopt},
                                                           {"WAYLAND_DISPLAY", std::nullopt},
                                                           {"HOME", dir.path().string()},
                                                           {"ASAN_OPTIONS", "detect_leaks=0"}};
  // Even with no display at all, the later launch must forward its links and exit with 0 rather
  // than panic.
  RunningProgram later(dir / "later", links, env);
  ASSERT_TRUE(spin_until([&] { return later.poll().has_value(); }, 30s)) << later.err();
  EXPECT_EQ(later.poll(), 0) << later.err();
  EXPECT_EQ(received(2),
            Json::parse(R"([["opened", ")" + links[0] + R"("], ["opened", ")" + links[1] + R"("]])"));
  EXPECT_EQ(current(), Json(nullptr));  // two links: none becomes the service's current one
  EXPECT_TRUE(queue_left_empty());
  // It printed nothing, and above all no link.
  EXPECT_EQ(later.out(), "");
  EXPECT_EQ(later.err(), "");
}

TEST_F(DeepLinkDelivery, ALinkGivenAtStartWaitsForThePage) {
  const std::vector<std::string> argv = {"/usr/bin/galvorue", "galvorue://auth/callback?token=first"};
  // Mirrors start-up: the current link is set only when single_scheme_link accepts the arguments,
  // then the links are handed on for the page.
  shell->current_deep_links().set_if_ok(single_scheme_link(argv, config->deep_link_schemes));
  handle_deep_links(*shell, *state, argv);
  // Only an opened event is expected here, with no new-url, and it arrives after the listeners
  // were installed in SetUp.
  EXPECT_EQ(received(1), Json::parse(R"([["opened", "galvorue://auth/callback?token=first"]])"));
  EXPECT_TRUE(queue_left_empty());
  EXPECT_EQ(current(), Json::array({argv[1]}));
}

// Both copies share one private home, so they race for the same single-instance claim, and the one
// that loses must exit.
TEST(SingleInstanceExecutable, TwoLaunchesAtTheSameMomentLeaveOneRunningCopy) {
  TempDir dir;
  const auto env = private_home_env(dir.path());
  RunningProgram a(dir / "a", {}, env), b(dir / "b", {}, env);
  ASSERT_TRUE(spin_until([&] { return a.poll() || b.poll(); }, 60s));
  // Whichever has exited is the later launch; the other must be the primary.
  RunningProgram& later = a.poll() ? a : b;
  RunningProgram& primary = a.poll() ? b : a;
  EXPECT_EQ(later.poll(), 0) << later.err();
  ASSERT_TRUE(primary.wait_for_output("[GalvoRue] Application ready", 60s)) << primary.out() << primary.err();
  // The primary must still be running after it printed the ready line.
  EXPECT_FALSE(primary.poll().has_value());
  ::kill(primary.pid(), SIGTERM);
  // SIGTERM must end the primary with exit code 0.
  EXPECT_EQ(primary.wait(20s), 0) << primary.err();
}

}  // namespace
}  // namespace galvorue::testing
