// The backend commands through the dispatcher and libcurl against the backend double.
#include <gtest/gtest.h>

#include <chrono>

#include "services/backend_api/clients/list_client_folders.h"
#include "services/backend_api/session/desktop_status.h"
#include "services/backend_api/settings/backend_settings_changes.h"
#include "services/http/curl_transport.h"
#include "startup/command_table.h"
#include "support/fake_app_handle.h"
#include "support/fake_backend.h"
#include "support/fakes.h"

namespace galvorue {
namespace {

using namespace std::chrono_literals;
using testing::FakeBackend;
using testing::RecordedRequest;

// Short bounds, so a silent backend costs a test a second, not a minute.
BackendIo short_io() { return BackendIo{&http::default_transport(), BackendLimits{{2s, 2s}, {2s, 1s}}}; }
// Bounds far apart and far above any scheduling delay, for the cases that tell by time
// which bound ended a call, or that none did.
BackendIo long_io() { return BackendIo{&http::default_transport(), BackendLimits{{30s, 30s}, {30s, 2s}}}; }
// Room to read 8 MiB on a slow (sanitised) build: the size cap, not the clock, must end it.
BackendIo roomy_io() { return BackendIo{&http::default_transport(), BackendLimits{{2s, 30s}, {2s, 30s}}}; }

class BackendDouble : public ::testing::Test {
 protected:
  void SetUp() override {
    state = std::make_shared<AppState>();
    state->backend_url = backend.base_url() + "//";
    state->api_token.set_if_ok(std::string(" tok-123 "));
    dispatcher = std::make_unique<Dispatcher>(
        state, std::make_shared<testing::FakeAppHandle>(
                   testing::FakeAppHandleOptions{.inline_tasks = true, .main_window = true}));
    register_all_commands(*dispatcher);  // the production transport and bounds
  }

  std::string call(std::string_view name, std::string_view args = "{}") {
    std::optional<Result<Json>> reply;
    dispatcher->invoke(name, parse_strict(args).value(), [&](Result<Json> r) { reply = std::move(r); });
    if (!reply) return "no reply";
    return *reply ? to_compact(**reply) : "error: " + reply->error();
  }

