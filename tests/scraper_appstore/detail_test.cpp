// App Store app detail: the lookup, the customer-review feed, their failures, and the rules
// for reading ratings, texts and authors.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "scraper/app_store.h"
#include "store_env.h"
#include "support/fixtures.h"
#include "support/raw_http_server.h"

namespace kavrel::scraper {
namespace {

using namespace std::chrono_literals;
using json::Json;
using test::Reply;
using testing::feed;
using testing::feed_entry;
using testing::itunes_app;
using testing::itunes_reply;

// Asks fetch_app_store_detail and fetch_app_store_reviews for apps from a local server, and calls
// read_review_feed and parse_rating_label directly for the rules that need no network. A detail
// call sends the lookup first and the review feed second. A failed lookup ends the call with an
// error, while a failed feed just leaves the review list empty. Routes, recorded requests and
// captured logs build up within a test, so tests with several cases clear whatever would blur the
// next one.
constexpr const char* kFeedPath = "/rss/customerreviews/id=338986109/sortBy=mostRecent/json";

// Keeps the order of the reviews, so comparing the result with a list checks the sorting as well
// as the values.
std::vector<int> ratings(const std::vector<StoreReview>& reviews) {
  std::vector<int> out;
  for (const auto& r : reviews) out.push_back(r.rating);
  return out;
}

std::vector<std::string> texts(const std::vector<StoreReview>& reviews) {
  std::vector<std::string> out;
  for (const auto& r : reviews) out.push_back(r.text);
  return out;
}

class AppStoreDetail : public testing::StoreTest {
 protected:
  // The reply is the same whatever id the query asks for. clear_routes drops this route too, so a
  // loop that clears routes has to call this again before each fetch.
  void lookup_fixture() {
    server_.on("GET", "/lookup",
               Reply::file(test::real_fixture(
                               "itunes_search_lookup/2016_fastlane_lookup_id_338986109_fr.json")
                               .string(),
                           "text/javascript"));
  }
};

// The saved feed belongs to another app than the saved lookup. They can be paired because the feed
// is served under the asked id's path and its entries are not matched against the app.
TEST_F(AppStoreDetail, RealLookupAndFeed) {
  lookup_fixture();
  server_.on(
      "GET", kFeedPath,
      Reply::file(test::real_fixture(
                      "appstore_reviews_rss/2021_jcoynel_customerreviews_fr_id497799835_page1.json")
                      .string(),
                  "application/json"));
  auto detail = fetch_app_store_detail("338986109", "fr");
  ASSERT_TRUE(detail) << detail.error();
  EXPECT_EQ(detail->app_id, "338986109");
  EXPECT_EQ(detail->title, "118 712 annuaire - recherche inverse, pro, particulier");
  EXPECT_EQ(detail->store, "App Store");
  EXPECT_FALSE(detail->description.empty());
  EXPECT_EQ(detail->metadata.app_id, "338986109");
  EXPECT_EQ(detail->metadata.avg_rating, 3.5);
  EXPECT_EQ(detail->metadata.rating_count, 4118u);
  EXPECT_EQ(detail->metadata.developer, "Orange");
  EXPECT_EQ(detail->metadata.category, "Utilities");
  // A lookup record has no download figure, so this stays unset instead of becoming 0.
  EXPECT_EQ(detail->metadata.download_count, std::nullopt);
  EXPECT_EQ(detail->metadata.store_url,
            "https://itunes.apple.com/fr/app/118-712-annuaire-recherche/id338986109?mt=8&uo=4");

  // Has to stop the test on a mismatch, because front() and back() below are undefined on an empty
  // list.
  ASSERT_EQ(detail->reviews.size(), 50u);
  // Lowest rating first. Equal neighbours pass this check; their order is covered by
  // StableSortAndCap.
  EXPECT_TRUE(std::is_sorted(detail->reviews.begin(), detail->reviews.end(),
                             [](const auto& a, const auto& b) { return a.rating < b.rating; }));
  EXPECT_EQ(detail->reviews.front().rating, 1);
  EXPECT_EQ(detail->reviews.front().author, "Maxime3874");
  EXPECT_EQ(detail->reviews.back().rating, 5);

  auto lookups = server_.requests_to("/lookup");
  ASSERT_EQ(lookups.size(), 1u);
  EXPECT_EQ(lookups[0].query, "id=338986109&country=fr");
  auto feeds = server_.requests_to(kFeedPath);
  ASSERT_EQ(feeds.size(), 1u);
  // The feed takes both a language (l) and a country (cc), while the lookup takes the country
  // alone. For "fr" the two happen to be equal; "pt" gives l=pt and cc=br.
  EXPECT_EQ(feeds[0].query, "l=fr&cc=fr");
  EXPECT_FALSE(feeds[0].header("User-Agent").has_value());

  auto start = logs_.find("Fetching App Store detail via iTunes Lookup");
  ASSERT_TRUE(start);
  EXPECT_EQ(start->level, logging::Level::Info);
  // Text fields are captured with their quotes, so the expected value contains them. Numbers such
  // as review_count are captured bare.
  EXPECT_EQ(start->field("app_id"), "\"338986109\"");
  EXPECT_EQ(start->field("lang"), "\"fr\"");
  auto done = logs_.find("App Store detail fetched");
  ASSERT_TRUE(done);
  EXPECT_EQ(done->field("desc_len"), std::to_string(detail->description.size()));
  EXPECT_EQ(done->field("review_count"), "50");
  auto rss = logs_.find("Fetching App Store reviews via RSS");
  ASSERT_TRUE(rss);
  EXPECT_EQ(rss->level, logging::Level::Debug);
  EXPECT_EQ(logs_.find("App Store reviews fetched")->field("count"), "50");
}

TEST_F(AppStoreDetail, RealFeedsRead) {
  // first_ratings may be shorter than the feed and is then compared as a prefix of the sorted
  // ratings. first_author is null for feeds without reviews.
  struct Case {
    const char* file;
    std::size_t count;
    std::vector<int> first_ratings;
    const char* first_author;
  };
  const Case cases[] = {
      {"2021_jcoynel_customerreviews_cn_id497799835_page10.json", 50, {1, 1}, "lxzyzwoout"},
      {"2021_jcoynel_customerreviews_gb_id1510826067_page1.json", 4, {5, 5, 5, 5}, "immeallme"},
      {"2026_chrisp28103_customerreviews_us_id389801252_page1_reindented.json",
       4,
       {1, 1, 1, 5},
       "melohhg"},
      {"2021_jcoynel_customerreviews_gb_id1510826067_page2_last.json", 0, {}, nullptr},
      {"2021_jcoynel_customerreviews_gb_unknown_app_no_entries.json", 0, {}, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    auto parsed = json::parse(
        test::read_file(test::real_fixture(std::string("appstore_reviews_rss/") + c.file)));
    ASSERT_TRUE(parsed) << parsed.error();
    auto reviews = read_review_feed(*parsed);
    ASSERT_EQ(reviews.size(), c.count);
    auto got = ratings(reviews);
    // Cuts the ratings to the length of the expected prefix: 50 ratings against {1, 1} leave two.
    // The min keeps resize from growing a shorter list, which would pad it with zeros.
    got.resize(std::min(got.size(), c.first_ratings.size()));
    EXPECT_EQ(got, c.first_ratings);
    // Skips front() for the two feeds that yield no reviews.
    if (c.first_author) {
      EXPECT_EQ(reviews.front().author, c.first_author);
    }
  }
}

TEST_F(AppStoreDetail, LookupFailuresSayWhat) {
  struct Case {
    const char* name;
    Reply reply;
    const char* error;
  };
  const std::string error_body = test::read_file(
      test::real_fixture("itunes_search_lookup/2016_fastlane_lookup_error_invalid_id.json"));
  std::vector<Case> cases;
  cases.push_back({"no results", Reply::json(itunes_reply({})), "No app found for ID 338986109"});
  // The body alone would read as "no results", so this case shows that the status is judged before
  // the body is parsed.
  cases.push_back(
      {"status 404", Reply::json("{\"results\":[]}", 404), "iTunes Lookup returned 404 Not Found"});
  cases.push_back({"status 503", Reply::html("<html>busy</html>", 503),
                   "iTunes Lookup returned 503 Service Unavailable"});
  // A missing field is noticed when the object closes, so the position is that of the closing
  // brace and not of any member.
  cases.push_back(
      {"Apple's error body", Reply::json(error_body),
       "Failed to parse iTunes Lookup response: missing field `results` at line 4 column 1"});
  cases.push_back({"HTML page", Reply::html("<!DOCTYPE html>\n<html><body>Error</body></html>"),
                   "Failed to parse iTunes Lookup response: expected value at line 1 column 1"});
  // The column is that of the number's last character. The text up to the colon after trackId
  // takes 39 columns, so -5 ends at 41, and 338986109.5 in the next case, 11 characters long, ends
  // at 50.
  cases.push_back({"negative trackId",
                   Reply::json(R"({"results":[{"trackName":"A","trackId":-5}]})"),
                   "Failed to parse iTunes Lookup response: invalid value: integer `-5`, expected "
                   "u64 at line 1 column 41"});
  cases.push_back({"fractional trackId",
                   Reply::json(R"({"results":[{"trackName":"A","trackId":338986109.5}]})"),
                   "Failed to parse iTunes Lookup response: invalid type: floating point "
                   "`338986109.5`, expected u64 at "
                   "line 1 column 50"});
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    server_.clear_routes();
    // Without this the count below would include the requests of earlier cases.
    server_.clear_requests();
    server_.on("GET", "/lookup", c.reply);
    auto detail = fetch_app_store_detail("338986109", "en");
    ASSERT_FALSE(detail);
    EXPECT_EQ(detail.error(), c.error);
    EXPECT_EQ(server_.request_count(), 1u)
        << "one attempt, and no feed request after a failed lookup";
  }
}

TEST_F(AppStoreDetail, LookupTransportFailure) {
  point("KAVREL_HOST_ITUNES", testing::closed_base_url());
  auto detail = fetch_app_store_detail("1", "en");
  ASSERT_FALSE(detail);
  EXPECT_TRUE(detail.error().starts_with("iTunes Lookup request failed: ")) << detail.error();
  // The cause after the prefix is left open; the check is that some cause follows it.
  EXPECT_GT(detail.error().size(), std::string("iTunes Lookup request failed: ").size());
}

// The second entry carries the asked id and is still ignored: title and store URL come from the
// first entry, id 999, while both app_id fields repeat the id passed in. A caller therefore gets
// back the id it asked for even when the store answers with another.
TEST_F(AppStoreDetail, FirstEntryOnlyAndTheAskedIdWins) {
  server_.on("GET", "/lookup",
             Reply::json(itunes_reply(
                 {itunes_app("First", 999), itunes_app("Second", 338986109, "second")})));
  server_.on("GET", kFeedPath, Reply::json(feed(Json::array())));
  auto detail = fetch_app_store_detail("338986109", "en");
  ASSERT_TRUE(detail) << detail.error();
  EXPECT_EQ(detail->title, "First");
  EXPECT_EQ(detail->app_id, "338986109");
  EXPECT_EQ(detail->metadata.app_id, "338986109");
  EXPECT_EQ(detail->metadata.store_url, "https://apps.example/app/id999");
  EXPECT_EQ(detail->description, "");
  EXPECT_EQ(logs_.find("App Store detail fetched")->field("desc_len"), "0");
  EXPECT_EQ(logs_.find("App Store detail fetched")->field("title"), "\"First\"");

  server_.clear_routes();
  // Here the record brings no id of its own. itunes_app_metadata has nothing to fill in for such a
  // record, so the id in the metadata has to come from the argument of the fetch.
  server_.on("GET", "/lookup", Reply::json(itunes_reply({itunes_app("No id")})));
  server_.on("GET", kFeedPath, Reply::json(feed(Json::array())));
  detail = fetch_app_store_detail("338986109", "en");
  ASSERT_TRUE(detail) << detail.error();
  EXPECT_EQ(detail->metadata.app_id, "338986109");
}

// Covers three kinds of trouble: a refused request, a body that is not JSON, and valid JSON of the
// wrong shape. The detail looks the same for all of them, so the second half calls
// fetch_app_store_reviews directly, where they differ.
TEST_F(AppStoreDetail, FeedProblemsLeaveTheDetailWithoutReviews) {
  struct Case {
    const char* name;
    Reply reply;
  };
  std::vector<Case> cases;
  cases.push_back({"feed 404", Reply::json("{}", 404)});
  cases.push_back({"feed 500", Reply::text("err", 500)});
  cases.push_back(
      {"plain-text page-depth error",
       Reply::file(
           test::real_fixture(
               "appstore_reviews_rss/2021_jcoynel_customerreviews_us_page11_plaintext_error.txt")
               .string(),
           "text/plain")});
  // A lone object is not unwrapped into a list of one, so even this complete review is dropped.
  cases.push_back({"entry is a single object", Reply::json(feed(feed_entry("5", "Great")))});
  cases.push_back({"feed is a list", Reply::json("[1,2,3]")});
  cases.push_back({"HTML page", Reply::html("<html><body>oops</body></html>")});
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    server_.clear_routes();
    lookup_fixture();
    server_.on("GET", kFeedPath, c.reply);
    auto detail = fetch_app_store_detail("338986109", "fr");
    ASSERT_TRUE(detail) << detail.error();
    EXPECT_TRUE(detail->reviews.empty());
    EXPECT_EQ(detail->title, "118 712 annuaire - recherche inverse, pro, particulier");
  }

