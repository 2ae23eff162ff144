// The backend commands over a recording transport: what they send, and what they make of each answer.
#include "services/backend_api/backend_commands.h"

#include <gtest/gtest.h>

#include <functional>

#include "foundation/backend_log.h"
#include "services/backend_api/clients/list_client_folders.h"
#include "services/backend_api/session/create_recording_session.h"
#include "services/backend_api/session/desktop_handshake.h"
#include "services/backend_api/session/desktop_status.h"
#include "services/backend_api/session/fetch_backend_settings.h"
#include "services/backend_api/settings/backend_settings_changes.h"
#include "services/backend_api/web/web_authentication.h"
#include "startup/command_table.h"
#include "support/fake_app_handle.h"
#include "support/fake_transport.h"
#include "support/fakes.h"
#include "support/poison.h"

namespace galvorue {
namespace {

using testing::CapturingConsole;
using testing::FakeTransport;

// Error text that commands report on meeting a poisoned lock; the tests compare it with the
// "error: " prefix that text_of adds.
constexpr const char* kLockError = "Lock error: poisoned lock: another task failed inside";

using testing::poison;

// Builds fresh shared state for each case. The token is stored with spaces around it and the base
// URL ends in two slashes, so the request tests show the token trimmed into "Bearer tok-123" and
// paths joined with a single slash. Passing an empty optional or a whitespace string gives the
// no-token cases.
struct Fixture {
  explicit Fixture(std::optional<std::string> token = std::string("  tok-123  ")) {
    state = std::make_shared<AppState>();
    state->backend_url = "https://api.example.org//";
    state->api_token.set_if_ok(token);
    // Points the I/O at this fixture's own transport, so the requests recorded there are exactly
    // those the command sent; the member default holds no transport until this line runs.
    io = BackendIo{&transport, BackendLimits{}};
  }
  std::shared_ptr<AppState> state;
  FakeTransport transport;
  BackendIo io{nullptr, {}};
  // Supplies the current time that push_desktop_recording_status uses for its elapsed time.
  testing::FakeClock clock;
};

using Operation = std::function<Result<Json>(Fixture&)>;

// Each adapter calls one command with fixed inputs so the tables can run them alike; the model and
// handshake inputs carry spaces or capitals, so the sent bodies show trimming and lower-casing.
Result<Json> list_op(Fixture& f) { return list_client_folders(*f.state, f.io); }
Result<Json> create_op(Fixture& f) { return create_recording_session(*f.state, f.io, {}); }
Result<Json> fetch_op(Fixture& f) { return fetch_backend_settings(*f.state, f.io); }
Result<Json> model_op(Fixture& f) { return set_backend_model(*f.state, f.io, " SOAP "); }
Result<Json> auto_send_op(Fixture& f) { return set_auto_send_to_transcription(*f.state, f.io, false); }
Result<Json> ack_op(Fixture& f) { return ack_desktop_handshake(*f.state, f.io, "  hs-1 "); }
Result<Json> push_op(Fixture& f) { return push_desktop_recording_status(*f.state, f.io, f.clock); }

// Flattens a result to one string, compact JSON on success or the error after "error: ", so
// successes and failures compare in one EXPECT_EQ.
std::string text_of(const Result<Json>& r) { return r ? to_compact(*r) : "error: " + r.error(); }

TEST(BackendRequests, EachOperationSendsItsMethodUrlHeadersAndBody) {
  using std::chrono::seconds;
  struct Case {
    const char* name;
    Operation op;
    const char* method;
    const char* url;
    std::optional<std::string> body;
    http::Timeouts timeouts;
    http::BodyPolicy policy;
  } cases[] = {
      {"list",
       list_op,
       "GET",
       "https://api.example.org/api/clients",
       std::nullopt,
       {seconds(15), seconds(60)},
       http::BodyPolicy::kAlways},
      {"create",
       create_op,
       "POST",
       "https://api.example.org/api/recording/session-init",
       R"({"client_id":null,"note_type":"Progress Note"})",
       {seconds(15), seconds(60)},
       http::BodyPolicy::kAlways},
      {"fetch",
       fetch_op,
       "GET",
       "https://api.example.org/api/settings",
       std::nullopt,
       {seconds(15), seconds(60)},
       http::BodyPolicy::kAlways},
      {"model",
       model_op,
       "PATCH",
       "https://api.example.org/api/settings",
       R"({"model":"soap"})",
       {seconds(15), seconds(60)},
       http::BodyPolicy::kOnlyOnFailure},
      {"auto_send",
       auto_send_op,
       "PATCH",
       "https://api.example.org/api/settings",
       R"({"auto_send_to_transcription":false})",
       {seconds(15), seconds(60)},
       http::BodyPolicy::kOnlyOnFailure},
      {"ack",
       ack_op,
       "POST",
       "https://api.example.org/api/recording/desktop-handshake-ack",
       R"({"handshake_token":"hs-1"})",
       {seconds(15), seconds(60)},
       http::BodyPolicy::kAlways},
      {"push",
       push_op,
       "POST",
       "https://api.example.org/api/recording/desktop-status",
       R"({"elapsed_ms":0,"is_paused":false,"is_recording":false})",
       {seconds(15), seconds(15)},
       http::BodyPolicy::kOnlyOnFailure},
  };
  // Every case gets its own fixture and one queued 200 reply shaped like a created session, so
  // create succeeds and the other commands accept that body or ignore it.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Fixture f;
    f.transport.answer(200, R"({"session_id":1,"patient_folder_id":2,"return_url":"r","summary_type":"s"})");
    // The text after << is built only when the assertion fails, so the second call runs only then.
    ASSERT_TRUE(c.op(f)) << text_of(c.op(f));
    auto sent = f.transport.requests();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].method, c.method);
    EXPECT_EQ(sent[0].url, c.url);
    // Content-Type is expected only for commands that send a body, and it comes after the
    // Authorization header.
    std::vector<http::Header> headers{{"Authorization", "Bearer tok-123"}};
    if (c.body) headers.push_back({"Content-Type", "application/json"});
    EXPECT_EQ(sent[0].headers, headers);
    EXPECT_EQ(sent[0].body, c.body);
    // The settings changes and the status push use kOnlyOnFailure as body policy, and the push
    // alone has a 15 s total timeout instead of 60 s.
    EXPECT_EQ(sent[0].timeouts.connect, c.timeouts.connect);
    EXPECT_EQ(sent[0].timeouts.total, c.timeouts.total);
    EXPECT_EQ(sent[0].body_policy, c.policy);
  }
}

