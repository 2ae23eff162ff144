// Calls through the dispatcher as the page makes them: an asynchronous command answers from
// its task, so the reply is a future.
#pragma once

#include <chrono>
#include <future>
#include <memory>
#include <string_view>

#include "foundation/dispatcher.h"
#include "util/json.h"

namespace galvorue::testing {

// Sends a call; the future holds its reply once it came. `observe` sees the reply first,
// on the thread that gives it.
inline std::shared_future<Result<Json>> send_call(Dispatcher& dispatcher, std::string_view name,
                                                  std::string_view args = "{}", Reply observe = nullptr) {
  auto reply = std::make_shared<std::promise<Result<Json>>>();
  std::shared_future<Result<Json>> answered = reply->get_future().share();
  dispatcher.invoke(name, parse_strict(args).value(), [reply, observe = std::move(observe)](Result<Json> r) {
    if (observe) observe(r);
    reply->set_value(std::move(r));
  });
  return answered;
}

inline bool answered(const std::shared_future<Result<Json>>& reply) {
  return reply.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
}

// Sends a call and waits for its reply.
inline Result<Json> call_and_wait(Dispatcher& dispatcher, std::string_view name, std::string_view args = "{}",
                                  Reply observe = nullptr,
                                  std::chrono::milliseconds limit = std::chrono::seconds(30)) {
  auto reply = send_call(dispatcher, name, args, std::move(observe));
  if (reply.wait_for(limit) != std::future_status::ready) return Err("no reply to " + std::string(name));
  return reply.get();
}

}  // namespace galvorue::testing
