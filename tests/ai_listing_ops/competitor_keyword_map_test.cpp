#include "ai/competitor_keyword_map.h"

#include "ai_listing_ops/listing_ops_test.h"
#include "json/json.h"
#include "text/text.h"

namespace kavrel::ai {

void PrintTo(const KwEntry& entry, std::ostream* os) {
  *os << json::quote(entry.keyword) << " -> " << json::to_compact(json::Json(entry.competitors));
}

namespace {

using ::testing::ElementsAre;
using testing::repeat;

constexpr std::string_view kUserStart =
    "Extract ASO keywords from these competitor app listings:\n\n";

const std::vector<std::string> kNames = {"Fit Tracker", "Calorie Pal", "Fit Tracker"};

std::vector<CompetitorText> three_competitors() {
  return {{"Fit Tracker", "Track runs.\nLog \"meals\" {daily}."},
          {"Calorie Pal", "Count calories \u2013 ダイエット"},
          {"Fit Tracker", "The same name twice."}};
}

class KeywordMapTest : public testing::ListingOpsTest {
 protected:
  std::expected<std::vector<KwEntry>, std::string> run(
      const std::vector<CompetitorText>& competitors = three_competitors()) {
    return extract_competitor_keyword_map(config_, competitors, nullptr, options_);
  }
};

TEST_F(KeywordMapTest, RequestIsExactAndUsageIsRecorded) {
  ai_.push_content(R"([{"keyword": "run tracker", "competitors": ["Fit Tracker"]}])",
                   test::AiUsage{30, 6, 36});
  auto entries = extract_competitor_keyword_map(config_, three_competitors(), database(), options_);
  ASSERT_TRUE(entries) << entries.error();
  EXPECT_THAT(*entries, ElementsAre(KwEntry{"run tracker", {"Fit Tracker"}}));

  const auto call = only_call();
  // The system prompt as the model sees it, byte for byte (no final line feed).
  EXPECT_EQ(call.system(), testing::golden("extract_keyword_map_system.txt"));
  EXPECT_EQ(call.request.body, testing::golden("extract_keyword_map_request.json"));
  EXPECT_THAT(usage_rows(),
              ElementsAre(testing::UsageRow{"extract_keyword_map", 30, 6, 36, "test-model"}));
  EXPECT_THAT(op_logs(), ElementsAre("INFO Extracting keyword map from competitors via AI",
                                     "INFO Extracted keyword map"));
}

TEST_F(KeywordMapTest, NoCompetitorsMakeNoRequest) {
  auto entries = run({});
  ASSERT_TRUE(entries);
  EXPECT_TRUE(entries->empty());
  EXPECT_EQ(ai_.chat_count(), 0u);
  EXPECT_TRUE(op_logs().empty());
}

TEST_F(KeywordMapTest, ChatErrorsComeBackUnchanged) {
  ai_.push(test::FakeAiServer::error(400, "bad model"));
  auto entries = run();
  ASSERT_FALSE(entries);
  EXPECT_TRUE(entries.error().starts_with("AI API returned 400")) << entries.error();
  EXPECT_EQ(ai_.chat_count(), 1u);
}

TEST(KeywordMapListingText, DescriptionsAreCutOnCharacterBoundaries) {
  struct Case {
    std::string description;
    std::string sent;
  };
  const std::vector<Case> cases = {
      {repeat("a", 5000), repeat("a", 1000)},
      {repeat("a", 1000), repeat("a", 1000)},
      // A two-byte character across byte 1000 is left out whole.
      {repeat("a", 999) + "\u00E9tail", repeat("a", 999)},
      // A four-byte character from byte 998 on.
      {repeat("a", 998) + "\U0001F600tail", repeat("a", 998)},
      // Four-byte characters ending exactly at byte 1000.
      {repeat("\U0001F600", 400), repeat("\U0001F600", 250)},
      {"", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(keyword_map_listing_text({{"App", c.description}}), "## App\n" + c.sent + "\n\n");
  }
  EXPECT_EQ(keyword_map_listing_text({}), "");
}

TEST(KeywordMapListingText, StopsAtTheFirstSectionThatWouldPass12000Bytes) {
  // Each section: "## Cnn\n" (7) + 1000 + "\n\n" (2) = 1009 bytes; eleven fit (11,099), the
  // twelfth would make 12,108.
  std::vector<CompetitorText> many;
  for (int i = 10; i < 30; ++i) many.push_back({"C" + std::to_string(i), repeat("\u00E9", 2500)});
  const std::string listing = keyword_map_listing_text(many);
  EXPECT_EQ(listing.size(), 11u * 1009u);
  EXPECT_TRUE(text::is_valid_utf8(listing));
  EXPECT_NE(listing.find("## C20\n"), std::string::npos);
  EXPECT_EQ(listing.find("## C21\n"), std::string::npos);

  // A section that ends exactly at byte 12,000 is still in.
  std::vector<CompetitorText> boundary;
  for (int i = 0; i < 11; ++i) boundary.push_back({"N", repeat("z", 1000)});  // 11 x 1007
  boundary.push_back({"N", repeat("z", 916)});  // 5 + 916 + 2 = 923: exactly 12,000
  boundary.push_back({"N", "short"});
  EXPECT_EQ(keyword_map_listing_text(boundary).size(), 12000u);
  // One byte more and it is out, and so is every later section, however short.
  boundary[11].second = repeat("z", 917);
  EXPECT_EQ(keyword_map_listing_text(boundary).size(), 11u * 1007u);
}

TEST_F(KeywordMapTest, ManyLongCompetitorsStayWithinTheBudgetButAllAreNamed) {
  std::vector<CompetitorText> many;
  std::vector<std::string> names;
  for (int i = 0; i < 30; ++i) {
    names.push_back("Competitor " + std::to_string(i));
    many.push_back({names.back(), repeat("日本語", 600)});  // 5400 bytes each
  }
  ai_.push_content("[]");
  ASSERT_TRUE(run(many));
  const auto call = only_call();
  const std::string user = call.user();
  ASSERT_TRUE(user.starts_with(kUserStart));
  EXPECT_LE(user.size() - kUserStart.size(), 12000u);
  EXPECT_EQ(user.find("## Competitor 12\n"), std::string::npos);
  EXPECT_NE(call.system().find(json::to_compact(json::Json(names))), std::string::npos);
}

struct ReplyCase {
  std::string name;
  std::string content;
  std::vector<KwEntry> entries;
  bool fell_back = false;
};

class KeywordMapReplies : public KeywordMapTest, public ::testing::WithParamInterface<ReplyCase> {};

TEST_P(KeywordMapReplies, Read) {
  const auto& c = GetParam();
  ai_.push_content(c.content);
  auto entries = run();
  ASSERT_TRUE(entries) << entries.error();
  EXPECT_EQ(*entries, c.entries);
  std::vector<std::string> expected_logs = {"INFO Extracting keyword map from competitors via AI"};
  if (c.fell_back) expected_logs.push_back("WARN Keyword map JSON parse failed");
  expected_logs.push_back("INFO Extracted keyword map");
  EXPECT_EQ(op_logs(), expected_logs);
}

const std::vector<KwEntry> kBoth = {{"yoga mat", {"Fit Tracker"}},
                                    {"calories", {"Calorie Pal", "Fit Tracker"}}};
const std::string kBothJson =
    R"([{"keyword": "yoga mat", "competitors": ["Fit Tracker"]},)"
    R"( {"keyword": "calories", "competitors": ["Calorie Pal", "Fit Tracker"]}])";

INSTANTIATE_TEST_SUITE_P(
    All, KeywordMapReplies,
    ::testing::Values(
        ReplyCase{"plain_json", kBothJson, kBoth},
        ReplyCase{"fenced_json", "```json\n" + kBothJson + "\n```", kBoth},
        ReplyCase{"bare_fence", "```\n" + kBothJson + "\n```", kBoth},
        ReplyCase{"pairs_and_other_keys",
                  R"([["yoga mat", ["Fit Tracker"]], {"keyword": "calories", "score": 3,)"
                  R"( "competitors": ["Calorie Pal", "Fit Tracker"]}])",
                  kBoth},
        // Trailing commas and a raw line break inside a string are made legal first.
        ReplyCase{"sanitised",
                  "[{\"keyword\": \"yoga\nmat\", \"competitors\": [\"Fit Tracker\",],},]",
                  {{"yoga mat", {"Fit Tracker"}}}},
        // Names in another letter case stay as written; unknown names go, and so do entries
        // left without a known name or without a keyword.
        ReplyCase{
            "names_filtered",
            R"([{"keyword": "steps", "competitors": ["fit TRACKER", "Strava", "Calorie Pal"]},)"
            R"( {"keyword": "unknown", "competitors": ["Strava"]},)"
            R"( {"keyword": "", "competitors": ["Fit Tracker"]},)"
            R"( {"keyword": "none", "competitors": []}])",
            {{"steps", {"fit TRACKER", "Calorie Pal"}}}},
        ReplyCase{"empty_array", "[]", {}},
        // Not an array of entries: a plain keyword list whose every keyword names every
        // competitor (duplicates of the list included).
        ReplyCase{"numbered_list",
                  "1. yoga mat\n2) home workout",
                  {{"yoga mat", kNames}, {"home workout", kNames}},
                  true},
        ReplyCase{"string_array",
                  R"(["yoga mat", "home workout"])",
                  {{"yoga mat", kNames}, {"home workout", kNames}},
                  true},
        ReplyCase{"cut_off_array",
                  R"(["yoga mat", "home workout", "cal)",
                  {{"yoga mat", kNames}, {"home workout", kNames}},
                  true},
        // A fence that opens and never closes stays, so the JSON reading fails; the fence
        // line itself is not a keyword.
        ReplyCase{"unclosed_fence",
                  "```json\nyoga mat\nhome workout",
                  {{"yoga mat", kNames}, {"home workout", kNames}},
                  true},
        // A repeated or missing key fails the whole reply.
        ReplyCase{
            "repeated_key",
            "[{\"keyword\": \"a\", \"keyword\": \"b\", \"competitors\": [\"Fit Tracker\"]}]\n"
            "plain words",
            {{"[{\"keyword\": \"a\", \"keyword\": \"b\", \"competitors\": [\"Fit Tracker\"]}]",
              kNames},
             {"plain words", kNames}},
            true}),
    [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace kavrel::ai