// Each command has its own answer without a usable token. List, create and ack fail with their own
// texts. Fetch and push return null, and the two setters echo their normalised value. None of them
// sends a request or prints a line.
TEST(BackendRequests, WithoutAUsableTokenNothingIsSent) {
  struct Case {
    const char* name;
    Operation op;
    const char* outcome;
  } cases[] = {
      {"list", list_op, "error: Not logged in: no API token in session. Sign in again from the desktop app."},
      {"create", create_op, "error: Not logged in (no bearer token)"},
      {"fetch", fetch_op, "null"},
      {"model", model_op, R"("soap")"},
      {"auto_send", auto_send_op, "false"},
      {"ack", ack_op, "error: Sign in to the GalvoRue desktop app first."},
      {"ack with empty handshake", [](Fixture& f) { return ack_desktop_handshake(*f.state, f.io, ""); },
       "error: Sign in to the GalvoRue desktop app first."},
      {"push", push_op, "null"},
  };
  // A missing token and one made only of whitespace, a tab and an ideographic space, both count as
  // unusable.
  for (std::optional<std::string> token :
       {std::optional<std::string>(), std::optional<std::string>(" \t\u3000")}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (token ? " blank token" : " no token"));
      CapturingConsole console;
      Fixture f(token);
      EXPECT_EQ(text_of(c.op(f)), c.outcome);
      EXPECT_TRUE(f.transport.requests().empty());
      EXPECT_TRUE(console.all_lines().empty());
    }
  }
}

// For list, create, fetch, ack and push, a poisoned token lock becomes the command's error before
// any request.
TEST(BackendRequests, APoisonedTokenLockFailsBeforeAnyRequest) {
  for (Operation op : {Operation(list_op), Operation(create_op), Operation(fetch_op), Operation(ack_op),
                       Operation(push_op)}) {
    Fixture f;
    poison(f.state->api_token);
    EXPECT_EQ(text_of(op(f)), std::string("error: ") + kLockError);
    EXPECT_TRUE(f.transport.requests().empty());
  }
  // The model setter instead still returns its normalised value and reports the lock failure as
  // one line on standard output.
  CapturingConsole console;
  Fixture f;
  poison(f.state->api_token);
  EXPECT_EQ(text_of(model_op(f)), R"("soap")");
  EXPECT_EQ(
      console.out_lines(),
      std::vector<std::string>{std::string("[GalvoRue] PATCH /api/settings (model) failed: ") + kLockError});
}

