// cmd_expand_to_market_quick through the dispatcher, against the scripted AI server and a real
// database: the duplicate check (also against a second expansion running at the same time),
// the field lists of the two stores, the per-field fallback, the headline context and the new
// listing in the source's group.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>

#include "commands/ai_listing_commands.h"
#include "commands_ai_listings/ai_listing_env.h"
#include "db/sqlite.h"

namespace kavrel::commands::testing {
namespace {

using ::testing::HasSubstr;

constexpr std::string_view kSlides =
    R"([{"elements":[{"id":"h","type":"text","props":{"content":"Track it","styledRuns":[]}},)"
    R"({"id":"i","type":"image","props":{"src":"asset:img_1"}}]}])";

// The field a translation request is for: the source texts are "<field> text".
std::string field_of(const test::ChatCall& call) {
  const std::string user = call.user();
  for (const char* f : {"app_name", "description", "subtitle", "keywords", "promotional_text",
                        "whats_new", "short_description"}) {
    if (user.find(std::string("\n\n") + f + " text") != std::string::npos) return f;
  }
  return "?";
}

class Expand : public AiListingCommands {
 protected:
  void SetUp() override {
    script(Op::FieldTranslate, [](const test::ChatCall& call) {
      return test::FakeAiServer::completion("DE " + field_of(call));
    });
    reply(Op::Rewrite, "1. Neu");
  }

  db::StoreListing source_listing(std::string store, std::string language) {
    db::StoreListing l;
    l.project_id = 5;
    l.store = std::move(store);
    l.language = std::move(language);
    l.brand_name = "FitPro";
    l.app_name = "app_name text";
    l.description = "description text";
    l.subtitle = "subtitle text";
    l.keywords = "keywords text";
    l.promotional_text = "promotional_text text";
    l.whats_new = "whats_new text";
    l.short_description = "";
    l.screenshots_json = kSlides;
    l.image_assets = R"({"img_1":"data:image/png;base64,AAAA"})";
    l.feature_graphic = "graphic";
    l.preview_video_url = "https://video";
    l.app_url = "https://app";
    l.screenshot_project_id = 8;
    l.target_keywords = R"(["fitness","gym"])";
    return l;
  }
  db::StoreListing store(const db::StoreListing& l) {
    auto created = env_.database().create_listing(l);
    EXPECT_TRUE(created.has_value());
    return created ? *created : db::StoreListing{};
  }

  static std::string args(std::uint64_t source, std::string_view store, std::string_view language,
                          const std::string& ai_config) {
    return R"({"sourceListingId":)" + std::to_string(source) + R"(,"targetStore":")" +
           std::string(store) + R"(","targetLanguage":")" + std::string(language) +
           R"(","aiConfig":)" + ai_config + "}";
  }
  Answer expand(std::uint64_t source, std::string_view store, std::string_view language) {
    return call("cmd_expand_to_market_quick", args(source, store, language, ai_config()));
  }
};

TEST_F(Expand, TranslatesTheAppStoreFieldsIntoANewListingOfTheGroup) {
  const db::StoreListing source = store(source_listing("app_store", "en"));
  const Answer answer = expand(source.id, "app_store", "de");
  ASSERT_TRUE(answer.ok) << answer.text;
  const json::Json got = *json::parse(answer.text);

  EXPECT_EQ(count(Op::FieldTranslate), 6u);  // app_name, description, subtitle, keywords,
                                             // promotional_text, whats_new
  const auto id = got["id"].get<std::uint64_t>();
  EXPECT_NE(id, source.id);
  EXPECT_EQ(got["listing_group_id"], source.id);
  EXPECT_EQ(got["store"], "app_store");
  EXPECT_EQ(got["language"], "de");
  EXPECT_EQ(got["app_name"], "DE app_name");
  EXPECT_EQ(got["description"], "DE description");
  EXPECT_EQ(got["subtitle"], "DE subtitle");
  EXPECT_EQ(got["keywords"], "DE keywords");
  EXPECT_EQ(got["promotional_text"], "DE promotional_text");
  EXPECT_EQ(got["whats_new"], "DE whats_new");
  EXPECT_EQ(got["short_description"], "");
  // Copied from the source as they are.
  for (const char* key : {"brand_name", "image_assets", "feature_graphic", "preview_video_url",
                          "app_url", "target_keywords", "project_id", "screenshot_project_id"}) {
    SCOPED_TRACE(key);
    EXPECT_EQ(got[key], json::to_value(source)[key]);
  }
  // The headlines are rewritten around the translated subtitle; image references stay.
  EXPECT_THAT(calls(Op::Rewrite)[0].system(), HasSubstr("headlines for: DE subtitle\n"));
  const json::Json slides = *json::parse(got["screenshots_json"].get<std::string>());
  EXPECT_EQ(slides[0]["elements"][0]["props"]["content"], "Neu");
  EXPECT_EQ(slides[0]["elements"][1]["props"]["src"], "asset:img_1");
  // Each translation sees the source's description as context, in the target language.
  for (const auto& c : calls(Op::FieldTranslate)) EXPECT_THAT(c.user(), HasSubstr(" to German"));

  auto stored = env_.database().get_listing_by_id(id);
  ASSERT_TRUE(stored.has_value());
  EXPECT_EQ(answer.text, db::store_listing_to_json(*stored));
  EXPECT_EQ(env_.database().get_listing_siblings(source.id).value().size(), 2u);
}

