#include "gp_http/reviews.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "support/fixtures.h"

namespace kavrel::gp_http {
namespace {

using nlohmann::json;

std::string percent_decode(std::string_view s) {
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '%' && i + 2 < s.size()) {
      out.push_back(static_cast<char>(std::stoi(std::string(s.substr(i + 1, 2)), nullptr, 16)));
      i += 2;
    } else {
      out.push_back(s[i]);
    }
  }
  return out;
}

TEST(ReviewsBody, FillsTheTemplate) {
  EXPECT_EQ(build_reviews_request_body("com.example", 3, 40, std::nullopt),
            "f.req=%5B%5B%5B%22oCPfdb%22%2C%22%5Bnull%2C%5B2%2C3%2C%5B40%5D%2Cnull%2C%5Bnull%"
            "2Cnull%2Cnull%2Cnull"
            "%2Cnull%2Cnull%2Cnull%2Cnull%2Cnull%5D%5D%2C%5B%5C%22com.example%5C%22%2C7%5D%5D%22%"
            "2Cnull%2C%22"
            "generic%22%5D%5D%5D");
  // Token and app id go in as they are, not percent-encoded.
  const std::string body = build_reviews_request_body("a\"b", 2, 7, std::string("t+k/n"));
  EXPECT_NE(body.find("%2C\\\"t+k/n\\\"%2C"), std::string::npos) << body;
  EXPECT_NE(body.find("%5B%5C%22a\"b%5C%22%2C7%5D"), std::string::npos) << body;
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
  EXPECT_EQ(
      inner,
      json::parse(
          R"([null,[2,2,[40],"TOKEN",[null,null,null,null,null,null,null,null,null]],["com.example",7]])"));
  const json no_token = json::parse(json::parse(percent_decode(
      build_reviews_request_body("x", 3, 0, std::nullopt).substr(6)))[0][0][1]
                                        .get<std::string>());
  EXPECT_EQ(no_token[1][2], json::array({0}));
  EXPECT_EQ(no_token[1][3], nullptr);
}

std::string envelope(const json& e) { return ")]}'\n\n" + json::array({e}).dump() + "\n"; }
std::string reply_with_inner(const std::string& inner) {
  return envelope(json::array({"wrb.fr", "oCPfdb", inner, nullptr, nullptr, nullptr, "generic"}));
}

TEST(ReviewsReply, RealReplyPages) {
  for (const char* name : {"gp_reviews_batchexecute/2026_MrAdex77_UsvDTd_translate_page1.txt",
                           "gp_reviews_batchexecute/2026_MrAdex77_UsvDTd_translate_page2.txt"}) {
    auto page = parse_reviews_response(test::read_file(test::real_fixture(name)));
    ASSERT_TRUE(page.has_value()) << page.error();
    EXPECT_EQ(page->reviews.size(), 150u);
    // These replies carry their token in the last element, [1][1]; the reader looks at the
    // second-to-last one, so no token comes back.
    EXPECT_FALSE(page->next_token.has_value());
  }
  auto first = parse_reviews_response(test::read_file(
      test::real_fixture("gp_reviews_batchexecute/2026_MrAdex77_UsvDTd_translate_page1.txt")));
  EXPECT_EQ(first->reviews[0], (StoreReview{"niec", "Formann Ali", 5}));
  EXPECT_EQ(first->reviews[1].author, "aleth nachor");
}

TEST(ReviewsReply, EnvelopeErrors) {
  struct Case {
    std::string body, error;
  };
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
  EXPECT_TRUE(broken.error().starts_with("Failed to parse inner reviews JSON: ")) << broken.error();
  EXPECT_GT(broken.error().size(), std::string("Failed to parse inner reviews JSON: ").size());
}

TEST(ReviewsReply, InnerTextAtIndexOneAndEmptyInners) {
  // [0][1] is used when [0][2] is not a string.
  auto page = parse_reviews_response(
      envelope(json::array({"wrb.fr", R"([[["id",["A"],4,null,"ok"]]])", 5})));
  ASSERT_TRUE(page.has_value()) << page.error();
  ASSERT_EQ(page->reviews.size(), 1u);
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
  EXPECT_EQ(page->next_token, "NEXT");

  struct TokenCase {
    json data;
    std::optional<std::string> token;
  };
  const TokenCase tokens[] = {
      {json::array({json::array(), json::array({nullptr, "T"})}),
       std::nullopt},  // last, not second-to-last
      {json::array({json::array({nullptr, "T"}), nullptr}), "T"},
      {json::array({json::array(), json::array(), nullptr}), std::nullopt},
      {json::array({json::array(), json::array({"T", 1}), nullptr}), std::nullopt},
      {json::array({json::array()}), std::nullopt},
      {json::object({{"a", 1}}), std::nullopt},
  };
  for (const TokenCase& c : tokens) {
    auto p = parse_reviews_response(reply_with_inner(c.data.dump()));
    ASSERT_TRUE(p.has_value()) << c.data.dump();
    EXPECT_EQ(p->next_token, c.token) << c.data.dump();
  }
}

}  // namespace
}  // namespace kavrel::gp_http