// The same reply is fed to list, create and fetch. List and fetch share texts, except that list
// prefixes parse errors with "Clients: ". Create adds "Service unreachable: " for client, send and
// read failures and for 5xx statuses, but not for 4xx or 3xx statuses.
TEST(BackendReplies, CommonFailureTextsInTheirOrder) {
  struct Case {
    const char* name;
    std::function<void(FakeTransport&)> answer;
    const char* list_text;
    const char* fetch_text;
    // A failure the service never judged (no reply, a server error) is marked as such.
    const char* create_text;
  } cases[] = {
      {"client", [](FakeTransport& t) { t.fail(http::FailureStage::kClient, "no handle"); },
       "HTTP client: no handle", "HTTP client: no handle", "Service unreachable: HTTP client: no handle"},
      {"send", [](FakeTransport& t) { t.fail(http::FailureStage::kSend, "Connection refused"); },
       "Request failed: Connection refused", "Request failed: Connection refused",
       "Service unreachable: Request failed: Connection refused"},
      {"read wins over status", [](FakeTransport& t) { t.answer_body_error(500, "reset"); },
       "Failed to read response: reset", "Failed to read response: reset",
       "Service unreachable: Failed to read response: reset"},
      {"server error", [](FakeTransport& t) { t.answer(503, R"({"error":"maintenance"})"); },
       R"(HTTP 503: {"error":"maintenance"})", R"(HTTP 503: {"error":"maintenance"})",
       R"(Service unreachable: HTTP 503: {"error":"maintenance"})"},
      {"status", [](FakeTransport& t) { t.answer(404, "\n  word and more \n"); },
       "HTTP 404: word and more \n", "HTTP 404: word and more \n", "HTTP 404: word and more \n"},
      {"valid JSON on 401", [](FakeTransport& t) { t.answer(401, R"({"data":[]})"); },
       R"(HTTP 401: {"data":[]})", R"(HTTP 401: {"data":[]})", R"(HTTP 401: {"data":[]})"},
      {"redirect", [](FakeTransport& t) { t.answer(302, ""); }, "HTTP 302: ", "HTTP 302: ", "HTTP 302: "},
      {"not JSON", [](FakeTransport& t) { t.answer(200, "<html>"); },
       "Clients: Invalid response: parse error at line 1, column 1: syntax error while parsing value - "
       "invalid "
       "literal; last read: '<'",
       "Invalid response: parse error at line 1, column 1: syntax error while parsing value - invalid "
       "literal; last "
       "read: '<'",
       "Invalid response: parse error at line 1, column 1: syntax error while parsing value - invalid "
       "literal; last "
       "read: '<'"},
      {"204 empty", [](FakeTransport& t) { t.answer(204, ""); }, nullptr, nullptr, nullptr},
  };
  // Each command gets its own fixture because each queued reply serves one request. Status
  // snippets drop leading whitespace and keep trailing whitespace, as the 404 case shows, and a
  // read error outranks the status.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Fixture f;
    c.answer(f.transport);
    auto listed = list_op(f);
    ASSERT_FALSE(listed);
    Fixture g;
    c.answer(g.transport);
    auto created = create_op(g);
    ASSERT_FALSE(created);
    Fixture h;
    c.answer(h.transport);
    auto fetched = fetch_op(h);
    ASSERT_FALSE(fetched);
    // The 204 case carries null texts: its empty body fails as JSON, so only the start of the
    // parse error is checked, and the fetch text is left unchecked.
    if (c.list_text) {
      EXPECT_EQ(listed.error(), c.list_text);
      EXPECT_EQ(created.error(), c.create_text);
      EXPECT_EQ(fetched.error(), c.fetch_text);
    } else {
      EXPECT_EQ(listed.error().rfind("Clients: Invalid response: ", 0), 0u) << listed.error();
      EXPECT_EQ(created.error().rfind("Invalid response: ", 0), 0u) << created.error();
    }
  }
}

// Ten two-byte characters plus 290 ASCII ones make 300 characters. A snippet of 200 characters is
// 210 bytes here (10 × 2 + 190), so its length shows that the cut counts characters.
TEST(BackendReplies, SnippetsCountCharactersNotBytes) {
  std::string body;
  for (int i = 0; i < 10; ++i) body += "\xC3\xA9";  // é
  body += std::string(290, 'x');
  Fixture f;
  f.transport.answer(500, body);
  auto r = list_op(f);
  ASSERT_FALSE(r);
  std::string snippet = r.error().substr(std::string("HTTP 500: ").size());
  EXPECT_EQ(snippet.size(), 210u);
  EXPECT_EQ(snippet, body.substr(0, 210));

  Fixture g;  // invalid bytes arrive as U+FFFD
  g.transport.answer(503, "\xFF ok");
  EXPECT_EQ(list_op(g).error(), "HTTP 503: \xEF\xBF\xBD ok");
}

