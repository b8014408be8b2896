// cmd_fetch_competitor_detail against the loopback stores: ids read directly (numeric App
// Store ids, Google Play package names), ids resolved by an exact lower-cased title match,
// the address stored with a resolved id, an empty description, the failures that leave the
// row alone, and ids and names that reach the request addresses percent-encoded.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "commands/competitor_commands.h"
#include "commands_competitors/competitor_env.h"
#include "gp_http/gp_http.h"
#include "net/hosts.h"
#include "scraper/app_store.h"
#include "support/scoped_env.h"

namespace kavrel::commands {
namespace {

using test::FakeStoreWorld;
using test::Reply;
using testing::Answer;
using testing::CompetitorTest;

// The spellings that competitor rows carry. Store names are compared exactly, so a label such as
// "google_play" takes the App Store branch instead. Tests that want the Google Play branch have to
// pass this constant or the same text.
constexpr std::string_view kAppStore = "App Store";
constexpr std::string_view kGooglePlay = "Google Play";

// An absent id or url leaves its key out of the object entirely. That keeps "the hit has no
// trackViewUrl" apart from "the hit has an empty trackViewUrl", which the address tests treat as
// separate cases.
json::Json itunes_app(std::string name, std::optional<std::uint64_t> id,
                      std::optional<std::string> url = std::nullopt) {
  json::Json app = json::Json::object();
  app["trackName"] = std::move(name);
  if (id) app["trackId"] = *id;
  if (url) app["trackViewUrl"] = *url;
  return app;
}

// Search and lookup replies share this envelope, so the tests use it for both endpoints. The count
// is taken from the vector, so the two fields can't disagree; an empty vector gives a count of 0
// and an empty result list.
std::string itunes_reply(const std::vector<json::Json>& apps) {
  json::Json reply = json::Json::object();
  reply["resultCount"] = apps.size();
  reply["results"] = apps;
  return json::to_compact(reply);
}

// "Fit Tracker Pro" comes first and must not match; "fit tracker" matches "Fit Tracker".
std::vector<json::Json> fit_tracker_hits(std::optional<std::string> url) {
  // The third hit matches in lower case too, and even has the exact capitals. Expecting 222 and
  // not 333 therefore checks that the first match in reply order wins. Only the 222 hit takes the
  // address given by the caller.
  return {itunes_app("Fit Tracker Pro", 111, "https://apps.apple.com/us/app/pro/id111"),
          itunes_app("fit tracker", 222, std::move(url)), itunes_app("Fit Tracker", 333)};
}

// The two detail helpers send real requests to the same loopback stores as the command, so each
// call adds to the request log. Check the request counts first and call the helpers afterwards,
// otherwise a count of one lookup becomes two.
class CompetitorDetail : public CompetitorTest {
 protected:
  // What the App Store reader gives for the (only) lookup reply, for comparing the row.
  gp_http::AppDetail app_store_detail(std::string_view id) {
    // The expected values come from the reader itself and not from literals, so the tests check
    // what the command stores, not how a reply is parsed. If the read fails, the empty detail
    // returned here trips the description check in expect_filled.
    auto detail = scraper::fetch_app_store_detail(id, "en");
    EXPECT_TRUE(detail) << detail.error();
    return detail ? *detail : gp_http::AppDetail{};
  }
  gp_http::AppDetail google_play_detail(std::string_view id) {
    gp_http::CookieCache cookies;
    auto detail = gp_http::fetch_gp_app_detail(cookies, id, "en");
    EXPECT_TRUE(detail) << detail.error();
    return detail ? *detail : gp_http::AppDetail{};
  }

