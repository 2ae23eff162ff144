// Links of the program's own schemes, from its command line or from a later launch:
// a bounded queue the page drains when it starts, and one event per link.
//
// Links carry sign-in tokens: nothing here prints or logs one.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/app_state.h"
#include "foundation/app_handle.h"
#include "foundation/current_deep_link.h"
#include "util/cell.h"

namespace galvorue {

inline constexpr std::string_view kDeepLinkPrefixes[] = {"galvorue://", "galvorue-dev://"};
inline constexpr size_t kMaxPendingDeepLinks = 32;
inline constexpr std::string_view kDeepLinkOpenedEvent = "deep-link-opened";
inline constexpr std::string_view kNewUrlEvent = "deep-link://new-url";

// Byte for byte and case-sensitive.
bool has_deep_link_prefix(std::string_view text);

// The arguments as text: the program path made valid, every other argument that is not
// valid UTF-8 left out.
std::vector<std::string> readable_arguments(const std::vector<std::string>& argv);

void push_pending_deep_link(AppState& state, std::string link);
// Everything queued, oldest first; the queue is left empty (or untouched when poisoned).
std::vector<std::string> drain_pending_deep_links(AppState& state);

// Queues and announces every argument that is a link, in order.
void handle_deep_links(AppHandle& app, AppState& state, const std::vector<std::string>& args);

// A later launch's arguments: the service takes its single link as current and announces
// it, then every link is queued and announced. The window is left as it is.
void on_second_instance(AppHandle& app, AppState& state, CurrentDeepLinks current,
                        const std::vector<std::string>& schemes, const std::vector<std::string>& argv);

}  // namespace galvorue