  FakeBackend backend;
  std::shared_ptr<AppState> state;
  std::unique_ptr<Dispatcher> dispatcher;
};

// Only the headers the program sets, plus what any client must send.
void expect_program_headers(const RecordedRequest& r, bool with_body) {
  EXPECT_EQ(r.header_values("Authorization"), std::vector<std::string>{"Bearer tok-123"});
  if (with_body) {
    EXPECT_EQ(r.header_values("Content-Type"), std::vector<std::string>{"application/json"});
    EXPECT_EQ(r.content_length, r.body.size());
  } else {
    EXPECT_TRUE(r.header_values("Content-Type").empty());
  }
  for (const auto& [name, value] : r.headers) {
    std::string lower = name;
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    EXPECT_TRUE(lower == "host" || lower == "accept" || lower == "content-length" ||
                lower == "authorization" || lower == "content-type")
        << "unexpected header " << name << ": " << value;
  }
  EXPECT_FALSE(r.chunked);
}

TEST_F(BackendDouble, EveryCommandSendsItsExactRequest) {
  state->is_recording.set_if_ok(true);
  state->recording_context.set_if_ok(
      RecordingContext{"77", std::nullopt, std::nullopt, std::nullopt, "intake_note", std::nullopt});
  struct Case {
    const char* command;
    const char* args;
    const char* result;
    const char* method;
    const char* path;
    const char* body;  // nullptr: none
  } cases[] = {
      {"list_client_folders", "{}", "[]", "GET", "/api/clients", nullptr},
      {"create_recording_session", R"({"payload":{"note_type":" Intake Note "}})",
       R"({"session_id":101,"patient_folder_id":202,"patient_folder_name":"Default client","return_url":"https://web.invalid/sessions/101","summary_type":"SOAP"})",
       "POST", "/api/recording/session-init", R"({"client_id":null,"note_type":"Intake Note"})"},
      {"fetch_backend_settings", "{}", "null", "GET", "/api/settings", nullptr},
      {"set_backend_model", R"({"model":" BIRP "})", R"("birp")", "PATCH", "/api/settings",
       R"({"model":"birp"})"},
      {"set_auto_send_to_transcription", R"({"value":false})", "false", "PATCH", "/api/settings",
       R"({"auto_send_to_transcription":false})"},
      {"ack_desktop_handshake", R"({"handshakeToken":" hs "})", "null", "POST",
       "/api/recording/desktop-handshake-ack", R"({"handshake_token":"hs"})"},
      {"push_desktop_recording_status", "{}", "null", "POST", "/api/recording/desktop-status",
       R"({"context_label":"intake note","elapsed_ms":0,"is_paused":false,"is_recording":true,"session_id":"77"})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.command);
    backend.reset();
    EXPECT_EQ(call(c.command, c.args), c.result);
    auto requests = backend.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].method, c.method);
    EXPECT_EQ(requests[0].target, c.path);
    expect_program_headers(requests[0], c.body != nullptr);
    EXPECT_EQ(requests[0].body, c.body ? c.body : "");
  }
}

TEST_F(BackendDouble, BasePathIsKeptAndSignedOutSendsNothing) {
  state->backend_url = backend.base_url() + "/tenant/v2///";
  backend.script("GET", "/tenant/v2/api/clients",
                 {{"body_json", {{"data", {{{"id", 42}, {"name", "Ann"}}}}}}});
  EXPECT_EQ(call("list_client_folders"),
            R"([{"id":"42","name":"Ann","notes_count":null,"created_at":null,"updated_at":null}])");
  ASSERT_EQ(backend.requests().size(), 1u);
  EXPECT_EQ(backend.requests()[0].target, "/tenant/v2/api/clients");

  backend.reset();
  state->api_token.set_if_ok(std::string("   "));
  for (const char* command :
       {"list_client_folders", "create_recording_session", "fetch_backend_settings", "set_backend_model",
        "ack_desktop_handshake", "push_desktop_recording_status"}) {
    call(command, R"({"payload":{},"model":"dap","handshakeToken":"h"})");
  }
  EXPECT_TRUE(backend.requests().empty());
}

TEST_F(BackendDouble, FaultTable) {
  struct Case {
    const char* name;
    Json action;
    const char* starts_with;
    BackendIo io = short_io();
    // Far above the bounds, so a loaded machine keeps it, and far below the two minutes a
    // hanging double holds its reply, so a missing bound still fails.
    std::chrono::seconds limit = 30s;
  } cases[] = {
      {"5xx html", {{"status", 500}, {"body", "\n  <html>oops</html>"}}, "HTTP 500: <html>oops</html>"},
      {"malformed JSON", {{"status", 200}, {"body", "{\"data\": [}"}}, "Clients: Invalid response: "},
      {"invalid UTF-8", {{"status", 418}, {"body_hex", "c328ff"}}, "HTTP 418: \xEF\xBF\xBD(\xEF\xBF\xBD"},
      {"whitespace body", {{"status", 200}, {"body", " \n "}}, "Clients: Invalid response: "},
      {"bare array", {{"status", 200}, {"body", "[]"}}, "Clients: Invalid response: "},
      {"connection closed", {{"fault", "close"}}, "Request failed: "},
      {"reset", {{"fault", "reset"}}, "Request failed: "},
      {"hang past the bound", {{"fault", "hang"}}, "Request failed: "},
      {"head then silence",
       {{"fault", "head_then_hang"}, {"status", 200}, {"body", "{}"}},
       "Failed to read response: "},
      {"short body",
       {{"fault", "short_body"}, {"status", 500}, {"body", "partial body"}},
       "Failed to read response: "},
      {"endless body",
       {{"fault", "flood"}, {"status", 200}},
       "Failed to read response: reply body exceeds 8388608 bytes",
       roomy_io(),
       60s},
      {"slow drip past the bound",
       {{"fault", "drip"}, {"drip_bps", 2}, {"status", 200}, {"body", R"({"data":[]})"}},
       "Failed to read response: "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    backend.script("GET", "/api/clients", c.action);
    auto started = std::chrono::steady_clock::now();
    auto r = list_client_folders(*state, c.io);
    auto took = std::chrono::steady_clock::now() - started;
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().rfind(c.starts_with, 0), 0u) << r.error();
    EXPECT_LT(took, c.limit);
    EXPECT_EQ(r.error().find("tok-123"), std::string::npos);
  }
}

TEST_F(BackendDouble, RedirectIsNotFollowedAndTheTokenStaysHere) {
  FakeBackend other;
  backend.script(
      "GET", "/api/clients",
      {{"status", 302}, {"headers", {{"Location", other.base_url() + "/steal"}}}, {"body", "moved"}});
  EXPECT_EQ(call("list_client_folders"), "error: HTTP 302: moved");
  EXPECT_TRUE(other.requests().empty());
}

TEST_F(BackendDouble, RefusedConnectionFailsAtOnce) {
  int port = backend.port();
  state->backend_url = "http://127.0.0.1:" + std::to_string(port);
  // A second double, stopped, leaves a port nobody listens on.
  {
    FakeBackend gone;
    state->backend_url = gone.base_url();
  }
  auto r = list_client_folders(*state, short_io());
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().rfind("Request failed: ", 0), 0u) << r.error();
}

