#include "services/http/url_policy.h"

#include <gtest/gtest.h>

namespace galvorue::http {
namespace {

TEST(JoinUrl, RemovesEveryTrailingSlashAndKeepsTheBasePath) {
  struct Case {
    const char* base;
    const char* expected;
  } cases[] = {
      {"https://api.example.org", "https://api.example.org/api/clients"},
      {"https://api.example.org/", "https://api.example.org/api/clients"},
      {"https://api.example.org///", "https://api.example.org/api/clients"},
      {"https://api.example.org/v2/", "https://api.example.org/v2/api/clients"},
      {"", "/api/clients"},
  };
  for (const auto& c : cases) EXPECT_EQ(join_url(c.base, "/api/clients"), c.expected) << c.base;
}

TEST(RedactUserinfo, DropsCredentialsOnly) {
  EXPECT_EQ(redact_userinfo("https://user:secret@host.example/a?b=c@d"), "https://host.example/a?b=c@d");
  EXPECT_EQ(redact_userinfo("http://tok@127.0.0.1:8080"), "http://127.0.0.1:8080");
  EXPECT_EQ(redact_userinfo("https://host.example/path@x"), "https://host.example/path@x");
  EXPECT_EQ(redact_userinfo("not a url"), "not a url");
}

TEST(CredentialTransport, AllowsHttpsAndLoopbackHttpOnly) {
  struct Case {
    const char* url;
    bool allowed;
  } cases[] = {
      {"https://api.example.org/api/clients", true},
      {"HTTPS://api.example.org/x", true},
      {"http://127.0.0.1:8080/api", true},
      {"http://127.45.6.7/api", true},
      {"http://localhost:3000/api", true},
      {"http://LOCALHOST/api", true},
      {"http://[::1]:8080/api", true},
      {"http://api.example.org/api", false},
      {"http://0.0.0.0:8080/api", false},
      {"http://128.0.0.1/api", false},
      {"http://localhost.example.org/api", false},
      {"http://user:pw@example.org/api", false},
  };
  for (const auto& c : cases) EXPECT_EQ(check_credential_transport(c.url).has_value(), c.allowed) << c.url;
}

TEST(CredentialTransport, RefusalNamesTheUrlWithoutItsUserinfo) {
  auto refused = check_credential_transport("http://alice:hunter2@api.example.org/api/clients");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(),
            "refusing to send credentials over plain HTTP to http://api.example.org/api/clients");
}

TEST(CredentialTransport, AnUnparsableUrlFailsWithTheParserText) {
  for (const char* url : {"", "/api/clients", "http://"}) {
    auto checked = check_credential_transport(url);
    ASSERT_FALSE(checked) << url;
    EXPECT_EQ(checked.error().find("refusing"), std::string::npos) << checked.error();
  }
}

TEST(CredentialTransport, StartupWarningOnlyForPlainHttpToAnotherHost) {
  EXPECT_FALSE(insecure_backend_url_warning("https://api.example.org"));
  EXPECT_FALSE(insecure_backend_url_warning("http://127.0.0.1:8080"));
  EXPECT_FALSE(insecure_backend_url_warning(""));
  auto warning = insecure_backend_url_warning("http://u:secret@api.example.org/");
  ASSERT_TRUE(warning);
  EXPECT_NE(warning->find("http://api.example.org/"), std::string::npos);
  EXPECT_EQ(warning->find("secret"), std::string::npos);
}

TEST(HeaderValue, RefusesControlCharacters) {
  EXPECT_TRUE(is_valid_header_value("Bearer abc.DEF-123_~+/="));
  EXPECT_TRUE(is_valid_header_value("a\tb"));
  for (const char* bad : {"abc\r\nX-Evil: 1", "abc\n", "a\x01", "a\x7f"})
    EXPECT_FALSE(is_valid_header_value(bad));
  EXPECT_FALSE(is_valid_header_value(std::string("a\0b", 3)));
}

}  // namespace
}  // namespace galvorue::http
