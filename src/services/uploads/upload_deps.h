// What the upload commands take from outside besides the state: the pause between
// automatic attempts, the HTTP client's limits and the wall clock. Tests replace them.
#pragma once

#include <chrono>
#include <memory>
#include <thread>

#include "services/backend_api/upload_client.h"
#include "util/clock.h"

namespace galvorue {

class Delay {
 public:
  virtual ~Delay() = default;
  virtual void wait(std::chrono::seconds pause) = 0;
};

// Sleeps the calling task's own thread; every task has its own, so nothing else waits.
class SleepingDelay final : public Delay {
 public:
  void wait(std::chrono::seconds pause) override { std::this_thread::sleep_for(pause); }
};

struct UploadDeps {
  std::shared_ptr<Delay> delay = std::make_shared<SleepingDelay>();
  UploadClientOptions client_options;
  const Clock* clock = &system_clock();
};

}  // namespace galvorue
