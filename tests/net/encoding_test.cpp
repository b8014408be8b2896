#include <gtest/gtest.h>

#include "net/net.h"
#include "support/scoped_env.h"

namespace kavrel::net {
namespace {

TEST(PercentEncode, KeepsUnreservedAndEncodesEveryOtherByte) {
  struct Case {
    std::string_view in, out;
  };
  const Case cases[] = {
      {"photo editor", "photo%20editor"},
      {"caf\xC3\xA9", "caf%C3%A9"},
      {"a+b&c", "a%2Bb%26c"},
      {"AZaz09-._~", "AZaz09-._~"},
      {"/store/apps/details", "%2Fstore%2Fapps%2Fdetails"},
      {"=?#%!*'()", "%3D%3F%23%25%21%2A%27%28%29"},
      {std::string_view("\x00\x7F\xFF", 3), "%00%7F%FF"},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(percent_encode(c.in), c.out) << c.in;
}

TEST(PercentEncode, QueryBuilderKeepsOrderAndEncodesKeysAndValues) {
  EXPECT_EQ(encode_query({{"q", "a b"}, {"c", "apps"}, {"f.sid", "-1"}}),
            "q=a%20b&c=apps&f.sid=-1");
  EXPECT_EQ(encode_query({}), "");
  EXPECT_EQ(url_with_query("http://h/p", {{"k", "v/w"}}), "http://h/p?k=v%2Fw");
  EXPECT_EQ(url_with_query("http://h/p?x=1", {{"k", "v"}}), "http://h/p?x=1&k=v");
  EXPECT_EQ(url_with_query("http://h/p", {}), "http://h/p");
  EXPECT_EQ(encode_form({{"f.req", "[\"x\"]"}}), "f.req=%5B%22x%22%5D");
}

TEST(StatusText, NumberAndStandardReasonPhrase) {
  EXPECT_EQ(status_text(200), "200 OK");
  EXPECT_EQ(status_text(404), "404 Not Found");
  EXPECT_EQ(status_text(429), "429 Too Many Requests");
  EXPECT_EQ(status_text(500), "500 Internal Server Error");
  EXPECT_EQ(status_text(503), "503 Service Unavailable");
  EXPECT_EQ(status_text(418), "418 I'm a teapot");
  EXPECT_EQ(status_text(599), "599 <unknown status code>");
  EXPECT_EQ(status_text(299), "299 <unknown status code>");
  EXPECT_FALSE(reason_phrase(0).has_value());
  Response r;
  r.status = 401;
  EXPECT_EQ(r.status_text(), "401 Unauthorized");
}

TEST(Headers, LookupIgnoresCaseAndKeepsOrder) {
  Headers h{{"Retry-After", "7"}, {"Set-Cookie", "a=1"}};
  h.add("set-cookie", "b=2");
  EXPECT_EQ(h.get("retry-after"), "7");
  EXPECT_EQ(h.get("RETRY-AFTER"), "7");
  EXPECT_EQ(h.get_all("SET-COOKIE"), (std::vector<std::string>{"a=1", "b=2"}));
  EXPECT_FALSE(h.get("missing").has_value());
  h.set("SET-cookie", "c=3");
  EXPECT_EQ(h.get_all("set-cookie"), (std::vector<std::string>{"c=3"}));
  h.remove("retry-after");
  EXPECT_FALSE(h.contains("Retry-After"));
  EXPECT_EQ(h.size(), 1u);
}

TEST(Hosts, DefaultsAndLoopbackOverrides) {
  const std::pair<HostName, std::string_view> names[] = {
      {HostName::GooglePlay, "KAVREL_HOST_GOOGLE_PLAY"},
      {HostName::ITunes, "KAVREL_HOST_ITUNES"},
      {HostName::AppStoreHints, "KAVREL_HOST_APP_STORE_HINTS"},
      {HostName::AppStoreWeb, "KAVREL_HOST_APP_STORE_WEB"},
      {HostName::AppStoreConnect, "KAVREL_HOST_APP_STORE_CONNECT"},
      {HostName::GoogleOAuth, "KAVREL_HOST_GOOGLE_OAUTH"},
      {HostName::AndroidPublisher, "KAVREL_HOST_ANDROID_PUBLISHER"},
      {HostName::Feedback, "KAVREL_HOST_FEEDBACK"},
  };
  for (const auto& [name, var] : names) {
    EXPECT_EQ(host_env_var(name), var);
    test::ScopedEnv unset{std::string(var)};
    EXPECT_EQ(host(name), default_host(name)) << var;
    test::ScopedEnv set{std::string(var), "http://127.0.0.1:41234/"};
    EXPECT_EQ(host(name), "http://127.0.0.1:41234") << var;
  }
  test::ScopedEnv empty{"KAVREL_HOST_GOOGLE_PLAY", ""};
  EXPECT_EQ(host(HostName::GooglePlay), "https://play.google.com");
  EXPECT_EQ(default_host(HostName::ITunes), "https://itunes.apple.com");
}

TEST(ResponseText, ReplacesInvalidUtf8) {
  Response r;
  r.body = "ok \xC3\xA9";
  EXPECT_EQ(r.text(), "ok \xC3\xA9");
  r.body =
      "a\xFF"
      "b\xE2\x82";
  EXPECT_EQ(r.text(),
            "a\xEF\xBF\xBD"
            "b\xEF\xBF\xBD");
}

}  // namespace
}  // namespace kavrel::net
