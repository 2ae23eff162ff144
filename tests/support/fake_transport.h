// A Transport that records each request and answers from a script, without any network.
#pragma once

#include <deque>
#include <mutex>
#include <optional>
#include <vector>

#include "services/http/http_transport.h"

namespace galvorue::testing {

class FakeTransport final : public http::Transport {
 public:
  struct Answer {
    std::optional<http::Failure> failure;
    http::Response response;
  };

  // Answers in order; once they run out, 200 with an empty JSON object.
  void answer(long status, std::string body) {
    http::Response r;
    r.status = status;
    r.body = std::move(body);
    push({std::nullopt, r});
  }
  void answer_body_error(long status, std::string error) {
    http::Response r;
    r.status = status;
    r.body_error = std::move(error);
    push({std::nullopt, r});
  }
  void fail(http::FailureStage stage, std::string message) {
    push({http::Failure{stage, std::move(message)}, {}});
  }

  std::optional<http::Failure> send(const http::Request& request, http::Response& response) override {
    std::lock_guard<std::mutex> lk(m_);
    requests_.push_back(request);
    Answer a;
    if (answers_.empty()) {
      a.response.status = 200;
      a.response.body = "{}";
    } else {
      a = answers_.front();
      answers_.pop_front();
    }
    response = a.response;
    // As the real client does, the body of a wanted-only-on-failure 2xx reply is not read.
    if (!a.failure && request.body_policy == http::BodyPolicy::kOnlyOnFailure && response.is_success()) {
      response.body.clear();
      response.body_read = false;
    }
    return a.failure;
  }

  std::vector<http::Request> requests() const {
    std::lock_guard<std::mutex> lk(m_);
    return requests_;
  }

 private:
  void push(Answer a) {
    std::lock_guard<std::mutex> lk(m_);
    answers_.push_back(std::move(a));
  }
  mutable std::mutex m_;
  std::deque<Answer> answers_;
  std::vector<http::Request> requests_;
};

}  // namespace galvorue::testing
