// Strict reading of iTunes Search API replies: the real saved replies, and every way a reply
// can be malformed.
#include <gtest/gtest.h>

#include <string>

#include "scraper/app_store.h"
#include "support/support.h"

namespace kavrel::scraper {
namespace {

// Feeds saved replies and short handwritten JSON to decode_itunes_response, and turns decoded
// records into store figures with itunes_app_metadata, all without a server. Decoding is all or
// nothing: it gives the list of records, or one error text that ends with the line and column
// where reading stopped. Unknown members are passed over and optional fields may be null or
// absent, but a wrong type, a repeated field or a missing required one refuses the whole reply.
TEST(ITunesReply, RealRepliesDecode) {
  struct Case {
    const char* file;
    std::size_t count;
    const char* first_name;
    std::uint64_t first_id;
    const char* first_developer;
    const char* first_genre;
  };
  const Case cases[] = {
      {"2016_fastlane_lookup_bundleId_com.facebook.Facebook.json", 1, "Facebook", 284882215,
       "Facebook, Inc.", "Social Networking"},
      {"2016_fastlane_lookup_id_338986109_fr.json", 1,
       "118 712 annuaire - recherche inverse, pro, particulier", 338986109, "Orange", "Utilities"},
      {"2019_mas_lookup_slack.json", 1, "Slack", 803453959, "Slack Technologies, Inc.", "Business"},
      {"2019_mas_search_macSoftware_things.json", 12, "Things 3", 904280696,
       "Cultured Code GmbH & Co. KG", "Productivity"},
      {"2020_mas_search_macSoftware_bbedit.json", 1, "BBEdit", 404009241,
       "Bare Bones Software, Inc.", "Developer Tools"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    const std::string body =
        test::read_file(test::real_fixture(std::string("itunes_search_lookup/") + c.file));
    auto reply = decode_itunes_response(body);
    ASSERT_TRUE(reply) << reply.error();
    ASSERT_EQ(reply->results.size(), c.count);
    const ITunesApp& first = reply->results.front();
    EXPECT_EQ(first.track_name, c.first_name);
    EXPECT_EQ(first.track_id, c.first_id);
    EXPECT_EQ(first.artist_name, c.first_developer);
    EXPECT_EQ(first.primary_genre_name, c.first_genre);
    EXPECT_TRUE(first.track_view_url.has_value());
    EXPECT_TRUE(first.average_user_rating.has_value());
    EXPECT_TRUE(first.user_rating_count.has_value());
    EXPECT_TRUE(first.description.has_value() && !first.description->empty());
  }
}

// An empty list is a successful decode. Turning it into "No app found" is left to the lookup that
// calls the decoder.
TEST(ITunesReply, RealEmptyAndErrorReplies) {
  auto empty = decode_itunes_response(test::read_file(
      test::real_fixture("itunes_search_lookup/2016_fastlane_lookup_empty_results.json")));
  ASSERT_TRUE(empty) << empty.error();
  EXPECT_TRUE(empty->results.empty());

  // Apple's error body has no "results" at all.
  auto error = decode_itunes_response(test::read_file(
      test::real_fixture("itunes_search_lookup/2016_fastlane_lookup_error_invalid_id.json")));
  ASSERT_FALSE(error);
  EXPECT_EQ(error.error(), "missing field `results` at line 4 column 1");
}

TEST(ITunesReply, FiguresOfOneEntry) {
  auto reply = decode_itunes_response(test::read_file(test::real_fixture(
      "itunes_search_lookup/2016_fastlane_lookup_bundleId_com.facebook.Facebook.json")));
  ASSERT_TRUE(reply) << reply.error();
  // The numeric trackId becomes text here: 284882215 turns into "284882215".
  const AppMetadata m = itunes_app_metadata(reply->results.front());
  EXPECT_EQ(m.avg_rating, 3.5);
  EXPECT_EQ(m.rating_count, 2840784u);
  EXPECT_EQ(m.download_count, std::nullopt);
  EXPECT_EQ(m.developer, "Facebook, Inc.");
  EXPECT_EQ(m.category, "Social Networking");
  EXPECT_EQ(m.app_id, "284882215");
  EXPECT_EQ(m.store_url, "https://itunes.apple.com/us/app/facebook/id284882215?mt=8&uo=4");

  // The name is not part of the metadata, so a record with nothing but a name gives the same
  // result as a default AppMetadata.
  ITunesApp bare;
  bare.track_name = "No id";
  EXPECT_EQ(itunes_app_metadata(bare), AppMetadata{});
}

// A record or the whole reply may also come as an array, with each value assigned by its position.
// In that form every position must be present, so unset optional fields are written as null.
TEST(ITunesReply, AcceptedForms) {
  struct Case {
    const char* name;
    const char* body;
    std::size_t count;
  };
  // In the one-element form the outer array stands for the reply object and the inner one for its
  // results, so [[{...}]] holds one record. The largest id is 2^64 - 1, the top of the unsigned
  // 64-bit range.
  const Case cases[] = {
      {"blank lines before and after", "\n\n\n{\"results\":[]}\n\n", 0},
      {"unknown members of any type",
       R"({"resultCount":1,"x":{"y":[1,2]},"results":[{"trackName":"A","kind":null,"features":[]}]})",
       1},
      {"nulls for optional fields",
       R"({"results":[{"trackName":"A","trackId":null,"averageUserRating":null,"description":null}]})",
       1},
      {"integer rating", R"({"results":[{"trackName":"A","averageUserRating":4}]})", 1},
      {"response as a one-element array", R"([[{"trackName":"A"}]])", 1},
      {"entry as an eight-element array", R"({"results":[["A",7,"u",4.5,10,"dev","Games","d"]]})",
       1},
      {"entry array with nulls", R"({"results":[["A",null,null,null,null,null,null,null]]})", 1},
      {"largest id", R"({"results":[{"trackName":"A","trackId":18446744073709551615}]})", 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto reply = decode_itunes_response(c.body);
    ASSERT_TRUE(reply) << reply.error();
    EXPECT_EQ(reply->results.size(), c.count);
  }

  // The loop checks just the number of records; this decodes the array form again to check which
  // value lands in which field.
  auto arr = decode_itunes_response(R"({"results":[["A",7,"u",4.5,10,"dev","Games","d"]]})");
  ASSERT_TRUE(arr);
  // Filled in declaration order, so moving a member of ITunesApp would change what these positions
  // mean.
  const ITunesApp expected{"A", 7, "u", 4.5, 10, "dev", "Games", "d"};
  EXPECT_EQ(arr->results.front(), expected);
}

// Messages are compared whole, position included, so a change in wording or in the way columns are
// counted shows up here. The lookup passes the same texts on behind its own prefix.
TEST(ITunesReply, RejectedFormsSayWhy) {
  struct Case {
    const char* name;
    const char* body;
    const char* error;
  };
  // Columns count from 1 and point at the last character read. A bad number is reported at its
  // last digit: -3 ends at column 41. A missing trackName is reported at the record's closing
  // brace, column 25, and a repeated one at the end of the second key, column 40, before its value
  // is read. An id of 2^64 no longer fits an integer and is read as floating point, hence the
  // 1.8446744073709552e19 in its message. An empty body gives column 0.
  const Case cases[] = {
      {"negative trackId", R"({"results":[{"trackName":"A","trackId":-3}]})",
       "invalid value: integer `-3`, expected u64 at line 1 column 41"},
      {"fractional trackId", R"({"results":[{"trackName":"A","trackId":1.5}]})",
       "invalid type: floating point `1.5`, expected u64 at line 1 column 42"},
      {"negative rating count", R"({"results":[{"trackName":"A","userRatingCount":-1}]})",
       "invalid value: integer `-1`, expected u64 at line 1 column 49"},
      {"id beyond 64 bits", R"({"results":[{"trackName":"A","trackId":18446744073709551616}]})",
       "invalid type: floating point `1.8446744073709552e19`, expected u64 at line 1 column 59"},
      {"entry without trackName", R"({"results":[{"trackId":1}]})",
       "missing field `trackName` at line 1 column 25"},
      {"no results", R"({"resultCount":0})", "missing field `results` at line 1 column 17"},
      {"trackName twice", R"({"results":[{"trackName":"A","trackName":"B"}]})",
       "duplicate field `trackName` at line 1 column 40"},
      {"results twice", R"({"results":[],"results":[]})",
       "duplicate field `results` at line 1 column 23"},
      {"trackName not a string", R"({"results":[{"trackName":5}]})",
       "invalid type: integer `5`, expected a string at line 1 column 26"},
      {"rating as text", R"({"results":[{"trackName":"A","averageUserRating":"4.5"}]})",
       "invalid type: string \"4.5\", expected f64 at line 1 column 54"},
      {"results not a list", R"({"results":"none"})",
       "invalid type: string \"none\", expected a sequence at line 1 column 17"},
      {"reply not an object", R"("results")",
       "invalid type: string \"results\", expected struct ITunesResponse at line 1 column 9"},
      {"short response array", "[]",
       "invalid length 0, expected struct ITunesResponse with 1 element at line 1 column 2"},
      {"short entry array", R"({"results":[["A",1]]})",
       "invalid length 2, expected struct ITunesApp with 8 elements at line 1 column 19"},
      {"long entry array", R"({"results":[["A",1,null,null,null,null,null,null,9]]})",
       "invalid length 9, expected fewer elements in array at line 1 column 51"},
      {"one bad entry among good ones",
       R"({"results":[{"trackName":"A"},{"trackName":"B","trackId":-1}]})",
       "invalid value: integer `-1`, expected u64 at line 1 column 59"},
      {"trailing garbage", "{\"results\":[]} x", "trailing characters at line 1 column 16"},
      {"two values", "{\"results\":[]}{\"results\":[]}", "trailing characters at line 1 column 15"},
      {"empty body", "", "EOF while parsing a value at line 1 column 0"},
      {"HTML error page",
       "<!DOCTYPE html><html><body><h1>503 Service Unavailable</h1></body></html>",
       "expected value at line 1 column 1"},
      {"cut off", R"({"results":[{"trackName":"A")",
       "EOF while parsing an object at line 1 column 28"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto reply = decode_itunes_response(c.body);
    // Holds for "one bad entry among good ones" too: the valid record before the bad one is not
    // returned.
    ASSERT_FALSE(reply);
    EXPECT_EQ(reply.error(), c.error);
  }
}

}  // namespace
}  // namespace kavrel::scraper
