// A launch's arguments (NUL-separated bytes, the program path first) as the running copy
// takes them: made readable, the single scheme link picked out, every link queued and
// announced. Only links of the program's schemes are taken, the queue stays bounded and
// every announced text is valid UTF-8.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/app_state.h"
#include "app/deep_links.h"
#include "util/text.h"

using namespace galvorue;

namespace {

class InlineTasks final : public TaskRunner {
 public:
  void spawn(std::function<void()> task) override { task(); }
};

// Records what is announced; nothing else is used by the link handling.
class RecordingApp final : public AppHandle {
 public:
  void emit(std::string_view event, const Json& payload) override {
    events.emplace_back(std::string(event), payload);
  }
  WindowPort* window(std::string_view) override { return nullptr; }
  Status open_url(const std::string&) override { return Ok(); }
  void request_exit(int) override {}
  void post_to_main(std::function<void()> fn) override { fn(); }
  TaskRunner& tasks() override { return tasks_; }
  std::string version() const override { return "0"; }
  std::optional<Rgba32Icon> default_window_icon() const override { return std::nullopt; }

  std::vector<std::pair<std::string, Json>> events;

 private:
  InlineTasks tasks_;
};

void check(bool holds) {
  if (!holds) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<std::string> argv(1);
  for (size_t i = 0; i < size; ++i) {
    if (data[i] == 0)
      argv.emplace_back();
    else
      argv.back().push_back(char(data[i]));
  }
  const std::vector<std::string> schemes{"galvorue", "galvorue-dev"};
  const auto arguments = readable_arguments(argv);
  for (const auto& argument : arguments) check(is_valid_utf8(argument));

  AppState state;
  RecordingApp app;
  CurrentDeepLinks current;
  on_second_instance(app, state, current, schemes, arguments);

  for (const auto& [event, payload] : app.events) {
    check(payload.is_array() || payload.is_string());
    if (payload.is_string()) check(has_deep_link_prefix(payload.get<std::string>()));
  }
  auto taken = current.read_or(std::nullopt);
  if (taken) check(taken->size() == 1 && arguments.size() == 2 && (*taken)[0] == arguments[1]);
  auto queued = drain_pending_deep_links(state);
  check(queued.size() <= kMaxPendingDeepLinks);
  for (const auto& link : queued) check(has_deep_link_prefix(link) && is_valid_utf8(link));
  return 0;
}