TEST_F(Expand, GooglePlayTargetCarriesOnlyItsThreeFields) {
  db::StoreListing given = source_listing("app_store", "en");
  given.short_description = "short_description text";
  const db::StoreListing source = store(given);
  const json::Json got = *json::parse(expand(source.id, "google_play", "fr").text);
  EXPECT_EQ(count(Op::FieldTranslate), 3u);
  EXPECT_EQ(got["store"], "google_play");
  EXPECT_EQ(got["short_description"], "DE short_description");
  for (const char* key : {"subtitle", "keywords", "promotional_text", "whats_new"}) {
    EXPECT_EQ(got[key], "") << key;
  }
  // No subtitle among the fields: the short description is the headline context.
  EXPECT_THAT(calls(Op::Rewrite)[0].system(), HasSubstr("headlines for: DE short_description\n"));

  // A source without a short description: empty, without a request for it.
  const db::StoreListing bare = store(source_listing("app_store", "en"));
  const json::Json got_bare = *json::parse(expand(bare.id, "google_play", "fr").text);
  EXPECT_EQ(got_bare["short_description"], "");
  EXPECT_EQ(count(Op::FieldTranslate), 5u);
  EXPECT_THAT(calls(Op::Rewrite)[1].system(), HasSubstr("headlines for: app_name text\n"));
}

TEST_F(Expand, FailedAndEmptyTranslationsFallBackFieldByField) {
  script(Op::FieldTranslate, [](const test::ChatCall& call) {
    const std::string field = field_of(call);
    if (field == "description") return test::FakeAiServer::error(400, "refused");
    if (field == "app_name" || field == "subtitle") return test::FakeAiServer::completion("\"\"");
    return test::FakeAiServer::completion("DE " + field);
  });
  const db::StoreListing source = store(source_listing("app_store", "en"));
  const json::Json got = *json::parse(expand(source.id, "app_store", "de").text);
  EXPECT_EQ(got["description"], "description text");  // failed: the source text
  EXPECT_EQ(got["app_name"], "app_name text");        // empty: the source text
  EXPECT_EQ(got["subtitle"], "");                     // empty stays empty
  EXPECT_EQ(got["keywords"], "DE keywords");          // the others unaffected
  // Neither subtitle nor short description: the source's app name is the context.
  EXPECT_THAT(calls(Op::Rewrite)[0].system(), HasSubstr("headlines for: app_name text\n"));
  const auto warning = logs_.find("Failed to translate field, using source");
  ASSERT_TRUE(warning.has_value());
  EXPECT_EQ(warning->field("field"), "\"description\"");
}

TEST_F(Expand, RefusesALanguageTheGroupAlreadyHas) {
  const db::StoreListing en = store(source_listing("app_store", "en"));
  db::StoreListing de_given = source_listing("google_play", "de");
  de_given.listing_group_id = en.id;
  store(de_given);
  struct Case {
    const char* store;
    const char* language;
    const char* shown;
  };
  // Another store's listing in the language, and the source's own language.
  for (const Case c : {Case{"app_store", "de", "DE"}, Case{"google_play", "en", "EN"}}) {
    SCOPED_TRACE(c.language);
    const Answer answer = expand(en.id, c.store, c.language);
    EXPECT_FALSE(answer.ok);
    EXPECT_EQ(answer.text, std::string("A ") + c.shown +
                               " listing already exists for this app. Switch to it using the "
                               "language bar.");
  }
  EXPECT_EQ(ai_.chat_count(), 0u);
  EXPECT_EQ(listing_count(), "2");
  // The comparison is exact: "DE" is another language than "de".
  EXPECT_TRUE(expand(en.id, "app_store", "DE").ok);
}

