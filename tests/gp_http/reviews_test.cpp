/*
 * Tests both halves of the review exchange: the form body that asks for a page of reviews, and the
 * parser for the reply. Bodies are taken apart again, by percent decoding and two rounds of JSON
 * parsing, and compared with the call they should carry. Replies come from saved files or from
 * small builders that wrap a payload the way the store does, as JSON text inside JSON. The halves
 * meet in the page token, which is read from a reply and must survive unchanged in the next
 * request.
 */
#include "gp_http/reviews.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "support/fixtures.h"

namespace kavrel::gp_http {
namespace {

using nlohmann::json;

// As a form reader decodes a field value: "%XX" is a byte, "+" is a space.
std::string percent_decode(std::string_view s) {
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    // Two characters must follow the percent sign. With "%5B" i + 2 is 2 and the size is 3, so it
    // is decoded; a cut "%5" at the end is kept as it stands.
    if (s[i] == '%' && i + 2 < s.size()) {
      // Base 16, so "5B" gives 91, the character [. Text that does not start as a hex number makes
      // stoi throw, which fails the test.
      out.push_back(static_cast<char>(std::stoi(std::string(s.substr(i + 1, 2)), nullptr, 16)));
      // Skips the two digits; the loop itself steps over the percent sign.
      i += 2;
    } else {
      out.push_back(s[i] == '+' ? ' ' : s[i]);
    }
  }
  return out;
}

// The remote call a body asks for, decoded the way the store reads it: the body's only form
// field, its JSON envelope, and the JSON text of the call inside it (null when any step
// fails, with a test failure).
json decode_call(const std::string& body) {
  EXPECT_TRUE(body.starts_with("f.req=")) << body;
  // A bare & would begin a second form field, so its absence shows that the whole body is one
  // value.
  EXPECT_EQ(body.find('&'), std::string::npos) << body;
  // Told not to throw, the parser returns a discarded value on bad JSON. That is not an array, so
  // the shape check below catches it. The 6 is the length of "f.req=".
  const json outer = json::parse(percent_decode(body.substr(6)), nullptr, false);
  // The expected shape is [[[name, call text, null, "generic"]]]. Each size is tested before the
  // index that relies on it, since indexing a const array out of range is undefined in this
  // library.
  if (!outer.is_array() || outer.size() != 1 || !outer[0].is_array() || outer[0].size() != 1 ||
      !outer[0][0].is_array() || outer[0][0].size() != 4 || !outer[0][0][1].is_string()) {
    // ADD_FAILURE works in a function that returns a value, where the ASSERT macros do not
    // compile.
    ADD_FAILURE() << "not one remote call: " << body;
    return nullptr;
  }
  EXPECT_EQ(outer[0][0][0], "oCPfdb");
  EXPECT_EQ(outer[0][0][2], nullptr);
  EXPECT_EQ(outer[0][0][3], "generic");
  // The call is a string holding JSON, so it needs a second parse after the envelope's.
  const json call = json::parse(outer[0][0][1].get<std::string>(), nullptr, false);
  EXPECT_FALSE(call.is_discarded()) << outer[0][0][1];
  return call.is_discarded() ? json(nullptr) : call;
}

// The call as the reader builds it, for comparing with a decoded one.
json expected_call(int sort, int count, const std::optional<std::string>& token,
                   const std::string& app_id) {
  // Without a token the fourth place is null, not an empty string. The nine nulls and the fixed 2
  // and 7 belong to the call whatever the arguments are.
  return json::array({nullptr,
                      json::array({2, sort, json::array({count}), token ? json(*token) : json(),
                                   json::array({nullptr, nullptr, nullptr, nullptr, nullptr,
                                                nullptr, nullptr, nullptr, nullptr})}),
                      json::array({app_id, 7})});
}

TEST(ReviewsBody, FillsTheTemplate) {
  // Pins the exact bytes. Quotes of the inner call show up as %5C%22, a backslash and a quote,
  // because that JSON is itself a string in the outer JSON. The second body shows that letters,
  // digits, "-", "_" and "." are not encoded.
  EXPECT_EQ(build_reviews_request_body("com.example", 3, 40, std::nullopt),
            "f.req=%5B%5B%5B%22oCPfdb%22%2C%22%5Bnull%2C%5B2%2C3%2C%5B40%5D%2Cnull%2C%5Bnull%"
            "2Cnull%2Cnull%2Cnull"
            "%2Cnull%2Cnull%2Cnull%2Cnull%2Cnull%5D%5D%2C%5B%5C%22com.example%5C%22%2C7%5D%5D%22%"
            "2Cnull%2C%22"
            "generic%22%5D%5D%5D");
  EXPECT_EQ(build_reviews_request_body("com.example", 2, 40, std::string("CtgB-x_Y")),
            "f.req=%5B%5B%5B%22oCPfdb%22%2C%22%5Bnull%2C%5B2%2C2%2C%5B40%5D%2C%5C%22CtgB-x_Y%5C%22"
            "%2C%5Bnull%2Cnull%2Cnull%2Cnull%2Cnull%2Cnull%2Cnull%2Cnull%2Cnull%5D%5D%2C%5B%5C%22"
            "com.example%5C%22%2C7%5D%5D%22%2Cnull%2C%22generic%22%5D%5D%5D");
}

TEST(ReviewsBody, TokenAndAppIdCannotChangeTheRequest) {
  // Each goes into the call's JSON as one string, whatever it holds; the body stays one form
  // field with nothing a form reader would turn into something else.
  const std::string strange[] = {
      "t+k/n",  "a\"b",   "back\\slash", "\\\"]]],[\"x", "x&f.req=evil",
      "100%25", "sp ace", "line\nbreak", "caf\xC3\xA9",  "",
  };
  // The same text serves as app id and as token, so both places are tested at once. "100%25" shows
  // why the percent sign itself has to be encoded: left as it is, it would come back as "100%". An
  // empty token stays an empty string and does not turn into null.
  for (const std::string& text : strange) {
    const std::string body = build_reviews_request_body(text, 1, 40, text);
    EXPECT_EQ(body.find_first_of("\"\\+& \n"), std::string::npos) << body;
    EXPECT_EQ(decode_call(body), expected_call(1, 40, text, text)) << text;
  }
}

TEST(ReviewsBody, DecodesToTheRemoteCall) {
  const std::string body = build_reviews_request_body("com.example", 2, 40, std::string("TOKEN"));
  ASSERT_TRUE(body.starts_with("f.req="));
  const json outer = json::parse(percent_decode(body.substr(6)));
  ASSERT_EQ(outer.size(), 1u);
  const json& call = outer[0][0];
  EXPECT_EQ(call[0], "oCPfdb");
  EXPECT_EQ(call[2], nullptr);
  EXPECT_EQ(call[3], "generic");
  const json inner = json::parse(call[1].get<std::string>());
  // Compared with a literal and not with expected_call, so a mistake in that helper cannot hide
  // one in the body.
  EXPECT_EQ(
      inner,
      json::parse(
          R"([null,[2,2,[40],"TOKEN",[null,null,null,null,null,null,null,null,null]],["com.example",7]])"));
  const json no_token = json::parse(json::parse(percent_decode(
      build_reviews_request_body("x", 3, 0, std::nullopt).substr(6)))[0][0][1]
                                        .get<std::string>());
  // A count of 0 is sent as [0], neither left out nor replaced by a default.
  EXPECT_EQ(no_token[1][2], json::array({0}));
  EXPECT_EQ(no_token[1][3], nullptr);
}

// Builds the three lines the parser asks for: the guard prefix, a blank line and the JSON. dump()
// without an indent stays on one line, because newlines inside strings are escaped.
std::string envelope(const json& e) { return ")]}'\n\n" + json::array({e}).dump() + "\n"; }
// Puts the payload text at [0][2], the first place the parser looks for it.
std::string reply_with_inner(const std::string& inner) {
  return envelope(json::array({"wrb.fr", "oCPfdb", inner, nullptr, nullptr, nullptr, "generic"}));
}

TEST(ReviewsReply, RealReplyPages) {
  for (const char* name : {"gp_reviews_batchexecute/2026_MrAdex77_UsvDTd_translate_page1.txt",
                           "gp_reviews_batchexecute/2026_MrAdex77_UsvDTd_translate_page2.txt"}) {
    auto page = parse_reviews_response(test::read_file(test::real_fixture(name)));
    ASSERT_TRUE(page.has_value()) << page.error();
    EXPECT_EQ(page->reviews.size(), 150u);
  }
  auto first = parse_reviews_response(test::read_file(
      test::real_fixture("gp_reviews_batchexecute/2026_MrAdex77_UsvDTd_translate_page1.txt")));
  // The order of the fields is text, author, rating.
  EXPECT_EQ(first->reviews[0], (StoreReview{"niec", "Formann Ali", 5}));
  EXPECT_EQ(first->reviews[1].author, "aleth nachor");
}

TEST(ReviewsReply, RealRepliesCarryTheNextPageToken) {
  // The token sits in the last element of the payload, [1][1].
  const struct {
    // The start of the token and its full length are checked together, so a token that is cut
    // short or has extra text fails although its start matches.
    const char* file;
    const char* start;
    std::size_t size;
  } pages[] = {
      {"gp_reviews_batchexecute/2026_MrAdex77_UsvDTd_translate_page1.txt", "CtgBIs8BAU60USdyhV93",
       292},
      {"gp_reviews_batchexecute/2026_MrAdex77_UsvDTd_translate_page2.txt", "CtsBItIBAU60UScdhruD",
       296},
  };
  for (const auto& p : pages) {
    auto page = parse_reviews_response(test::read_file(test::real_fixture(p.file)));
    ASSERT_TRUE(page.has_value()) << page.error();
    ASSERT_TRUE(page->next_token.has_value()) << p.file;
    EXPECT_TRUE(page->next_token->starts_with(p.start)) << *page->next_token;
    EXPECT_EQ(page->next_token->size(), p.size);
    // It goes back out as it came.
    EXPECT_EQ(decode_call(build_reviews_request_body("com.google.android.apps.translate", 2, 40,
                                                     page->next_token)),
              expected_call(2, 40, page->next_token, "com.google.android.apps.translate"));
  }
}

TEST(ReviewsReply, EnvelopeErrors) {
  struct Case {
    std::string body, error;
  };
  // A newline at the end does not open another line, so the second and third replies have two
  // lines. JSON with a space in front is not taken, nor are the bare numbers, although these are
  // valid JSON. In the reply with five numbers the array stands on the seventh line, which is too
  // far down to be looked at.
  const Case cases[] = {
      {"", "Reviews response has only 0 lines, need at least 3"},
      {")]}'\n[[\"wrb.fr\",\"x\",\"[]\"]]\n", "Reviews response has only 2 lines, need at least 3"},
      {")]}'\r\n\r\n", "Reviews response has only 2 lines, need at least 3"},
      {")]}'\n\nnot json\n", "No valid JSON found in reviews response"},
      {")]}'\n\n [1]\n", "No valid JSON found in reviews response"},
      {")]}'\n\n[1,\n", "No valid JSON found in reviews response"},
      {")]}'\n1\n2\n3\n4\n5\n[[\"a\",\"b\",\"[]\"]]\n", "No valid JSON found in reviews response"},
      {")]}'\n\n[]\n", "No element at [0]"},
      {")]}'\n\n[[1,2,3]]\n", "Inner JSON not found at [0][2] or [0][1]"},
      {")]}'\n\n[\"wrb.fr\"]\n", "Inner JSON not found at [0][2] or [0][1]"},
      {")]}'\n\n[{\"a\":1}]\n", "Inner JSON not found at [0][2] or [0][1]"},
  };
  for (const Case& c : cases) {
    auto page = parse_reviews_response(c.body);
    ASSERT_FALSE(page.has_value()) << c.body;
    EXPECT_EQ(page.error(), c.error) << c.body;
  }
  auto broken = parse_reviews_response(reply_with_inner("[[1,]"));
  ASSERT_FALSE(broken.has_value());
  // Only the fixed start is pinned. The rest comes from the JSON library, and the next check just
  // makes sure that something follows.
  EXPECT_TRUE(broken.error().starts_with("Failed to parse inner reviews JSON: ")) << broken.error();
  EXPECT_GT(broken.error().size(), std::string("Failed to parse inner reviews JSON: ").size());
}

TEST(ReviewsReply, InnerTextAtIndexOneAndEmptyInners) {
  // [0][1] is used when [0][2] is not a string.
  auto page = parse_reviews_response(
      envelope(json::array({"wrb.fr", R"([[["id",["A"],4,null,"ok"]]])", 5})));
  // The third element is the number 5, so the text at [0][1] is read instead.
  ASSERT_TRUE(page.has_value()) << page.error();
  ASSERT_EQ(page->reviews.size(), 1u);
  // An empty payload means a page without reviews, so it succeeds with no token, unlike broken
  // JSON, which is an error.
  for (const std::string inner : {"null", "", "   ", "\n\t "}) {
    auto empty = parse_reviews_response(reply_with_inner(inner));
    ASSERT_TRUE(empty.has_value()) << inner;
    EXPECT_TRUE(empty->reviews.empty());
    EXPECT_FALSE(empty->next_token.has_value());
  }
  // " null" is not the bare four letters: it parses as JSON null and gives nothing either.
  EXPECT_TRUE(parse_reviews_response(reply_with_inner(" null")).value().reviews.empty());
}

TEST(ReviewsReply, ReviewItemsAndTheToken) {
  // An item holds the author at [1][0], the rating at [2] and the text at [4]. It is kept if the
  // rating is a whole number from 1 to 5 and the text is not empty, so three of these eleven
  // remain. A missing or non-string author leaves just the author absent.
  const json items = json::array({
      json::array({"1", json::array({"Ann"}), 5, nullptr, "great"}),
      json::array({"2", nullptr, 1, nullptr, "no author"}),
      json::array({"3", json::array({"Bo"}), 0, nullptr, "zero"}),
      json::array({"4", json::array({"Bo"}), 6, nullptr, "six"}),
      json::array({"5", json::array({"Bo"}), 4.5, nullptr, "real"}),
      json::array({"6", json::array({"Bo"}), 3, nullptr, ""}),
      json::array({"7", json::array({"Bo"}), 3}),
      json::array({"8", json::array({42}), 2, nullptr, "numeric author"}),
      json::array({"9", json::array({"Cy"}), "3", nullptr, "string rating"}),
      json::array({"10", json::array({"Cy"}), -1, nullptr, "negative"}),
      nullptr,
  });
  auto page = parse_reviews_response(
      reply_with_inner(json::array({items, json::array({nullptr, "NEXT"}), 1}).dump()));
  ASSERT_TRUE(page.has_value()) << page.error();
  ASSERT_EQ(page->reviews.size(), 3u);
  EXPECT_EQ(page->reviews[0], (StoreReview{"great", "Ann", 5}));
  EXPECT_EQ(page->reviews[1], (StoreReview{"no author", std::nullopt, 1}));
  EXPECT_EQ(page->reviews[2], (StoreReview{"numeric author", std::nullopt, 2}));
  // The payload has three elements, so this token comes from the second-to-last one, at index 1.
  EXPECT_EQ(page->next_token, "NEXT");

  // Pairs a whole payload with the token expected from it.
  struct TokenCase {
    json data;
    std::optional<std::string> token;
  };
  // With three elements, index 1 is tried before index 2, which is why "OLD" beats "NEW". With
  // two, the second-to-last is the review list at index 0, which is passed over, and the last one
  // is read. A token must be a string that is not empty, at [1] of its array.
  const TokenCase tokens[] = {
      // The last element, as current replies have it.
      {json::array({json::array(), json::array({nullptr, "T"})}), "T"},
      {json::array({json::array({json::array({"1", nullptr, 4, nullptr, "ok"})}),
                    json::array({nullptr, "to\"k\\en&x=1"})}),
       "to\"k\\en&x=1"},
      // The second-to-last element still comes first.
      {json::array({json::array({nullptr, "T"}), nullptr}), "T"},
      {json::array({json::array(), json::array({nullptr, "OLD"}), json::array({nullptr, "NEW"})}),
       "OLD"},
      // The last element holds no usable token; the review list is never a token holder.
      {json::array({json::array(), json::array({nullptr, ""})}), std::nullopt},
      {json::array({json::array(), json::array({"T", 1})}), std::nullopt},
      {json::array({json::array(), json::array()}), std::nullopt},
      {json::array({json::array(), "T"}), std::nullopt},
      {json::array({json::array({nullptr, "T"})}), std::nullopt},
      {json::array({json::array(), json::array(), nullptr}), std::nullopt},
      {json::array({json::array(), json::array({"T", 1}), nullptr}), std::nullopt},
      {json::array({json::array()}), std::nullopt},
      {json::object({{"a", 1}}), std::nullopt},
  };
  for (const TokenCase& c : tokens) {
    auto p = parse_reviews_response(reply_with_inner(c.data.dump()));
    // A payload without a usable token, even one that is an object, is still a good reply;
    // next_token is just left empty.
    ASSERT_TRUE(p.has_value()) << c.data.dump();
    EXPECT_EQ(p->next_token, c.token) << c.data.dump();
  }
}

}  // namespace
}  // namespace kavrel::gp_http
