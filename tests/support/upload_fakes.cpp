/*
 * Gives UploadWorld its command plumbing. commands() builds a fresh dispatcher over the world's
 * state and fake handle, with upload dependencies bounded by the given timeout. call() invokes one
 * command and blocks until its reply arrives. log_lines() splits the backend log into lines.
 */
#include "support/upload_fakes.h"

#include <sstream>
#include <string>

#include "startup/command_table.h"

namespace galvorue::testing {

Dispatcher& UploadWorld::commands(std::chrono::milliseconds total_timeout) {
  // Each call replaces any earlier dispatcher, so a test that wants its own timeout calls this
  // before its first call().
  dispatcher = std::make_unique<Dispatcher>(state, app);
  register_all_commands(*dispatcher, CommandDeps{.uploads = deps(total_timeout)});
  return *dispatcher;
}

std::vector<std::string> UploadWorld::log_lines() const {
  std::vector<std::string> lines;
  std::istringstream in(read_text(backend_log_path()));
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

Result<Json> UploadWorld::call(const std::string& name, const std::string& args_json) {
  // Without an earlier commands(), the dispatcher gets the backstop bound.
  if (!dispatcher) commands();
  // The promise is shared with the callback, so a reply that arrives after this call has given up
  // still has a live promise to fill.
  auto promise = std::make_shared<std::promise<Result<Json>>>();
  auto future = promise->get_future();
  dispatcher->invoke(name, parse_strict(args_json).value(),
                     [promise](Result<Json> r) { promise->set_value(std::move(r)); });
  // With the default bound the wait is 2 × 60 s = 120 s, longer than the client's own total
  // timeout, so a stalled transfer ends in the command's error rather than this one.
  constexpr auto kReplyWait = 2 * kBackstop;
  if (future.wait_for(kReplyWait) != std::future_status::ready)
    return std::unexpected(
        "test: no reply within " +
        std::to_string(std::chrono::duration_cast<std::chrono::seconds>(kReplyWait).count()) + " s");
  return future.get();
}

}  // namespace galvorue::testing