TEST(LanguageTakenMessage, FullUnicodeUpperCase) {
  EXPECT_EQ(language_taken_message("pt-br"),
            "A PT-BR listing already exists for this app. Switch to it using the language bar.");
  EXPECT_EQ(language_taken_message("stra\u00dfe"),
            "A STRASSE listing already exists for this app. Switch to it using the language bar.");
}

TEST_F(Expand, SourceWithoutGroupGetsNoCheckAndTheNewListingStartsAGroup) {
  const db::StoreListing source = store(source_listing("app_store", "en"));
  auto conn =
      db::Connection::open((env_.dir() / db::kDatabaseFileName).string(), SQLITE_OPEN_READWRITE);
  ASSERT_TRUE(conn.has_value());
  ASSERT_TRUE(conn->execute("UPDATE store_listings SET listing_group_id = 0").has_value());

  const Answer answer = expand(source.id, "app_store", "en");  // its own language
  ASSERT_TRUE(answer.ok) << answer.text;
  const json::Json got = *json::parse(answer.text);
  EXPECT_EQ(got["listing_group_id"], got["id"]);
}

TEST_F(Expand, OddSourcesAndMissingOnes) {
  db::StoreListing given = source_listing("app_store", "en");
  given.target_keywords = R"(["a",1])";
  given.screenshots_json = "[]";
  const db::StoreListing source = store(given);
  const json::Json got = *json::parse(expand(source.id, "app_store", "ja").text);
  EXPECT_EQ(got["target_keywords"], R"(["a",1])");
  EXPECT_EQ(got["screenshots_json"], "[]");
  EXPECT_EQ(count(Op::Rewrite), 0u);

  const Answer missing = expand(987654, "app_store", "ja");
  EXPECT_FALSE(missing.ok);
  EXPECT_EQ(missing.text, "Query returned no rows");
}

// Two expansions of one group into one language at the same time: both pass the first check
// (their translations are held until both have asked), only one listing is stored and the
// other call gets the refusal.
TEST_F(Expand, TwoConcurrentExpansionsIntoOneLanguageStoreOne) {
  db::StoreListing given = source_listing("app_store", "en");
  given.short_description = "short_description text";
  const db::StoreListing source = store(given);
  std::mutex mutex;
  std::condition_variable arrived;
  std::size_t requests = 0;
  script(Op::FieldTranslate, [&](const test::ChatCall& call) {
    std::unique_lock lock(mutex);
    ++requests;
    arrived.notify_all();
    // Three fields per call: six requests mean both calls are past their first check.
    arrived.wait_for(lock, std::chrono::seconds(60), [&] { return requests >= 6; });
    return test::FakeAiServer::completion("DE " + field_of(call));
  });
  auto first = env_.call_async("cmd_expand_to_market_quick",
                               args(source.id, "google_play", "de", ai_config()));
  auto second = env_.call_async("cmd_expand_to_market_quick",
                                args(source.id, "google_play", "de", ai_config()));
  const Answer a = first.get();
  const Answer b = second.get();
  EXPECT_EQ(requests, 6u);
  EXPECT_NE(a.ok, b.ok) << a.text << " / " << b.text;
  EXPECT_EQ((a.ok ? b : a).text,
            "A DE listing already exists for this app. Switch to it using the language bar.");
  auto group = env_.database().get_listing_siblings(source.id);
  ASSERT_TRUE(group.has_value());
  EXPECT_EQ(group->size(), 2u);
}

TEST_F(Expand, ArgumentsThatDontDecodeAreRefused) {
  const Answer answer =
      call("cmd_expand_to_market_quick", R"({"sourceListingId":-3,"targetStore":"app_store",)"
                                         R"("targetLanguage":"de","aiConfig":)" +
                                             ai_config() + "}");
  EXPECT_FALSE(answer.ok);
  EXPECT_THAT(answer.text, HasSubstr("invalid args `sourceListingId`"));
  EXPECT_EQ(ai_.chat_count(), 0u);
}

}  // namespace
}  // namespace kavrel::commands::testing
