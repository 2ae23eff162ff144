/*
 * Keeps only arguments that carry the program's link schemes. Each is put in the state's capped
 * queue for the page to drain and announced by an event. A second launch first takes its
 * single-scheme link as current.
 */
#include "app/deep_links.h"

#include "util/text.h"

namespace galvorue {

bool has_deep_link_prefix(std::string_view text) {
  for (auto prefix : kDeepLinkPrefixes)
    if (text.starts_with(prefix)) return true;
  return false;
}

std::vector<std::string> readable_arguments(const std::vector<std::string>& argv) {
  std::vector<std::string> out;
  for (size_t i = 0; i < argv.size(); ++i) {
    if (i == 0)
      out.push_back(lossy_utf8(argv[0]));
    else if (is_valid_utf8(argv[i]))
      out.push_back(argv[i]);
  }
  return out;
}

void push_pending_deep_link(AppState& state, std::string link) {
  if (!has_deep_link_prefix(link)) return;
  auto queue = state.pending_deep_links.lock();
  // When the lock is poisoned, the link is dropped silently.
  if (!queue) return;
  (*queue)->push_back(std::move(link));
  // Keeps the newest 32: when a 33rd link arrives, the oldest one is erased.
  if ((*queue)->size() > kMaxPendingDeepLinks)
    (*queue)->erase((*queue)->begin(), (*queue)->end() - static_cast<std::ptrdiff_t>(kMaxPendingDeepLinks));
}

std::vector<std::string> drain_pending_deep_links(AppState& state) {
  auto queue = state.pending_deep_links.lock();
  if (!queue) return {};
  // std::exchange hands back the whole vector and leaves an empty one in its place, all under the
  // same lock.
  return std::exchange(**queue, {});
}

void handle_deep_links(AppHandle& app, AppState& state, const std::vector<std::string>& args) {
  for (const auto& arg : args) {
    if (!has_deep_link_prefix(arg)) continue;
    push_pending_deep_link(state, arg);
    app.emit(kDeepLinkOpenedEvent, Json(arg));
  }
}

void on_second_instance(AppHandle& app, AppState& state, CurrentDeepLinks current,
                        const std::vector<std::string>& schemes, const std::vector<std::string>& argv) {
  if (auto link = single_scheme_link(argv, schemes)) {
    current.set_if_ok(*link);
    app.emit(kNewUrlEvent, Json(*link));
  }
  handle_deep_links(app, state, argv);
}

}  // namespace galvorue