TEST_F(BackendDouble, CredentialsNeverTravelOverPlainHttpToAnotherHostOrInAHeaderBreak) {
  // 0.0.0.0 is not loopback by our rule, yet reaches this machine should the rule ever slip.
  state->backend_url = "http://user:secret@0.0.0.0:" + std::to_string(backend.port());
  EXPECT_EQ(call("list_client_folders"),
            "error: Request failed: refusing to send credentials over plain HTTP to http://0.0.0.0:" +
                std::to_string(backend.port()) + "/api/clients");
  state->backend_url = backend.base_url();
  state->api_token.set_if_ok(std::string("tok\r\nX-Injected: 1"));
  std::string reply = call("fetch_backend_settings");
  EXPECT_EQ(reply.rfind("error: Request failed: ", 0), 0u) << reply;
  EXPECT_EQ(reply.find("tok"), std::string::npos);
  EXPECT_TRUE(backend.requests().empty());
}

TEST_F(BackendDouble, EmptyBaseUrlFailsAsARequestFailure) {
  state->backend_url = "";
  std::string reply = call("list_client_folders");
  EXPECT_EQ(reply.rfind("error: Request failed: ", 0), 0u) << reply;
}

TEST_F(BackendDouble, SuccessBodiesThatAreNotWantedAreNotWaitedFor) {
  testing::CapturingConsole console;
  backend.script("POST", "/api/recording/desktop-status", {{"fault", "head_then_hang"}, {"status", 200}});
  backend.script("PATCH", "/api/settings", {{"fault", "head_then_hang"}, {"status", 204}});
  auto started = std::chrono::steady_clock::now();
  EXPECT_TRUE(push_desktop_recording_status(*state, long_io()));
  EXPECT_TRUE(patch_backend_settings(*state, long_io(), "dap", std::nullopt));
  EXPECT_LT(std::chrono::steady_clock::now() - started, 10s);
  EXPECT_TRUE(console.all_lines().empty());
}

TEST_F(BackendDouble, StatusPushFailureLineAndItsShorterBound) {
  testing::CapturingConsole console;
  backend.script("POST", "/api/recording/desktop-status", {{"status", 500}, {"body", ""}});
  EXPECT_EQ(call("push_desktop_recording_status"), "null");
  EXPECT_EQ(console.err_lines(),
            std::vector<std::string>{"[GalvoRue] push_desktop_recording_status HTTP error: "});

  // A failure body without end is read no further than a snippet needs.
  backend.script("POST", "/api/recording/desktop-status", {{"fault", "flood"}, {"status", 500}});
  auto flood_started = std::chrono::steady_clock::now();
  EXPECT_EQ(call("push_desktop_recording_status"), "null");
  EXPECT_LT(std::chrono::steady_clock::now() - flood_started, 5s);  // the push's own bound is 15 s

  backend.script("POST", "/api/recording/desktop-status", {{"fault", "hang"}});
  auto started = std::chrono::steady_clock::now();
  auto r = push_desktop_recording_status(*state, long_io());
  EXPECT_LT(std::chrono::steady_clock::now() - started, 15s);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().rfind("Request failed: ", 0), 0u) << r.error();
}

TEST_F(BackendDouble, HandshakeAndSettingFailureTexts) {
  testing::CapturingConsole console;
  backend.script("POST", "/api/recording/desktop-handshake-ack", {{"status", 410}, {"body", "\nexpired\n"}});
  EXPECT_EQ(call("ack_desktop_handshake", R"({"handshakeToken":"h"})"),
            "error: Handshake failed (410): expired");
  backend.script("POST", "/api/recording/desktop-handshake-ack",
                 {{"fault", "short_body"}, {"status", 403}, {"body", "forbidden!"}});
  EXPECT_EQ(call("ack_desktop_handshake", R"({"handshakeToken":"h"})"), "error: Handshake failed (403): ");
  backend.script("PATCH", "/api/settings", {{"status", 401}, {"body", " Unauthorized "}});
  EXPECT_EQ(call("set_backend_model", R"({"model":"DAP"})"), R"("dap")");
  EXPECT_EQ(
      console.out_lines(),
      std::vector<std::string>{"[GalvoRue] PATCH /api/settings (model) failed: HTTP 401: Unauthorized"});
}

TEST_F(BackendDouble, ConcurrentCallsAreIndependent) {
  backend.script_all("GET", "/api/settings",
                     Json::array({{{"delay", 0.3}, {"body_json", {{"data", {{"model", "dap"}}}}}}}), true);
  std::vector<std::thread> threads;
  std::atomic<int> ok{0};
  for (int i = 0; i < 8; ++i)
    threads.emplace_back([&] {
      if (call("fetch_backend_settings") == "null") ++ok;
    });
  for (auto& t : threads) t.join();
  EXPECT_EQ(ok.load(), 8);
  EXPECT_EQ(backend.requests().size(), 8u);
  EXPECT_EQ(state->backend_model.read_or(""), "dap");
}

}  // namespace
}  // namespace galvorue
