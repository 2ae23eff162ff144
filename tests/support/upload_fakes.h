// What the upload commands' tests share: a delay that only records its pauses, and a world
// whose state keeps its folders in a temp folder, with the fake application handle.
#pragma once

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "app/app_state.h"
#include "foundation/app_handle.h"
#include "foundation/backend_log.h"
#include "foundation/dispatcher.h"
#include "services/uploads/upload_deps.h"
#include "support/fake_app_handle.h"
#include "support/fakes.h"

namespace galvorue::testing {

// The one double of `Delay`: it records each pause instead of waiting it out.
class RecordingDelay final : public Delay {
 public:
  void wait(std::chrono::seconds pause) override {
    std::function<void(int)> hook;
    {
      std::lock_guard<std::mutex> lk(m_);
      pauses_.push_back(static_cast<int>(pause.count()));
      hook = on_wait_;
    }
    if (hook) hook(static_cast<int>(pause.count()));
  }
  std::vector<int> pauses() {
    std::lock_guard<std::mutex> lk(m_);
    return pauses_;
  }
  void clear() {
    std::lock_guard<std::mutex> lk(m_);
    pauses_.clear();
  }
  // Runs at each pause, before the next attempt (to change the world in between).
  void on_wait(std::function<void(int)> hook) {
    std::lock_guard<std::mutex> lk(m_);
    on_wait_ = std::move(hook);
  }

 private:
  std::mutex m_;
  std::vector<int> pauses_;
  std::function<void(int)> on_wait_;
};

// A state with its recordings folder and log in a temp folder, signed in without e-mail
// (the recordings root is the current folder).
struct UploadWorld {
  TempDir root;
  std::shared_ptr<AppState> state = std::make_shared<AppState>();
  std::shared_ptr<FakeAppHandle> app = std::make_shared<FakeAppHandle>();
  std::shared_ptr<RecordingDelay> delay = std::make_shared<RecordingDelay>();
  std::unique_ptr<Dispatcher> dispatcher;

  explicit UploadWorld(std::string backend_url = "http://127.0.0.1:9") {
    state->recordings_root = root / "Recordings";
    state->app_data_dir = root / "State";
    state->session_path = state->app_data_dir / "session.json";
    std::filesystem::create_directories(state->recordings_root);
    std::filesystem::create_directories(state->app_data_dir);
    state->recordings_scope.set_if_ok(RecordingsScope::unscoped());
    state->backend_url = std::move(backend_url);
    state->upload_path = "/api/upload";
    state->backend_model.set_if_ok("SOAP");
    state->api_token.set_if_ok(std::string("tok"));
    set_backend_log_dir(state->app_data_dir);
  }

  // Tasks end before the state and handle they share go away (a task must never drop the
  // last reference to the handle whose runner owns its thread).
  ~UploadWorld() { app->tasks_.join_all(); }
  UploadWorld(const UploadWorld&) = delete;
  UploadWorld& operator=(const UploadWorld&) = delete;

  // The default bound is only a backstop against a test that would otherwise hang: a busy
  // machine can take many seconds to send a few megabytes to the double and read its reply,
  // and a test that checks a time bound passes its own.
  static constexpr std::chrono::milliseconds kBackstop = std::chrono::seconds(60);

  UploadDeps deps(std::chrono::milliseconds total_timeout = kBackstop) const {
    UploadDeps d;
    d.delay = delay;
    d.client_options.connect_timeout = total_timeout;
    d.client_options.total_timeout = total_timeout;
    return d;
  }

  Dispatcher& commands(std::chrono::milliseconds total_timeout = kBackstop);

  std::filesystem::path folder() const { return state->recordings_root; }
  std::vector<std::string> log_lines() const;

  // Calls a command through the dispatcher and waits for its reply (at most twice the backstop).
  Result<Json> call(const std::string& name, const std::string& args_json = "{}");
};

}  // namespace galvorue::testing
