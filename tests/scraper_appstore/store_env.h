// Shared helpers of the App Store and suggestion tests: one loopback server that plays the
// iTunes host, the hints host and the Google Play host at once, a proxy-free environment,
// and small builders of replies.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "json/json.h"
#include "logging/capture.h"
#include "support/support.h"

namespace kavrel::scraper::testing {

using test::NoProxyEnv;

// A port on 127.0.0.1 that nothing listens on (a fake server's, after it stopped).
inline std::string closed_base_url() {
  test::FakeHttpServer server;
  const std::string url = server.base_url();
  server.stop();
  return url;
}

// Every store host points at `server`; a test can point one host elsewhere afterwards.
class StoreTest : public ::testing::Test {
 protected:
  void point(const char* var, const std::string& base) {
    overrides_.push_back(std::make_unique<test::ScopedEnv>(var, base));
  }

  NoProxyEnv no_proxy_;
  test::ScopedEnv no_log_filter_{"KAVREL_LOG"};
  test::FakeHttpServer server_;
  test::ScopedEnv itunes_{"KAVREL_HOST_ITUNES", server_.base_url()};
  test::ScopedEnv hints_{"KAVREL_HOST_APP_STORE_HINTS", server_.base_url()};
  test::ScopedEnv play_{"KAVREL_HOST_GOOGLE_PLAY", server_.base_url()};
  std::vector<std::unique_ptr<test::ScopedEnv>> overrides_;
  logging::CaptureGuard logs_;
};

// One iTunes entry with the fields the readers use.
inline json::Json itunes_app(const std::string& name,
                             std::optional<std::uint64_t> id = std::nullopt,
                             std::optional<std::string> description = std::nullopt) {
  json::Json app = {{"trackName", name}, {"kind", "software"}};
  if (id) {
    app["trackId"] = *id;
    app["trackViewUrl"] = "https://apps.example/app/id" + std::to_string(*id);
  }
  if (description) app["description"] = *description;
  return app;
}

inline std::string itunes_reply(const std::vector<json::Json>& apps) {
  json::Json results = json::Json::array();
  for (const auto& a : apps) results.push_back(a);
  return json::to_compact(json::Json{{"resultCount", apps.size()}, {"results", results}});
}

// One customer-review feed entry; null members are left out.
inline json::Json feed_entry(const json::Json& rating, const json::Json& text,
                             const json::Json& author = "someone") {
  json::Json e = json::Json::object();
  if (!rating.is_null()) e["im:rating"] = {{"label", rating}};
  if (!text.is_null()) e["content"] = {{"label", text}, {"attributes", {{"type", "text"}}}};
  if (!author.is_null()) e["author"] = {{"name", {{"label", author}}}, {"uri", {{"label", "u"}}}};
  return e;
}

inline std::string feed(const json::Json& entries) {
  return json::to_compact(json::Json{{"feed", {{"entry", entries}, {"title", {{"label", "t"}}}}}});
}

}  // namespace kavrel::scraper::testing