  static void expect_filled(const db::CompetitorApp& row, const gp_http::AppDetail& detail) {
    // An untouched row has an empty description as well, so comparing against an empty detail
    // could pass without anything having been stored. The assertion only leaves this helper; the
    // calling test goes on. The language is fixed to "en", so rows fetched in another language
    // need their own checks.
    ASSERT_FALSE(detail.description.empty());
    EXPECT_EQ(row.description, detail.description);
    EXPECT_EQ(row.language, "en");
    EXPECT_EQ(row.developer, detail.metadata.developer);
    EXPECT_EQ(row.avg_rating, detail.metadata.avg_rating);
    EXPECT_EQ(row.rating_count, detail.metadata.rating_count);
    EXPECT_EQ(row.category, detail.metadata.category);
  }
};

// The table pins two rules. An App Store id must consist of ASCII digits from start to end, with
// at least one of them; a trailing space or an "id" prefix rules it out. A Google Play id is
// recognised by a dot, so "." passes while "338986109" does not.
TEST(CompetitorIds, WhichStoredIdsAreUsedAsTheyAre) {
  struct Case {
    std::string_view store;
    std::string_view id;
    bool usable;
  } cases[] = {
      {kAppStore, "338986109", true},
      {kAppStore, "0", true},
      {kAppStore, "", false},
      {kAppStore, "Fit Tracker", false},
      {kAppStore, "id338986109", false},
      {kAppStore, "123 ", false},
      {kAppStore, "١٢٣", false},  // digits, but not ASCII ones
      {kAppStore, "com.fit.tracker", false},
      {kGooglePlay, "com.fit.tracker", true},
      {kGooglePlay, ".", true},
      {kGooglePlay, "Fit Tracker", false},
      {kGooglePlay, "338986109", false},
      {kGooglePlay, "", false},
      // Only the exact row name is Google Play; anything else follows the App Store's rule.
      {"google_play", "com.fit.tracker", false},
      {"google_play", "42", true},
      {"google play", "com.fit.tracker", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(usable_store_id(c.store, c.id), c.usable) << c.store << " / " << c.id;
  }
}

TEST(CompetitorIds, BuiltAddressesAndWebAddresses) {
  // The expectations below spell out the public hosts, so they hold only while neither variable
  // points the addresses somewhere else.
  test::ScopedEnv no_gp{"KAVREL_HOST_GOOGLE_PLAY"};
  test::ScopedEnv no_web{"KAVREL_HOST_APP_STORE_WEB"};
  EXPECT_EQ(built_store_url(kGooglePlay, "com.fit.tracker", "de"),
            "https://play.google.com/store/apps/details?id=com.fit.tracker");
  // The language picks the storefront in the path: "de" gives /de/, while "en" and the unknown
  // "xx" both give /us/. A store name that isn't recognised gets the App Store form.
  EXPECT_EQ(built_store_url(kAppStore, "222", "de"), "https://apps.apple.com/de/app/id222");
  EXPECT_EQ(built_store_url(kAppStore, "222", "en"), "https://apps.apple.com/us/app/id222");
  EXPECT_EQ(built_store_url("anything", "222", "xx"), "https://apps.apple.com/us/app/id222");
  // Sent raw, "&" would start a second parameter and "#" would cut the id off at "d". Encoded, the
  // whole text stays the value of id.
  EXPECT_EQ(built_store_url(kGooglePlay, "a b&c=d#e", "en"),
            "https://play.google.com/store/apps/details?id=a%20b%26c%3Dd%23e");
  // The slashes become %2F, so the id stays a single path segment and ".." can't climb out of
  // /app/.
  EXPECT_EQ(built_store_url(kAppStore, "1/../x?y", "en"),
            "https://apps.apple.com/us/app/id1%2F..%2Fx%3Fy");

  // The scheme is compared without regard to case, and one character after it is enough.
  for (std::string_view url :
       {"https://apps.apple.com/x", "http://127.0.0.1:9/a", "HTTPS://X", "Http://x"}) {
    EXPECT_TRUE(is_web_address(url)) << url;
  }
  // Refused here are other schemes, a bare scheme with nothing after it, an address without a
  // scheme, and one with a leading space, since nothing is trimmed.
  for (std::string_view url : {"javascript:alert(1)", "file:///etc/passwd", "https://", "http://",
                               "//apps.apple.com/x", "data:text/html,x", " https://x", ""}) {
    EXPECT_FALSE(is_web_address(url)) << url;
  }
}

TEST_F(CompetitorDetail, NumericAppStoreIdIsReadDirectly) {
  const auto scan = new_scan();
  // The planted address is on the French storefront, while the fetch below runs against "us". If
  // the command rebuilt the address for an id it used directly, the last expectation would see
  // /us/ instead of /fr/.
  plant(scan,
        stub("338986109", "Annuaire", "App Store", "https://apps.apple.com/fr/app/id338986109"));

  // An empty language reads (and stores) the detail in "en".
  const Answer answer = fetch_detail(scan, "338986109", "Annuaire", kAppStore, "");
  EXPECT_EQ(stores_.itunes().request_count(FakeStoreWorld::kItunesSearchPath), 0u);
  EXPECT_EQ(stores_.google_play().request_count(), 0u);
  const auto lookups = stores_.itunes().requests_to(FakeStoreWorld::kItunesLookupPath);
  ASSERT_EQ(lookups.size(), 1u);
  EXPECT_EQ(lookups[0].query_param("id"), "338986109");
  EXPECT_EQ(lookups[0].query_param("country"), "us");

  const auto detail = app_store_detail("338986109");
  // A successful answer is the description as a JSON string, so the expected text has to be quoted
  // the same way.
  EXPECT_EQ(answer, (Answer{true, json::quote(detail.description)}));
  const auto stored = rows(scan);
  ASSERT_EQ(stored.size(), 1u);
  expect_filled(stored[0], detail);
  EXPECT_EQ(stored[0].app_id, "338986109");
  EXPECT_EQ(stored[0].store_url, "https://apps.apple.com/fr/app/id338986109");
}

TEST_F(CompetitorDetail, AppStoreNameIsResolvedByTheExactLowerCasedTitle) {
  test::ScopedEnv web{"KAVREL_HOST_APP_STORE_WEB"};
  struct Case {
    std::optional<std::string> hit_url;
    std::string stored_url;
  } cases[] = {
      {"https://apps.apple.com/us/app/fit-tracker/id222",
       "https://apps.apple.com/us/app/fit-tracker/id222"},
      {"HTTP://example.test/fit", "HTTP://example.test/fit"},
      // No address, or one that is not a web address: the App Store page built from the id.
      {std::nullopt, "https://apps.apple.com/us/app/id222"},
      {"javascript:alert(document.cookie)", "https://apps.apple.com/us/app/id222"},
      {"", "https://apps.apple.com/us/app/id222"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.hit_url.value_or("(none)"));
    stores_.itunes().on("GET", std::string(FakeStoreWorld::kItunesSearchPath),
                        Reply::json(itunes_reply(fit_tracker_hits(c.hit_url))));
    // The store world lives for the whole test, so its log still holds the previous case's search
    // and lookups. Without clearing it, the size checks below would fail from the second case on.
    stores_.itunes().clear_requests();
    const auto scan = new_scan();
    plant(scan, stub("Fit Tracker", "Fit Tracker", "App Store"));

    const Answer answer = fetch_detail(scan, "Fit Tracker", "Fit Tracker", kAppStore, "");
    const auto searches = stores_.itunes().requests_to(FakeStoreWorld::kItunesSearchPath);
    ASSERT_EQ(searches.size(), 1u);
    EXPECT_EQ(searches[0].query_param("term"), "Fit Tracker");
    EXPECT_EQ(searches[0].query_param("country"), "us");
    const auto lookups = stores_.itunes().requests_to(FakeStoreWorld::kItunesLookupPath);
    ASSERT_EQ(lookups.size(), 1u);
    EXPECT_EQ(lookups[0].query_param("id"), "222");

    const auto detail = app_store_detail("222");
    EXPECT_EQ(answer, (Answer{true, json::quote(detail.description)}));
    const auto stored = rows(scan);
    ASSERT_EQ(stored.size(), 1u);
    expect_filled(stored[0], detail);
    EXPECT_EQ(stored[0].app_id, "222");
    EXPECT_EQ(stored[0].store_url, c.stored_url);
  }
}

TEST_F(CompetitorDetail, GooglePlayPackageIsReadDirectlyAndANameIsResolved) {
  const auto scan = new_scan();
  const std::string translate = "com.google.android.apps.translate";
  plant(scan, stub(translate, "Translate", "Google Play"));
  plant(scan, stub("Little Panda's Restaurant", "Little Panda's Restaurant", "Google Play"));

  const Answer direct = fetch_detail(scan, translate, "Translate", kGooglePlay, "en");
  EXPECT_EQ(stores_.google_play().request_count(FakeStoreWorld::kGpSearchPath), 0u);
  auto details = stores_.google_play().requests_to(FakeStoreWorld::kGpDetailPath);
  // The log keeps growing through this test: one detail request now, two after the resolved fetch.
  // That is why the second call's request is read at index 1 further down.
  ASSERT_EQ(details.size(), 1u);
  EXPECT_EQ(details[0].query_param("id"), translate);

  // Searched with the name as written; the title matches in lower case.
  const Answer resolved = fetch_detail(scan, "Little Panda's Restaurant",
                                       "little panda's RESTAURANT", kGooglePlay, "en");
  const auto searches = stores_.google_play().requests_to(FakeStoreWorld::kGpSearchPath);
  ASSERT_EQ(searches.size(), 1u);
  EXPECT_EQ(searches[0].query_param("q"), "little panda's RESTAURANT");
  details = stores_.google_play().requests_to(FakeStoreWorld::kGpDetailPath);
  ASSERT_EQ(details.size(), 2u);
  EXPECT_EQ(details[1].query_param("id"), "com.sinyee.babybus.restaurant");
  EXPECT_EQ(stores_.itunes().request_count(), 0u);

  const auto detail = google_play_detail(translate);
  EXPECT_EQ(direct, (Answer{true, json::quote(detail.description)}));
  EXPECT_EQ(resolved, direct);  // the fake answers the same page for every id
  const auto stored = rows(scan);
  ASSERT_EQ(stored.size(), 2u);
  // Rows come back ordered by name, so the resolved app is first although it was planted second.
  EXPECT_EQ(stored[0].app_id, "com.sinyee.babybus.restaurant");
  // The search hit's own address (on the redirected host).
  EXPECT_EQ(stored[0].store_url, stores_.google_play().base_url() +
                                     "/store/apps/details?id=com.sinyee.babybus.restaurant");
  expect_filled(stored[0], detail);
  EXPECT_EQ(stored[1].app_id, translate);
  // This row was planted without an address and its id was used directly, so no address is added.
  EXPECT_EQ(stored[1].store_url, std::nullopt);
  expect_filled(stored[1], detail);
}

TEST_F(CompetitorDetail, TheCommandStoreCodeIsHandledAsTheAppStore) {
  stores_.itunes().on("GET", std::string(FakeStoreWorld::kItunesSearchPath),
                      Reply::json(itunes_reply(fit_tracker_hits(std::nullopt))));
  const auto scan = new_scan();
  // "com.fit.tracker" would be a usable id under "Google Play". Under this label it fails the
  // digits rule, so the command searches the App Store by name and replaces the id with 222.
  plant(scan, stub("com.fit.tracker", "Fit Tracker", "google_play"));

  const Answer answer = fetch_detail(scan, "com.fit.tracker", "Fit Tracker", "google_play", "de");
  EXPECT_TRUE(answer.ok) << answer.text;
  EXPECT_EQ(stores_.google_play().request_count(), 0u);
  EXPECT_EQ(stores_.itunes().request_count(FakeStoreWorld::kItunesSearchPath), 1u);
  const auto stored = rows(scan);
  ASSERT_EQ(stored.size(), 1u);
  EXPECT_EQ(stored[0].app_id, "222");
  // The host is asked for at run time because this test leaves the web host variable as it is. The
  // "de" language shows up as the storefront in the path.
  EXPECT_EQ(stored[0].store_url, net::host(net::HostName::AppStoreWeb) + "/de/app/id222");
  EXPECT_EQ(stored[0].language, "de");
}

TEST_F(CompetitorDetail, IdsAndNamesReachTheRequestsPercentEncoded) {
  const auto scan = new_scan();
  // A package name with characters that would end the id or add parameters if sent raw.
  const std::string odd_package = "com.fit&hl=xx#frag tracker/../x";
  const Answer gp = fetch_detail(scan, odd_package, "Odd", kGooglePlay, "en");
  EXPECT_TRUE(gp.ok) << gp.text;
  const auto details = stores_.google_play().requests_to(FakeStoreWorld::kGpDetailPath);
  ASSERT_EQ(details.size(), 1u);
  // The odd id contains a dot, so it goes to the detail page without a search. Sent raw, the id
  // would end at "com.fit", and "hl=xx" would arrive as a parameter of its own.
  EXPECT_EQ(details[0].query_param("id"), odd_package);
  EXPECT_EQ(details[0].query_param("hl"), "en");

  stores_.itunes().on("GET", std::string(FakeStoreWorld::kItunesSearchPath),
                      Reply::json(itunes_reply({itunes_app("Fit & Tracker?#1 /x", 444)})));
  const Answer as =
      fetch_detail(scan, "Fit & Tracker?#1 /x", "Fit & Tracker?#1 /x", kAppStore, "en");
  EXPECT_TRUE(as.ok) << as.text;
  const auto searches = stores_.itunes().requests_to(FakeStoreWorld::kItunesSearchPath);
  ASSERT_EQ(searches.size(), 1u);
  EXPECT_EQ(searches[0].query_param("term"), "Fit & Tracker?#1 /x");
  EXPECT_EQ(searches[0].query_param("media"), "software");
  const auto lookups = stores_.itunes().requests_to(FakeStoreWorld::kItunesLookupPath);
  ASSERT_EQ(lookups.size(), 1u);
  EXPECT_EQ(lookups[0].query_param("id"), "444");
}

TEST_F(CompetitorDetail, AnEmptyDescriptionChangesOnlyAResolvedId) {
  test::ScopedEnv web{"KAVREL_HOST_APP_STORE_WEB"};
  stores_.itunes().on("GET", std::string(FakeStoreWorld::kItunesSearchPath),
                      Reply::json(itunes_reply(fit_tracker_hits(std::nullopt))));
  json::Json empty = itunes_app("fit tracker", 222);
  empty["description"] = "";
  empty["artistName"] = "New Developer";
  // This reply answers every lookup, so the fetch for 555 also receives a body with trackId 222.
  // The row must still keep 555, because its id was never resolved by a search.
  stores_.itunes().on("GET", std::string(FakeStoreWorld::kItunesLookupPath),
                      Reply::json(itunes_reply({empty})));
  const auto scan = new_scan();
  db::CompetitorApp named = stub("Fit Tracker", "Fit Tracker", "App Store");
  named.developer = "Old Developer";
  plant(scan, named);
  db::CompetitorApp numeric =
      stub("555", "Numeric", "App Store", "https://apps.apple.com/us/app/id555");
  numeric.developer = "Old Developer";
  plant(scan, numeric);

  EXPECT_EQ(fetch_detail(scan, "Fit Tracker", "Fit Tracker", kAppStore, "en"),
            (Answer{true, R"("")"}));
  EXPECT_EQ(fetch_detail(scan, "555", "Numeric", kAppStore, "en"), (Answer{true, R"("")"}));

  const auto stored = rows(scan);
  ASSERT_EQ(stored.size(), 2u);
  EXPECT_EQ(stored[0].app_id, "222");
  EXPECT_EQ(stored[0].store_url, "https://apps.apple.com/us/app/id222");
  EXPECT_EQ(stored[1].app_id, "555");
  EXPECT_EQ(stored[1].store_url, "https://apps.apple.com/us/app/id555");
  for (const auto& row : stored) {
    EXPECT_EQ(row.description, "");
    // The lookup did supply a new developer. With an empty description neither the metadata nor
    // the language is written, while the resolved id and address of the first row still are.
    EXPECT_EQ(row.developer, "Old Developer");
    EXPECT_EQ(row.language, "");
  }
}

TEST_F(CompetitorDetail, FailuresLeaveTheRowAlone) {
  struct Case {
    std::string name;
    std::string app_id;
    std::string store;
    std::function<void(FakeStoreWorld&)> script;
    std::string error;  // the answer's text, or its start when it ends in "*"
  } cases[] = {
      {"no title matches", "Fit Tracker", "App Store",
       [](FakeStoreWorld& s) {
         // Neither title equals "fit tracker" in lower case: one is longer, the other starts with
         // a space, which is not trimmed.
         s.itunes().on("GET", "/search",
                       Reply::json(itunes_reply(
                           {itunes_app("Fit Tracker Pro", 1), itunes_app(" Fit Tracker", 2)})));
       },
       "App 'Fit Tracker' not found in search results"},
      {"no hits", "Fit Tracker", "App Store",
       [](FakeStoreWorld& s) { s.itunes().on("GET", "/search", Reply::json(itunes_reply({}))); },
       "App 'Fit Tracker' not found in search results"},
      {"hit without id", "Fit Tracker", "App Store",
       [](FakeStoreWorld& s) {
         // The title matches, so the search counts as successful; only the id can't be read, which
         // gives a different error from "not found".
         s.itunes().on("GET", "/search",
                       Reply::json(itunes_reply({itunes_app("FIT TRACKER", std::nullopt)})));
       },
       "Could not resolve app ID"},
      {"App Store search fails", "Fit Tracker", "App Store",
       [](FakeStoreWorld& s) { s.itunes().on("GET", "/search", Reply::with_status(500, "down")); },
       "AS search failed: App Store search failed after 5 attempts: *"},
      {"Google Play search fails", "Fit Tracker", "Google Play",
       [](FakeStoreWorld& s) {
         s.google_play().on("GET", "/store/search", Reply::with_status(500, "down"));
       },
       "GP search failed: GP search HTTP error: *"},
      {"Google Play name not found", "Fit Tracker", "Google Play", [](FakeStoreWorld&) {},
       "App 'Fit Tracker' not found in search results"},
      {"Google Play detail fails", "com.fit.tracker", "Google Play",
       [](FakeStoreWorld& s) {
         s.google_play().on("GET", "/store/apps/details", Reply::with_status(404, "gone"));
       },
       "Failed to fetch GP detail: App not found: *"},
      {"App Store detail fails", "777", "App Store",
       [](FakeStoreWorld& s) { s.itunes().on("GET", "/lookup", Reply::with_status(503, "busy")); },
       "Failed to fetch AS detail: iTunes Lookup returned *"},
      {"resolved, then the detail fails", "Fit Tracker", "App Store",
       [](FakeStoreWorld& s) {
         // The search resolves to 222 before the lookup comes back empty. The row must still hold
         // "Fit Tracker" as its id, so a resolved id may not be stored until the detail has been
         // read.
         s.itunes().on("GET", "/search", Reply::json(itunes_reply(fit_tracker_hits(std::nullopt))));
         s.itunes().on("GET", "/lookup", Reply::json(itunes_reply({})));
       },
       "Failed to fetch AS detail: No app found for ID 222"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case gets its own store world, so a scripted failure can't carry over into the next
    // one. The redirect is declared after the world it points to and is therefore destroyed first.
    test::FakeStoreWorld stores;
    auto redirect = stores.redirect();
    c.script(stores);
    const auto scan = new_scan();
    plant(scan, stub(c.app_id, "Fit Tracker", c.store));

    const Answer answer = fetch_detail(scan, c.app_id, "Fit Tracker", c.store, "en");
    EXPECT_FALSE(answer.ok);
    if (c.error.ends_with('*')) {
      EXPECT_THAT(answer.text, ::testing::StartsWith(c.error.substr(0, c.error.size() - 1)));
    } else {
      EXPECT_EQ(answer.text, c.error);
    }
    // The comparison covers the row as a whole against a freshly built stub, not just the id and
    // description.
    EXPECT_THAT(rows(scan), ::testing::ElementsAre(stub(c.app_id, "Fit Tracker", c.store)));
  }
  // The App Store search's retries wait through the command's sleeper, not for real.
  EXPECT_FALSE(env_.sleeper().sleeps().empty());
}

TEST_F(CompetitorDetail, ARowThatIsNotThereChangesNothingAndStillAnswers) {
  const auto scan = new_scan();
  plant(scan, stub("338986109", "Annuaire", "App Store"));
  // Only one scan exists in this database, so the shifted id matches no row. The id is numeric and
  // the detail is read as usual; the update then finds nothing to change, which doesn't count as
  // an error.
  const Answer answer = fetch_detail(scan + 100, "338986109", "Annuaire", kAppStore, "en");
  EXPECT_TRUE(answer.ok) << answer.text;
  EXPECT_NE(answer.text, R"("")");
  EXPECT_THAT(rows(scan), ::testing::ElementsAre(stub("338986109", "Annuaire", "App Store")));
}

TEST_F(CompetitorDetail, ArgumentsAreAllRequired) {
  // The arguments are written by hand because fetch_detail fills in all five keys. An empty
  // language is accepted and read as "en", but a missing key is refused before any store is
  // contacted.
  const Answer answer = env_.call("cmd_fetch_competitor_detail",
                                  R"({"scanId":1,"appId":"1","name":"x","store":"App Store"})");
  EXPECT_EQ(answer, (Answer{false,
                            "invalid args `language` for command `cmd_fetch_competitor_detail`: "
                            "command cmd_fetch_competitor_detail missing required key language"}));
  EXPECT_EQ(store_requests(), 0u);
}

}  // namespace
}  // namespace kavrel::commands