  // The same feeds seen from the review reader itself.
  server_.clear_routes();
  // Cases in the loop with a readable feed have already logged "App Store reviews fetched", and
  // the check below would find those lines.
  logs_.clear();
  server_.on("GET", kFeedPath, Reply::json("{}", 404));
  auto reviews = fetch_app_store_reviews("338986109", "fr");
  // A non-success status counts as success with no reviews, so a caller can't tell it from an app
  // that nobody has reviewed.
  ASSERT_TRUE(reviews) << reviews.error();
  EXPECT_TRUE(reviews->empty());
  EXPECT_FALSE(logs_.find("App Store reviews fetched"))
      << "nothing is logged for a non-success status";

  server_.clear_routes();
  server_.on("GET", kFeedPath, Reply::text("CustomerReviews RSS page depth is limited to 10"));
  reviews = fetch_app_store_reviews("338986109", "fr");
  // With a success status, a body that is not JSON is an error here. fetch_app_store_detail
  // swallows that same error and returns an empty list.
  ASSERT_FALSE(reviews);
  EXPECT_EQ(reviews.error(), "Failed to parse reviews JSON: expected value at line 1 column 1");
}

TEST_F(AppStoreDetail, FeedTransportFailureOnlyEmptiesTheReviews) {
  // The lookup answers but the feed's connection closes without a reply: the detail still
  // comes back. (A closed connection, not a time limit, so that the lookup is never under a
  // limit that a busy machine could run out.)
  const std::string lookup = test::read_file(
      test::real_fixture("itunes_search_lookup/2016_fastlane_lookup_id_338986109_fr.json"));
  // The answers are used up in order, one per connection. "Connection: close" makes the client
  // open a second connection for the feed, which then meets the empty answer.
  test::RawHttpServer raw(std::vector<test::RawAnswer>{
      {"HTTP/1.1 200 OK\r\nContent-Type: text/javascript\r\nContent-Length: " +
           std::to_string(lookup.size()) + "\r\nConnection: close\r\n\r\n" + lookup,
       true},
      {"", true},
  });
  point("KAVREL_HOST_ITUNES", raw.base_url());
  auto detail = fetch_app_store_detail("338986109", "fr");
  ASSERT_TRUE(detail) << detail.error();
  EXPECT_FALSE(detail->title.empty());
  EXPECT_TRUE(detail->reviews.empty());
  // One connection for the lookup and one for the feed, so the feed was really tried and was not
  // tried again.
  EXPECT_EQ(raw.connections(), 2);

  point("KAVREL_HOST_ITUNES", testing::closed_base_url());
  auto reviews = fetch_app_store_reviews("338986109", "fr");
  ASSERT_FALSE(reviews);
  EXPECT_TRUE(reviews.error().starts_with("App Store reviews request failed: ")) << reviews.error();
}

TEST_F(AppStoreDetail, IdWithSpaceIsEncodedInBothRequests) {
  server_.on("GET", "/lookup", Reply::json(itunes_reply({itunes_app("A", 1)})));
  // A prefix route, because the path contains the encoded id and this test asks for two different
  // ids.
  server_.on_prefix("GET", "/rss/", Reply::json(feed(Json::array({feed_entry("3", "ok")}))));
  auto detail = fetch_app_store_detail("12 34", "pt");
  ASSERT_TRUE(detail) << detail.error();
  EXPECT_EQ(detail->app_id, "12 34");
  // A space becomes %20 and not a plus sign, which in a path would stand for itself.
  EXPECT_EQ(server_.requests_to("/lookup").at(0).query, "id=12%2034&country=br");
  auto reqs = server_.requests();
  ASSERT_EQ(reqs.size(), 2u);
  EXPECT_EQ(reqs[1].path, "/rss/customerreviews/id=12%2034/sortBy=mostRecent/json");
  EXPECT_EQ(reqs[1].query, "l=pt&cc=br");
  EXPECT_EQ(detail->reviews.size(), 1u);

  // Characters that would change the path or the query stay inside the id.
  server_.clear_requests();
  detail = fetch_app_store_detail("1/../../x?y#z", "en");
  ASSERT_TRUE(detail) << detail.error();
  reqs = server_.requests();
  ASSERT_EQ(reqs.size(), 2u);
  // Slashes, the question mark and the hash are escaped while dots are left alone. With its
  // slashes escaped, ".." is no longer a path segment of its own and can't climb out of the id.
  EXPECT_EQ(reqs[1].path, "/rss/customerreviews/id=1%2F..%2F..%2Fx%3Fy%23z/sortBy=mostRecent/json");
  EXPECT_EQ(reqs[1].query, "l=en&cc=us");
}

// A label is an optional single plus followed by ASCII digits, with a value that fits in 8 bits.
// Anything else gives no rating; nothing is trimmed, rounded or clamped.
TEST(RatingLabel, Table) {
  struct Case {
    const char* label;
    std::optional<std::uint8_t> rating;
  };
  // The value sets the limit, not the length: "0000255" is read as 255 but "256" is refused. "0"
  // is a valid label here even though the feed reader drops such entries, and "-0" is refused for
  // its sign. The 20-digit label shows that overflow gives no rating instead of wrapping round.
  const Case cases[] = {
      {"5", 5},
      {"1", 1},
      {"+4", 4},
      {"04", 4},
      {"7", 7},
      {"255", 255},
      {"0000255", 255},
      {"0", 0},
      {"256", std::nullopt},
      {"300", std::nullopt},
      {"4.0", std::nullopt},
      {"-1", std::nullopt},
      {"-0", std::nullopt},
      {"", std::nullopt},
      {"+", std::nullopt},
      {"++4", std::nullopt},
      {" 4", std::nullopt},
      {"4 ", std::nullopt},
      {"four", std::nullopt},
      {"٤", std::nullopt},
      {"99999999999999999999", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(parse_rating_label(c.label), c.rating);
  }
}

// An entry needs a string rating label that reads as 1 or more and a non-empty string text;
// otherwise it is skipped without an error. A missing or malformed author costs only the author.
// Of the 18 entries, 6 survive.
TEST(ReviewFeed, EntryRules) {
  const Json entries = Json::array({
      feed_entry("+4", "plus four", "a"),
      feed_entry("04", "zero four", "b"),
      feed_entry("4.0", "skipped: real", "c"),
      feed_entry("-1", "skipped: negative", "d"),
      feed_entry("0", "skipped: zero", "e"),
      feed_entry("", "skipped: empty label", "f"),
      feed_entry(nullptr, "skipped: no rating", "g"),
      feed_entry("300", "skipped: over 255", "h"),
      feed_entry("7", "seven", "i"),
      feed_entry(4, "skipped: rating not a string", "j"),
      feed_entry("3", "", "k"),
      feed_entry("3", nullptr, "l"),
      feed_entry("3", 42, "m"),
      feed_entry("2", "no author", nullptr),
      feed_entry("2", "author not a string", Json::array({"x"})),
      Json("a bare string entry"),
      Json::array({1, 2}),
      feed_entry("1", "  spaces are text  ", "n"),
  });
  const auto reviews = read_review_feed(json::Json::parse(feed(entries)));
  ASSERT_EQ(reviews.size(), 6u);
  // Sorted by rating, with ties in feed order: "no author" stays ahead of "author not a string",
  // and "plus four" ahead of "zero four".
  EXPECT_EQ(texts(reviews),
            (std::vector<std::string>{"  spaces are text  ", "no author", "author not a string",
                                      "plus four", "zero four", "seven"}));
  // The 7 is kept, so ratings above five stars are neither dropped nor lowered.
  EXPECT_EQ(ratings(reviews), (std::vector<int>{1, 2, 2, 4, 4, 7}));
  EXPECT_EQ(reviews[0].author, "n");
  EXPECT_EQ(reviews[1].author, std::nullopt);
  EXPECT_EQ(reviews[2].author, std::nullopt);
  EXPECT_EQ(reviews[3].author, "a");
}

TEST(ReviewFeed, StableSortAndCap) {
  // "b" and "d" both have rating 1 and must keep their feed order; an unstable sort could swap
  // them.
  const Json four = Json::array(
      {feed_entry("5", "a"), feed_entry("1", "b"), feed_entry("3", "c"), feed_entry("1", "d")});
  auto reviews = read_review_feed(json::Json::parse(feed(four)));
  EXPECT_EQ(ratings(reviews), (std::vector<int>{1, 1, 3, 5}));
  EXPECT_EQ(texts(reviews), (std::vector<std::string>{"b", "d", "c", "a"}));

  Json eighty = Json::array();
  // Ratings repeat 5, 4, 3, 2, 1, so r0 has 5 and r4 has 1. The cap takes r0 to r49 in feed order
  // and sorting comes after it: r4 is the first with rating 1 and r45 the last with rating 5.
  // Sorting before the cap would fill the list with the lowest ratings from all 80 and let in
  // entries such as r79.
  for (int i = 0; i < 80; ++i)
    eighty.push_back(feed_entry(std::to_string(5 - i % 5), "r" + std::to_string(i)));
  reviews = read_review_feed(json::Json::parse(feed(eighty)));
  ASSERT_EQ(reviews.size(), 50u);
  for (const auto& r : reviews) EXPECT_LT(std::stoi(r.text.substr(1)), 50) << r.text;
  EXPECT_EQ(reviews.front().text, "r4");
  EXPECT_EQ(reviews.back().text, "r45");

  // Unreadable entries don't count toward the 50.
  Json mixed = Json::array();
  // Every second entry is skipped, so reaching 50 reviews takes the first 100 entries. If skipped
  // entries counted, the list would end after 25. All kept ratings are equal, so the last review
  // is also the last one read.
  for (int i = 0; i < 60; ++i) {
    mixed.push_back(feed_entry("0", "skip"));
    mixed.push_back(feed_entry("2", "keep" + std::to_string(i)));
  }
  reviews = read_review_feed(json::Json::parse(feed(mixed)));
  ASSERT_EQ(reviews.size(), 50u);
  EXPECT_EQ(reviews.back().text, "keep49");
}

// A wrong type at any level, from the top value down to the entry list, means no reviews and not a
// failure. The last body holds a complete review, but as an object where a list is needed.
TEST(ReviewFeed, ShapesWithoutEntries) {
  const char* bodies[] = {
      "{}",
      "[]",
      "null",
      "5",
      R"({"feed":null})",
      R"({"feed":[]})",
      R"({"feed":{"entry":null}})",
      R"({"feed":{"entry":"x"}})",
      R"({"feed":{"entry":{"im:rating":{"label":"5"},"content":{"label":"one"}}}})",
  };
  for (const char* body : bodies) {
    SCOPED_TRACE(body);
    EXPECT_TRUE(read_review_feed(json::Json::parse(body)).empty());
  }
}

TEST_F(AppStoreDetail, FeedWithASingleEntryObjectThroughTheServer) {
  server_.on("GET", "/rss/customerreviews/id=5/sortBy=mostRecent/json",
             Reply::json(feed(feed_entry("5", "the only review"))));
  auto reviews = fetch_app_store_reviews("5", "en");
  ASSERT_TRUE(reviews) << reviews.error();
  EXPECT_TRUE(reviews->empty());
  // The status was a success and the body parsed, so the log line is written even with nothing to
  // count. A refused feed logs no such line.
  EXPECT_EQ(logs_.find("App Store reviews fetched")->field("count"), "0");
}

}  // namespace
}  // namespace kavrel::scraper
