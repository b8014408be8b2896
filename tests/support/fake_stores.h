// A loopback store world for end-to-end tests: a fake Google Play and a fake iTunes server
// on 127.0.0.1 that answer every request a keyword scan makes, from real store replies
// (tests/fixtures/real), plus the environment that points the program at them.
//
//   kavrel::test::FakeStoreWorld stores;             // or FakeStoreWorld({.delay = 100ms})
//   auto hosts = stores.redirect();                  // this process now reads the fakes
//   ... run a scan (pre-fill the cookie cache, or let the browser read /store/apps) ...
//   EXPECT_EQ(stores.google_play().request_count(FakeStoreWorld::kGpSearchPath), 4u);
//
// For a child process (e.g. the built `kavrel scan`), add stores.environment() to its
// environment instead of calling redirect().
//
// What the fakes answer, whatever the keyword, app id or language asked:
//   Google Play  GET  /store/search         the real "panda" search page: 19 apps, the first
//                                           "Little Panda's Restaurant"
//                GET  /store/apps/details   the real Google Translate detail page (title
//                                           "Google Translate", a long description)
//                POST /_/PlayStoreUi/data/batchexecute
//                     rpcids=oCPfdb         review pages: the real first page (150 reviews)
//                                           for the low-rated sort, the real second page for
//                                           any other sort
//                     rpcids=IJ4APc         the real suggestions for "pand": pandora, panda
//                                           express app, panda, panda vpn, panda games
//                GET  /store/apps           a small page that sets the cookie NID (what the
//                                           browser's cookie bootstrap reads)
//   iTunes       GET  /search               the real "things" search: 12 to-do and task apps,
//                                           the first "Things 3"
//                GET  /lookup               the real lookup of app 338986109 ("118 712
//                                           annuaire - recherche inverse, pro, particulier")
//                GET  /rss/customerreviews/ the real French review feed page (50 reviews)
// Anything else gets 404 "no route". Routes added later win, so a test can change one
// answer with google_play().on(...) / itunes().on(...) and inspect every request through
// the two servers' request logs.
#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "support/fake_http_server.h"
#include "support/scoped_env.h"

namespace kavrel::test {

struct FakeStoreOptions {
  // Every store reply waits this long before it is sent (a benchmark's store latency).
  std::chrono::milliseconds delay{0};
  // Searches (Google Play and iTunes) for a keyword that starts with this never answer; they
  // are held until the server stops (a store that hangs, for stopping a scan). Empty: none.
  std::string hanging_prefix{};
};

class FakeStoreWorld {
 public:
  static constexpr std::string_view kGpSearchPath = "/store/search";
  static constexpr std::string_view kGpDetailPath = "/store/apps/details";
  static constexpr std::string_view kGpBatchPath = "/_/PlayStoreUi/data/batchexecute";
  static constexpr std::string_view kGpCookiePagePath = "/store/apps";
  static constexpr std::string_view kItunesSearchPath = "/search";
  static constexpr std::string_view kItunesLookupPath = "/lookup";
  static constexpr std::string_view kItunesReviewsPrefix = "/rss/customerreviews/";

  // What the default replies hold, for assertions.
  static constexpr std::size_t kGpSearchApps = 19;
  static constexpr std::string_view kGpFirstSearchTitle = "Little Panda's Restaurant";
  static constexpr std::string_view kGpDetailTitle = "Google Translate";
  static constexpr std::size_t kItunesSearchApps = 12;
  static constexpr std::string_view kItunesFirstSearchTitle = "Things 3";
  static constexpr std::string_view kItunesLookupTitle =
      "118 712 annuaire - recherche inverse, pro, particulier";

  explicit FakeStoreWorld(FakeStoreOptions options = {});
  FakeStoreWorld(const FakeStoreWorld&) = delete;
  FakeStoreWorld& operator=(const FakeStoreWorld&) = delete;

  FakeHttpServer& google_play() { return google_play_; }
  FakeHttpServer& itunes() { return itunes_; }

  // KAVREL_HOST_GOOGLE_PLAY, KAVREL_HOST_ITUNES and KAVREL_HOST_APP_STORE_HINTS (the hints
  // go to the iTunes fake, which has no route for them), and no_proxy for 127.0.0.1.
  std::vector<std::pair<std::string, std::string>> environment() const;

  // Sets environment() in this process until the returned guard goes, then restores what
  // was there. Like ScopedEnv: call it on the test's thread before starting any work.
  class Redirect {
   public:
    explicit Redirect(const std::vector<std::pair<std::string, std::string>>& variables);

   private:
    std::vector<std::unique_ptr<ScopedEnv>> variables_;
  };
  [[nodiscard]] Redirect redirect() const { return Redirect(environment()); }

  // The review sort code of a batchexecute review request body (3 low-rated, 2 newest), or
  // -1 when the body is not one.
  static int review_sort_of(std::string_view body);

 private:
  FakeStoreOptions options_;
  FakeHttpServer google_play_;
  FakeHttpServer itunes_;
};

}  // namespace kavrel::test
