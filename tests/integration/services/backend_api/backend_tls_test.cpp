// The backend over HTTPS: a server whose certificate nobody vouches for gets no request, so the
// token never leaves. The double serves TLS with a self-signed certificate made for the test;
// the program trusts only the system's authorities, so every call must stop at the handshake.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>

#include "integration/services/uploads/upload_test_support.h"
#include "services/http/curl_transport.h"
#include "startup/command_table.h"
#include "support/fake_app_handle.h"
#include "support/fake_backend.h"
#include "support/fakes.h"
#include "support/test_certificate.h"

namespace galvorue {
namespace {

using namespace std::chrono_literals;
using ::testing::EndsWith;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;

// What libcurl (over OpenSSL) says when the peer's certificate is its own issuer.
constexpr const char* kUntrusted = "SSL certificate problem: self-signed certificate";
constexpr const char* kToken = "tok-tls-9f3";

class UntrustedTls : public ::testing::Test {
 protected:
  testing::TempDir certs;
  testing::FakeBackend backend{testing::make_self_signed_certificate(certs.path())};
};

class UntrustedTlsCommands : public UntrustedTls {
 protected:
  void SetUp() override {
    ASSERT_THAT(backend.base_url(), StartsWith("https://127.0.0.1:"));
    state->backend_url = backend.base_url();
    state->api_token.set_if_ok(std::string(kToken));
    state->is_recording.set_if_ok(true);
    register_all_commands(
        *dispatcher, CommandDeps{.backend = BackendIo{&http::default_transport(), {{60s, 60s}, {60s, 60s}}},
                                 .uploads = {}});
  }

  std::string call(std::string_view name, std::string_view args) {
    std::optional<Result<Json>> reply;
    dispatcher->invoke(name, parse_strict(args).value(), [&](Result<Json> r) { reply = std::move(r); });
    if (!reply) return "no reply";
    return *reply ? to_compact(**reply) : "error: " + reply->error();
  }

  std::shared_ptr<AppState> state = std::make_shared<AppState>();
  std::unique_ptr<Dispatcher> dispatcher = std::make_unique<Dispatcher>(
      state, std::make_shared<testing::FakeAppHandle>(
                 testing::FakeAppHandleOptions{.inline_tasks = true, .main_window = true}));
};

TEST_F(UntrustedTlsCommands, EveryCallStopsAtTheHandshakeAndNoRequestArrives) {
  testing::CapturingConsole console;  // keeps the commands' own failure lines out of the output
  struct Case {
    const char* command;
    const char* args;
  } cases[] = {
      {"list_client_folders", "{}"},
      {"create_recording_session", R"({"payload":{"note_type":"intake"}})"},
      {"fetch_backend_settings", "{}"},
      {"ack_desktop_handshake", R"({"handshakeToken":"hs"})"},
      {"push_desktop_recording_status", "{}"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.command);
    // The reply names the failed verification; a call that waited for a bound would name
    // the timeout instead.
    std::string reply = call(c.command, c.args);
    EXPECT_THAT(reply, StartsWith("error: "));
    EXPECT_THAT(reply, HasSubstr(kUntrusted));
    EXPECT_THAT(reply, Not(HasSubstr(kToken)));
  }
  EXPECT_EQ(call("list_client_folders", "{}"), std::string("error: Request failed: ") + kUntrusted);
  for (const auto& line : console.all_lines()) EXPECT_THAT(line, Not(HasSubstr(kToken)));
  // The double answers a client that trusts its certificate (the fixture's control calls do),
  // so the refusal above came from the program's verification, not from a broken server.
  EXPECT_TRUE(backend.requests().empty());
}

class UntrustedTlsUpload : public UntrustedTls {};

TEST_F(UntrustedTlsUpload, UploadFailsAtTheHandshakeAndKeepsTheRecordingAndItsSidecar) {
  testing::UploadSetup setup(backend.base_url());
  auto& world = setup.world;
  setup.make_recording(6000);
  world.state->api_token.set_if_ok(std::string(kToken));
  const auto before = *read_upload_sidecar(setup.recording());
  // Room for a handshake on a slow (sanitised) build; failing at it ends the call far sooner.
  const auto timeout = 10000ms;
  UploadDeps deps = world.deps(timeout);
  deps.client_options.connect_timeout = timeout;
  world.dispatcher = std::make_unique<Dispatcher>(world.state, world.app);
  register_all_commands(*world.dispatcher, CommandDeps{.uploads = deps});

  auto started = std::chrono::steady_clock::now();
  auto result =
      world.call("upload_recording", R"({"path":")" + std::string(testing::kRecordingName) + R"("})");
  EXPECT_LT(std::chrono::steady_clock::now() - started, timeout);

  ASSERT_FALSE(result);
  EXPECT_THAT(result.error(), StartsWith("Upload request failed: "));
  EXPECT_THAT(result.error(), HasSubstr(kUntrusted));
  EXPECT_THAT(result.error(), EndsWith(". URL: " + backend.base_url() + "/api/upload"));
  EXPECT_TRUE(backend.requests().empty());
  EXPECT_EQ(testing::sha256_hex(testing::read_text(setup.recording())), testing::sha256_hex(setup.bytes));
  auto after = read_upload_sidecar(setup.recording());
  ASSERT_TRUE(after) << after.error();
  EXPECT_EQ(after->status, UploadStatus::kFailed);
  EXPECT_EQ(after->attempts, before.attempts + 1);
  EXPECT_EQ(after->last_error, result.error());
  EXPECT_TRUE(world.app->event_lines().empty());
  EXPECT_THAT(testing::read_text(backend_log_path()), Not(HasSubstr(kToken)));
}

}  // namespace
}  // namespace galvorue