// Numeric and text ids both come back as strings, and absent fields become null. Duplicates and
// order are kept exactly as the backend listed them.
TEST(BackendReplies, ClientFoldersComeBackInBackendOrder) {
  Fixture f;
  f.transport.answer(
      200,
      R"({"success":true,"data":[{"id":7,"name":"B"},{"id":"a","name":"A","notes_count":2},{"id":7,"name":"B"}]})");
  EXPECT_EQ(text_of(list_op(f)),
            R"([{"id":"7","name":"B","notes_count":null,"created_at":null,"updated_at":null},)"
            R"({"id":"a","name":"A","notes_count":2,"created_at":null,"updated_at":null},)"
            R"({"id":"7","name":"B","notes_count":null,"created_at":null,"updated_at":null}])");
}

// The reply lists its keys in reverse; the result still puts them in a fixed order, and status 201
// is accepted like 200.
TEST(BackendReplies, CreatedSessionIsHandedOnInKeyOrder) {
  Fixture f;
  f.transport.answer(
      201,
      R"({"summary_type":"DAP","return_url":"https://w/s/5","patient_folder_name":"Ann","patient_folder_id":3,"session_id":5})");
  EXPECT_EQ(
      text_of(create_op(f)),
      R"({"session_id":5,"patient_folder_id":3,"patient_folder_name":"Ann","return_url":"https://w/s/5","summary_type":"DAP"})");
}

// client_id passes through as null, as any integer including zero, negatives and INT64_MAX, or as
// a string. note_type is trimmed and falls back to "Progress Note" when blank.
TEST(CreateRecordingSession, BodyFromThePayload) {
  struct Case {
    CreateRecordingSessionPayload payload;
    const char* body;
  } cases[] = {
      {{}, R"({"client_id":null,"note_type":"Progress Note"})"},
      {{0, "  Intake Note "}, R"({"client_id":0,"note_type":"Intake Note"})"},
      {{-12, " \t "}, R"({"client_id":-12,"note_type":"Progress Note"})"},
      {{INT64_MAX, "progress_note"}, R"({"client_id":9223372036854775807,"note_type":"progress_note"})"},
      {{"b-7", "progress_note"}, R"({"client_id":"b-7","note_type":"progress_note"})"},
  };
  for (const auto& c : cases) EXPECT_EQ(to_compact(create_session_body(c.payload)), c.body);
}

// A trimmed model is stored unless blank, and a present flag is stored. An absent field, null data
// or a missing data object leaves the seeded "SOAP" and the flag's starting value true.
TEST(FetchBackendSettings, AppliesTrimmedModelAndFlag) {
  struct Case {
    const char* reply;
    const char* model;
    bool flag;
  } cases[] = {
      {R"({"success":true,"data":{"model":"  BIRP ","auto_send_to_transcription":false}})", "BIRP", false},
      {R"({"data":{"model":"something-new"}})", "something-new", true},
      {R"({"data":{"model":"   "}})", "SOAP", true},
      {R"({"data":{"auto_send_to_transcription":false}})", "SOAP", false},
      {R"({"data":null})", "SOAP", true},
      {R"({})", "SOAP", true},
  };
  for (const auto& c : cases) {
    Fixture f;
    f.state->backend_model.set_if_ok("SOAP");
    f.transport.answer(200, c.reply);
    EXPECT_EQ(text_of(fetch_op(f)), "null") << c.reply;
    EXPECT_EQ(f.state->backend_model.read_or(""), c.model) << c.reply;
    // The fallback is the opposite of the expected flag, so an unreadable value fails the check
    // instead of passing by default.
    EXPECT_EQ(f.state->auto_send_to_transcription.read_or(!c.flag), c.flag) << c.reply;
  }
}

// A reply that is not JSON and a 503 leave both stored values unchanged.
TEST(FetchBackendSettings, FailuresChangeNothingAndPoisonSkipsOnlyItsOwnWrite) {
  Fixture f;
  f.state->backend_model.set_if_ok("SOAP");
  f.transport.answer(200, "not json");
  EXPECT_EQ(fetch_op(f).error().rfind("Invalid response: ", 0), 0u);
  f.transport.answer(503, "\n  down  ");
  EXPECT_EQ(fetch_op(f).error(), "HTTP 503: down  ");
  EXPECT_EQ(f.state->backend_model.read_or(""), "SOAP");
  EXPECT_TRUE(f.state->auto_send_to_transcription.read_or(false));

  // With the model's lock poisoned, the fetch still succeeds and still stores the flag; only the
  // model write is skipped.
  poison(f.state->backend_model);
  f.transport.answer(200, R"({"data":{"model":"dap","auto_send_to_transcription":false}})");
  EXPECT_EQ(text_of(fetch_op(f)), "null");
  EXPECT_FALSE(f.state->auto_send_to_transcription.read_or(true));
}

// Accepted names are trimmed (including newlines and an ideographic space) and lower-cased, then
// stored and sent. Anything else, such as inner spaces, extra words or punctuation, is refused
// with the allowed list before any request, and the stored model stays as it was.
TEST(SetBackendModel, NormalisesOrRefuses) {
  const std::pair<const char*, std::string> accepted_cases[] = {
      {"SOAP", "soap"}, {" Dap ", "dap"}, {"birp", "birp"}, {"SUMMARY\n", "summary"}, {"\u3000BiRp", "birp"}};
  for (const auto& [accepted, expected] : accepted_cases) {
    Fixture f;
    auto r = set_backend_model(*f.state, f.io, accepted);
    ASSERT_TRUE(r) << accepted;
    EXPECT_EQ(*r, Json(expected));
    EXPECT_EQ(f.state->backend_model.read_or(""), expected);
    EXPECT_EQ(f.transport.requests().at(0).body, R"({"model":")" + expected + R"("})");
  }
  for (const char* refused : {"", "   ", "progress_note", "soap extra", "s oap", "SOAP."}) {
    Fixture f;
    f.state->backend_model.set_if_ok("SOAP");
    EXPECT_EQ(text_of(set_backend_model(*f.state, f.io, refused)),
              "error: Invalid model. Allowed: soap, dap, birp, summary")
        << refused;
    EXPECT_EQ(f.state->backend_model.read_or(""), "SOAP");
    EXPECT_TRUE(f.transport.requests().empty());
  }
}

// Three replies are queued and consumed in order, one per call: a 401, a send failure, and a read
// error whose snippet is empty. Each setter still returns its value and prints the failure on
// standard output, not standard error.
TEST(SettingChanges, FailuresArePrintedOnStandardOutputAndTheCommandSucceeds) {
  CapturingConsole console;
  Fixture f;
  f.transport.answer(401, " Unauthorized ");
  f.transport.fail(http::FailureStage::kSend, "Connection refused");
  f.transport.answer_body_error(500, "reset");
  EXPECT_EQ(text_of(set_backend_model(*f.state, f.io, "dap")), R"("dap")");
  EXPECT_EQ(text_of(set_auto_send_to_transcription(*f.state, f.io, false)), "false");
  EXPECT_EQ(text_of(set_auto_send_to_transcription(*f.state, f.io, true)), "true");
  EXPECT_EQ(console.all_lines(),
            (std::vector<std::string>{
                "out: [GalvoRue] PATCH /api/settings (model) failed: HTTP 401: Unauthorized",
                "out: [GalvoRue] PATCH /api/settings (auto_send) failed: Request failed: Connection refused",
                "out: [GalvoRue] PATCH /api/settings (auto_send) failed: HTTP 500: ",
            }));
  // The last call's request failed, yet the flag reads true, so the value is stored whatever the
  // reply.
  EXPECT_TRUE(f.state->auto_send_to_transcription.read_or(false));
}

// A poisoned lock on the stored value skips only the store: the request is still sent and the
// setter returns its value. The getter then reports the lock error, while a fresh state's getter
// reads true.
TEST(SettingChanges, APoisonedValueLockSkipsTheStoreButStillSends) {
  CapturingConsole console;
  Fixture f;
  poison(f.state->auto_send_to_transcription);
  EXPECT_EQ(text_of(set_auto_send_to_transcription(*f.state, f.io, false)), "false");
  EXPECT_EQ(f.transport.requests().size(), 1u);
  EXPECT_EQ(text_of(get_auto_send_to_transcription(*f.state)), std::string("error: ") + kLockError);
  Fixture g;
  EXPECT_EQ(text_of(get_auto_send_to_transcription(*g.state)), "true");
}

// With neither field there is no request and the call still succeeds. With both fields the body
// lists them in key order, auto_send before model.
TEST(SettingChanges, PatchSucceedsWithoutARequestWhenThereIsNothingToSend) {
  Fixture f;
  EXPECT_TRUE(patch_backend_settings(*f.state, f.io, std::nullopt, std::nullopt));
  EXPECT_TRUE(f.transport.requests().empty());
  EXPECT_TRUE(patch_backend_settings(*f.state, f.io, "dap", true));
  EXPECT_EQ(f.transport.requests().at(0).body, R"({"auto_send_to_transcription":true,"model":"dap"})");
}

// A blank handshake token is refused before any request.
TEST(DesktopHandshake, BlankHandshakeAndFailureStatuses) {
  Fixture f;
  EXPECT_EQ(text_of(ack_desktop_handshake(*f.state, f.io, " \n ")), "error: Missing handshake_token");
  EXPECT_TRUE(f.transport.requests().empty());

  // A 200 reply is accepted whatever its body. Other statuses become "Handshake failed (code): "
  // plus the snippet trimmed at both ends, which is empty after a read error. A send failure
  // passes through as its own text.
  struct Case {
    std::function<void(FakeTransport&)> answer;
    const char* outcome;
  } cases[] = {
      {[](FakeTransport& t) { t.answer(200, "ignored, not JSON"); }, "null"},
      {[](FakeTransport& t) { t.answer(410, "\nshort\n"); }, "error: Handshake failed (410): short"},
      {[](FakeTransport& t) { t.answer_body_error(403, "reset"); }, "error: Handshake failed (403): "},
      {[](FakeTransport& t) { t.fail(http::FailureStage::kSend, "timed out"); },
       "error: Request failed: timed out"},
  };
  for (const auto& c : cases) {
    Fixture g;
    c.answer(g.transport);
    EXPECT_EQ(text_of(ack_op(g)), c.outcome);
  }
}

// The label is the trimmed folder name when present, else the note type with underscores turned to
// spaces. session_id is sent untrimmed but left out when blank. A context of only blanks, or no
// context, adds neither key.
TEST(DesktopStatus, BodyWhileRecordingTakesSessionAndLabelFromTheContext) {
  std::string long_name;
  for (int i = 0; i < 250; ++i) long_name += "\xC3\xA4";  // ä
  struct Case {
    const char* name;
    std::optional<RecordingContext> context;
    const char* expected_tail;  // after "elapsed_ms":..,"is_paused":false,"is_recording":true
  } cases[] = {
      {"note type label",
       RecordingContext{" s1 ", std::nullopt, std::nullopt, std::nullopt, "intake_note", std::nullopt},
       R"(,"session_id":" s1 "})"},
      {"folder name wins",
       RecordingContext{"s2", "9", "  Ann  ", std::nullopt, "progress_note", std::nullopt},
       R"(,"session_id":"s2"})"},
      {"blank session id", RecordingContext{"  ", std::nullopt, " ", std::nullopt, " ", std::nullopt}, "}"},
      {"no context", std::nullopt, "}"},
  };
  // Expected body openings in case order; context_label sorts before elapsed_ms, so it leads the
  // body when present.
  const char* labels[] = {R"({"context_label":"intake note",)", R"({"context_label":"Ann",)", "{", "{"};
  for (size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(cases[i].name);
    Fixture f;
    f.state->is_recording.set_if_ok(true);
    f.state->recording_context.set_if_ok(cases[i].context);
    // The clock started 1500 ms before now with 250 ms already accumulated, so elapsed_ms is 1500
    // + 250 = 1750.
    f.state->clock.set_if_ok(RecordingClock{f.clock.now_ms() - 1500, 250});
    ASSERT_EQ(text_of(push_op(f)), "null");
    EXPECT_EQ(f.transport.requests().at(0).body,
              std::string(labels[i]) + R"("elapsed_ms":1750,"is_paused":false,"is_recording":true)" +
                  cases[i].expected_tail);
  }

  // 250 two-byte characters make 500 bytes, and the label keeps the first 200 characters, which
  // are 400 bytes.
  Fixture f;
  f.state->is_recording.set_if_ok(true);
  f.state->recording_context.set_if_ok(
      RecordingContext{"s", std::nullopt, long_name, std::nullopt, std::nullopt, std::nullopt});
  ASSERT_TRUE(push_op(f));
  auto body = Json::parse(*f.transport.requests().at(0).body);
  EXPECT_EQ(body["context_label"], long_name.substr(0, 400));
}

// When not recording, a stored context is left out and is_paused is sent as stored.
TEST(DesktopStatus, ContextIsIgnoredWhenNotRecordingOrPoisoned) {
  Fixture f;
  f.state->is_paused.set_if_ok(true);
  f.state->recording_context.set_if_ok(
      RecordingContext{"s1", std::nullopt, "Ann", std::nullopt, std::nullopt, std::nullopt});
  ASSERT_TRUE(push_op(f));
  EXPECT_EQ(f.transport.requests().at(0).body, R"({"elapsed_ms":0,"is_paused":true,"is_recording":false})");

  // When recording with the context lock poisoned, the push still succeeds and sends no context
  // keys.
  Fixture g;
  g.state->is_recording.set_if_ok(true);
  poison(g.state->recording_context);
  ASSERT_EQ(text_of(push_op(g)), "null");
  EXPECT_EQ(g.transport.requests().at(0).body, R"({"elapsed_ms":0,"is_paused":false,"is_recording":true})");
}

// elapsed_ms is the accumulated time plus now minus the start, when a start is set, clamped at
// zero. No start gives 4000. 4000 − 10000 clamps to 0, and 4000 − 3000 gives 1000. A start of
// INT64_MIN saturates rather than wrapping.
TEST(DesktopStatus, ElapsedTimeNeverNegative) {
  struct Case {
    RecordingClock clock;
    int64_t elapsed;
  } cases[] = {
      {{std::nullopt, 4000}, 4000},
      {{1'700'000'010'000, 4000}, 0},     // started 10 s in the future
      {{1'700'000'003'000, 4000}, 1000},  // 3 s in the future, 4 s accumulated
      {{INT64_MIN, 0}, INT64_MAX},        // saturates
  };
  for (const auto& c : cases) {
    Fixture f;  // FakeClock starts at 1'700'000'000'000
    f.state->clock.set_if_ok(c.clock);
    ASSERT_TRUE(push_op(f));
    EXPECT_EQ(Json::parse(*f.transport.requests().at(0).body)["elapsed_ms"].get<int64_t>(), c.elapsed);
  }
}

// Three replies are used in order. An HTTP failure prints one standard-error line and returns
// null; the 500's empty body leaves nothing after the colon, and the 502 snippet keeps its
// trailing newline. A send failure becomes the command's error with no console line.
TEST(DesktopStatus, FailureStatusIsOneLineOnStandardErrorAndPoisonFails) {
  CapturingConsole console;
  Fixture f;
  f.transport.answer(500, "");
  f.transport.answer(502, "\n  bad gateway \n");
  f.transport.fail(http::FailureStage::kSend, "timed out");
  EXPECT_EQ(text_of(push_op(f)), "null");
  EXPECT_EQ(text_of(push_op(f)), "null");
  EXPECT_EQ(text_of(push_op(f)), "error: Request failed: timed out");
  EXPECT_EQ(console.all_lines(),
            (std::vector<std::string>{
                "err: [GalvoRue] push_desktop_recording_status HTTP error: ",
                "err: [GalvoRue] push_desktop_recording_status HTTP error: bad gateway \n",
            }));
  // A poisoned lock on any of the three values read for the body fails the push before it sends.
  for (int which = 0; which < 3; ++which) {
    Fixture g;
    if (which == 0) poison(g.state->is_recording);
    if (which == 1) poison(g.state->is_paused);
    if (which == 2) poison(g.state->clock);
    EXPECT_EQ(text_of(push_op(g)), std::string("error: ") + kLockError);
    EXPECT_TRUE(g.transport.requests().empty());
  }
}

// Seven pushes meet three 503 "down for a while", two 503 "moved", one 200 and a last 503 "moved".
// The log writes one error line per run of the same refusal, and a success ends the run.
TEST(DesktopStatus, ARefusalThatRepeatsIsOneErrorLineInTheLogUntilItChanges) {
  testing::TempDir dir;
  set_backend_log_dir(dir.path());
  CapturingConsole console;
  Fixture f;
  for (const char* body : {"down for a while", "down for a while", "down for a while", "moved", "moved"})
    f.transport.answer(503, body);
  f.transport.answer(200, "");
  f.transport.answer(503, "moved");
  for (int push = 0; push < 7; ++push) EXPECT_EQ(text_of(push_op(f)), "null");
  const std::string log = testing::read_text(backend_log_path());
  // Counts occurrences of a line in the log, restarting the search one past each match.
  auto count = [&](std::string_view line) {
    size_t n = 0;
    for (size_t at = log.find(line); at != std::string::npos; at = log.find(line, at + 1)) ++n;
    return n;
  };
  EXPECT_EQ(count("[ERROR] push_desktop_recording_status HTTP error: down for a while"), 1u) << log;
  // A new answer is told, and so is the same one again once a push got through between.
  EXPECT_EQ(count("[ERROR] push_desktop_recording_status HTTP error: moved"), 2u) << log;
  EXPECT_EQ(console.all_lines().size(), 6u);  // every refusal still has its console line
}

// Runs tasks at once, on the caller's thread.
TEST(BackendCommandRows, ArgumentsAreReadByTheirKeysAndKinds) {
  Fixture f;
  // The fake app handle runs tasks inline, so each callback has fired by the time invoke returns
  // and reply can be read straight after.
  Dispatcher dispatcher(f.state, std::make_shared<testing::FakeAppHandle>(testing::FakeAppHandleOptions{
                                     .inline_tasks = true, .main_window = true}));
  register_all_commands(dispatcher, CommandDeps{.backend = f.io, .uploads = {}});
  // Parses the arguments strictly, invokes by name and turns the reply into text; "no reply" marks
  // a command that never called back.
  auto call = [&](std::string_view name, std::string_view args) {
    std::optional<Result<Json>> reply;
    EXPECT_TRUE(
        dispatcher.invoke(name, parse_strict(args).value(), [&](Result<Json> r) { reply = std::move(r); }));
    return reply ? text_of(*reply) : std::string("no reply");
  };
  // Each argument error names the key it reads. The cases are a non-string path, a client_id that
  // is a bool or a fraction, a payload that is an array or absent, a missing model, a string where
  // a bool is expected, and handshake_token where handshakeToken is expected. The web
  // authentication command refuses on this platform for a string, null or absent path alike.
  struct Case {
    const char* name;
    const char* args;
    const char* starts_with;
  } cases[] = {
      {"start_web_authentication_session", R"({"path":"login?x=1"})",
       "error: ASWebAuthenticationSession is only available on macOS."},
      {"start_web_authentication_session", R"({"path":null})",
       "error: ASWebAuthenticationSession is only available on macOS."},
      {"start_web_authentication_session", "{}",
       "error: ASWebAuthenticationSession is only available on macOS."},
      {"start_web_authentication_session", R"({"path":5})", "error: invalid args `path`"},
      {"create_recording_session", R"({"payload":{"client_id":true}})", "error: invalid args `payload`"},
      {"create_recording_session", R"({"payload":{"client_id":1.5}})", "error: invalid args `payload`"},
      {"create_recording_session", R"({"payload":[1,"x"]})", "error: invalid args `payload`"},
      {"create_recording_session", "{}", "error: invalid args `payload`"},
      {"set_backend_model", "{}", "error: invalid args `model`"},
      {"set_auto_send_to_transcription", R"({"value":"true"})", "error: invalid args `value`"},
      {"ack_desktop_handshake", R"({"handshake_token":"x"})", "error: invalid args `handshakeToken`"},
      {"get_auto_send_to_transcription", "{}", "true"},
  };
  // Only the start of each reply is compared.
  for (const auto& c : cases) {
    std::string reply = call(c.name, c.args);
    EXPECT_EQ(reply.rfind(c.starts_with, 0), 0u) << c.name << " " << c.args << " -> " << reply;
  }
  // None of the argument cases reached the transport.
  EXPECT_TRUE(f.transport.requests().empty());

  // A numeric and a string client_id both reach the body unchanged, and the reply gains
  // patient_folder_name as null when the backend omits it.
  f.transport.answer(200, R"({"session_id":1,"patient_folder_id":2,"return_url":"r","summary_type":"s"})");
  EXPECT_EQ(
      call("create_recording_session", R"({"payload":{"client_id":4,"note_type":"Intake Note"}})"),
      R"({"session_id":1,"patient_folder_id":2,"patient_folder_name":null,"return_url":"r","summary_type":"s"})");
  EXPECT_EQ(f.transport.requests().at(0).body, R"({"client_id":4,"note_type":"Intake Note"})");
  f.transport.answer(200,
                     R"({"session_id":1,"patient_folder_id":"b-7","return_url":"r","summary_type":"s"})");
  EXPECT_EQ(
      call("create_recording_session", R"({"payload":{"client_id":"b-7","note_type":"Intake Note"}})"),
      R"({"session_id":1,"patient_folder_id":"b-7","patient_folder_name":null,"return_url":"r","summary_type":"s"})");
  EXPECT_EQ(f.transport.requests().at(1).body, R"({"client_id":"b-7","note_type":"Intake Note"})");
  // Each listed command must be registered by register_all_commands.
  for (const char* name :
       {"set_backend_model", "get_auto_send_to_transcription", "set_auto_send_to_transcription",
        "fetch_backend_settings", "list_client_folders", "create_recording_session", "ack_desktop_handshake",
        "push_desktop_recording_status", "start_web_authentication_session"})
    EXPECT_TRUE(dispatcher.has(name)) << name;
}

}  // namespace
}  // namespace galvorue
