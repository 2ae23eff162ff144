// Links from the command line and from later launches: which texts count, the bounded
// queue the page drains, and the events the page listens to.
#include "app/deep_links.h"

#include <gtest/gtest.h>

#include "startup/command_table.h"
#include "support/fake_app_handle.h"
#include "support/fakes.h"
#include "support/poison.h"

namespace galvorue {
namespace {

using testing::FakeAppHandle;

// The state comes from app_paths_from over temp folders, and events() reduces the handle's events
// to name and payload pairs for comparison.
class DeepLinks : public ::testing::Test {
 protected:
  std::vector<std::pair<std::string, Json>> events() const {
    std::vector<std::pair<std::string, Json>> out;
    for (const auto& e : app->events()) out.emplace_back(e.name, e.payload);
    return out;
  }

  testing::CapturingConsole console;
  testing::TempDir dir;
  // Declared after dir, so the temp folder exists when the state is made.
  std::shared_ptr<AppState> state = AppState::create(MapEnv{}, app_paths_from(dir / "data", dir / "docs"));
  std::shared_ptr<FakeAppHandle> app = std::make_shared<FakeAppHandle>();
};

// Only the app's two schemes count, lower case and followed by "://", at the very start; the empty
// text does not count.
TEST(DeepLinkPrefix, AcceptsOnlyTheTwoSchemesByteForByte) {
  const std::pair<const char*, bool> cases[] = {
      {"galvorue://", true},
      {"galvorue://auth/callback?token=t", true},
      {"galvorue-dev://record", true},
      {"GALVORUE://x", false},
      {"Galvorue://x", false},
      {"galvorue:x", false},
      {"galvorue:/x", false},
      {"galvorue-dev:x", false},
      {" galvorue://x", false},
      {"xgalvorue://x", false},
      {"", false},
  };
  for (const auto& [text, accepted] : cases) EXPECT_EQ(has_deep_link_prefix(text), accepted) << text;
}

// Arguments that are not UTF-8 are dropped, except the program path, which is kept with its bad
// byte replaced by U+FFFD.
TEST(DeepLinkArguments, SkipsArgumentsThatAreNotUtf8ButKeepsTheProgramPath) {
  const std::vector<std::string> argv = {"/opt/gr\xff/galvorue", "galvorue://a\xc3", "--flag",
                                         "galvorue://b"};
  auto args = readable_arguments(argv);
  ASSERT_EQ(args.size(), 3u);
  EXPECT_EQ(args[0], "/opt/gr\xef\xbf\xbd/galvorue");
  EXPECT_EQ(args[1], "--flag");
  EXPECT_EQ(args[2], "galvorue://b");
}

// 33 links are pushed, so the oldest, number 0, is dropped. Text without the prefix is ignored,
// and a drain returns the queue in order and empties it.
TEST_F(DeepLinks, QueueKeepsTheNewest32InOrderAndADrainEmptiesIt) {
  for (int i = 0; i < 33; ++i) push_pending_deep_link(*state, "galvorue://n/" + std::to_string(i));
  push_pending_deep_link(*state, "https://not-ours");
  auto drained = drain_pending_deep_links(*state);
  ASSERT_EQ(drained.size(), 32u);
  EXPECT_EQ(drained.front(), "galvorue://n/1");
  EXPECT_EQ(drained.back(), "galvorue://n/32");
  EXPECT_TRUE(drain_pending_deep_links(*state).empty());
}

// Links pushed into a poisoned queue are lost, but handle_deep_links still announces them.
TEST_F(DeepLinks, PoisonedQueueDropsNewLinksAndDrainsNothing) {
  testing::poison(state->pending_deep_links);
  push_pending_deep_link(*state, "galvorue://x");
  EXPECT_TRUE(drain_pending_deep_links(*state).empty());
  handle_deep_links(*app, *state, {"/bin/galvorue", "galvorue://x"});
  EXPECT_EQ(events().size(), 1u);  // still announced
}

// Only arguments with an accepted prefix are queued and announced, each in order and once; the
// program path, the upper-case scheme and flags are skipped.
TEST_F(DeepLinks, HandleQueuesAndAnnouncesEachLinkInOrder) {
  handle_deep_links(*app, *state,
                    {"galvorue://", "/usr/bin/galvorue", "GALVORUE://x", "galvorue-dev://record?session_id=7",
                     "--verbose", "galvorue://auth/callback?token=abc"});
  const std::vector<std::string> links = {"galvorue://", "galvorue-dev://record?session_id=7",
                                          "galvorue://auth/callback?token=abc"};
  EXPECT_EQ(drain_pending_deep_links(*state), links);
  auto seen = events();
  ASSERT_EQ(seen.size(), links.size());
  for (size_t i = 0; i < links.size(); ++i) {
    EXPECT_EQ(seen[i].first, "deep-link-opened");
    EXPECT_EQ(seen[i].second, Json(links[i]));
  }
  // Links may carry tokens, so no standard-output line may echo one.
  for (const auto& line : console.out_lines()) EXPECT_EQ(line.find("galvorue://"), std::string::npos) << line;
}

// With "galvorue" registered, a single link replaces the current list. It is announced first as a
// one-item list and then on its own, and it is also queued.
TEST_F(DeepLinks, SecondLaunchWithOneLinkOfTheSchemeBecomesCurrentAndIsAnnouncedTwice) {
  CurrentDeepLinks current{std::vector<std::string>{"galvorue://old"}};
  app->windows.emplace("main", std::make_unique<testing::FakeWindow>("main"));
  const std::string link = "galvorue://auth/callback?token=T%20x";
  on_second_instance(*app, *state, current, {"galvorue"}, {"/usr/bin/galvorue", link});
  EXPECT_EQ(current.read_or(std::nullopt), std::vector<std::string>{link});
  EXPECT_EQ(events(), (std::vector<std::pair<std::string, Json>>{{"deep-link://new-url", Json::array({link})},
                                                                 {"deep-link-opened", Json(link)}}));
  EXPECT_EQ(drain_pending_deep_links(*state), std::vector<std::string>{link});
  EXPECT_TRUE(app->windows.at("main")->calls.empty());  // the window is left alone
}

// The dev scheme is not registered, and two links or none are not a single link. Then the current
// list stays, and each link is only queued and announced once.
TEST_F(DeepLinks, SecondLaunchOtherwiseOnlyQueues) {
  struct Case {
    const char* name;
    std::vector<std::string> argv;
    size_t opened;
  };
  const Case cases[] = {
      {"the unregistered dev scheme", {"/bin/g", "galvorue-dev://record"}, 1},
      {"two links", {"/bin/g", "galvorue://a", "galvorue://b"}, 2},
      {"no arguments", {"/bin/g"}, 0},
      {"a file", {"/bin/g", "notes.txt"}, 0},
  };
  for (const auto& c : cases) {
    CurrentDeepLinks current{std::vector<std::string>{"galvorue://old"}};
    // A fresh handle per case, so each case counts only its own events.
    auto fresh = std::make_shared<FakeAppHandle>();
    on_second_instance(*fresh, *state, current, {"galvorue"}, c.argv);
    EXPECT_EQ(current.read_or(std::nullopt), std::vector<std::string>{"galvorue://old"}) << c.name;
    EXPECT_EQ(fresh->events().size(), c.opened) << c.name;
    for (const auto& e : fresh->events()) EXPECT_EQ(e.name, "deep-link-opened") << c.name;
    // The drain also empties the shared queue, so the next case counts from zero.
    EXPECT_EQ(drain_pending_deep_links(*state).size(), c.opened) << c.name;
  }
}

// The command answers with the queue as a JSON array, and a second call finds it empty.
TEST_F(DeepLinks, DrainCommandAnswersTheQueueAsAList) {
  Dispatcher dispatcher(state, app);
  register_all_commands(dispatcher);
  handle_deep_links(*app, *state, {"/bin/g", "galvorue://a", "galvorue-dev://b"});
  std::vector<Json> replies;
  for (int i = 0; i < 2; ++i)
    EXPECT_TRUE(dispatcher.invoke("drain_pending_deep_links", Json::object(),
                                  [&](Result<Json> r) { replies.push_back(r.value()); }));
  EXPECT_EQ(replies, (std::vector<Json>{Json::array({"galvorue://a", "galvorue-dev://b"}), Json::array()}));
}

}  // namespace
}  // namespace galvorue
