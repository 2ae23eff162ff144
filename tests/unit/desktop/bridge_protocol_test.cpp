/*
 * Checks the bridge's message format: parse_bridge_message turns page JSON into a command name and
 * an object of arguments, and refuses anything else with an "Invalid IPC message: " error.
 * reply_envelope wraps a result or error as compact JSON. The event name and app origin checks are
 * tested on both accepted and refused inputs.
 */
#include <gtest/gtest.h>

#include "desktop/bridge/protocol.h"

namespace galvorue {
namespace {

TEST(BridgeProtocol, ParsesCalls) {
  auto call = parse_bridge_message(R"({"cmd":"set_audio_gain","args":{"gain":2}})");
  ASSERT_TRUE(call) << call.error();
  EXPECT_EQ(call->cmd, "set_audio_gain");
  EXPECT_EQ(call->args, Json::parse(R"({"gain":2})"));
  for (const char* no_args : {R"({"cmd":"get_session"})", R"({"cmd":"get_session","args":null})"})
    EXPECT_EQ(parse_bridge_message(no_args)->args, Json::object()) << no_args;
}

TEST(BridgeProtocol, RefusesMalformedMessages) {
  // The cmd must be a non-empty string, and args, when present, must be an object or null.
  for (const char* bad : {"", "not json", "[]", "\"get_session\"", R"({"args":{}})", R"({"cmd":5})",
                          R"({"cmd":""})", R"({"cmd":"x","args":[1]})", R"({"cmd":"x","args":"a"})"}) {
    auto call = parse_bridge_message(bad);
    ASSERT_FALSE(call) << bad;
    EXPECT_TRUE(call.error().starts_with("Invalid IPC message: ")) << call.error();
  }
}

// A message is parsed before its sender is checked: one nested far past any real call is
// refused at once, not kept for a copy or a write that would run out of stack.
TEST(BridgeProtocol, RefusesDeeplyNestedArguments) {
  const std::string deep =
      R"({"cmd":"x","args":{"a":)" + std::string(100000, '[') + std::string(100000, ']') + "}}";
  auto call = parse_bridge_message(deep);
  ASSERT_FALSE(call);
  EXPECT_EQ(call.error(), "Invalid IPC message: nesting deeper than 64 levels");
}

TEST(BridgeProtocol, ReplyEnvelopes) {
  // Output is compact, with "ok" first and then "value" or "error".
  EXPECT_EQ(reply_envelope(Json(true)), R"({"ok":true,"value":true})");
  EXPECT_EQ(reply_envelope(Json(nullptr)), R"({"ok":true,"value":null})");
  EXPECT_EQ(reply_envelope(std::unexpected(std::string("Command x not found"))),
            R"({"ok":false,"error":"Command x not found"})");
  // File names are bytes: invalid UTF-8 is replaced, never thrown; the rest is ASCII.
  EXPECT_EQ(reply_envelope(Json(std::string("caf\xC3\xA9 \xFF"))),
            R"({"ok":true,"value":"caf\u00e9 \ufffd"})");
  EXPECT_EQ(reply_envelope(Json("</script>\u2028")), "{\"ok\":true,\"value\":\"</script>\\u2028\"}");
}

TEST(BridgeProtocol, EventNames) {
  // Letters, digits, '-', '_', ':' and '/' are accepted; spaces, dots, quotes, other punctuation
  // and non-ASCII are refused.
  for (const char* good : {"recording-saved", "deep-link://new-url", "mic_input_level", "A9"})
    EXPECT_TRUE(validate_event_name(good)) << good;
  for (const char* bad : {"", "a b", "a.b", "a'b", "x\");alert(1);//", "caf\xC3\xA9"})
    EXPECT_FALSE(validate_event_name(bad)) << bad;
}

TEST(BridgeProtocol, AppOrigin) {
  // Only the galvorue-ui scheme with host exactly localhost counts, with any path, query or
  // fragment. A port, user info, a longer host or another scheme all fail.
  for (const char* ours :
       {"galvorue-ui://localhost/index.html", "galvorue-ui://localhost/", "galvorue-ui://localhost/a?b#c"})
    EXPECT_TRUE(is_app_origin(ours)) << ours;
  for (const char* foreign :
       {"https://localhost/index.html", "galvorue-ui://localhost.evil.com/", "galvorue-ui://evil/",
        "galvorue-ui://localhost:80/", "galvorue-ui://user@localhost/", "galvorue://localhost/",
        "about:blank", "", "not a uri"})
    EXPECT_FALSE(is_app_origin(foreign)) << foreign;
}

}  // namespace
}  // namespace galvorue
