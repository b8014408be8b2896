// cmd_create_listing_with_ai and cmd_generate_listing through the dispatcher, against the
// scripted AI server and a real database: the steps in order, the stored listing, slide
// texts translated for languages other than "en", the generator selection, and the request
// decoding with its array forms and defaults.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "commands/ai_listing_commands.h"
#include "commands_ai_listings/ai_listing_env.h"
#include "db/sqlite.h"

namespace kavrel::commands::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::UnorderedElementsAre;

// The command tests script the fake server per operation, send one command's JSON arguments
// through the dispatcher, then compare the answer with the recorded chat calls and, where storage
// matters, with the database. Scripts have to be in place before the call, so both fixtures set
// working replies in SetUp and a test replaces just the one it is about. An operation without a
// script gets a 400 and still appears in ops(). The server and database live as long as one test,
// so tests that call several times count differences. The tests of created_listing,
// creation_headline_context and the decoders need no server.
constexpr std::string_view kListingReply =
    R"({"title":"FitPro: Gym Log","subtitle":"Track every workout","description":"Long text"})";

// Slides of a screenshot project: a headline with a run, a blank text, a second element with
// the headline's id, an image by asset reference, and a non-text element.
constexpr std::string_view kProjectSlides =
    R"([{"elements":[)"
    R"({"id":"h","type":"text","props":{"content":"Old headline","styledRuns":[{"start":0,"end":3,"fill":"#f00"}]}},)"
    R"({"id":"blank","type":"text","props":{"content":" \t "}},)"
    R"({"id":"h","type":"text","props":{"content":"Same id"}},)"
    R"({"id":"img","type":"image","props":{"src":"asset:img_1"}}],"zeta":1}])";
// The key matches "asset:img_1" in kProjectSlides. The created listing must return this text byte
// for byte.
constexpr std::string_view kProjectAssets = R"({"img_1":"data:image/png;base64,AAAA"})";

// EXPECT records a refused answer and carries on, so a test that must stop there needs its own
// ASSERT. Text that doesn't parse comes back as a default Json instead of an empty result being
// dereferenced.
json::Json listing_of(const Answer& answer) {
  EXPECT_TRUE(answer.ok) << answer.text;
  auto parsed = json::parse(answer.text);
  return parsed ? *parsed : json::Json();
}

// Has a reply ready for six operations. FieldTranslate and Other stay unscripted, so a stray
// request of either kind gets an error and changes the recorded order.
class CreateListing : public AiListingCommands {
 protected:
  // script() overwrites the entry of its operation, so a later reply() in a test body fully
  // replaces the one set here.
  void SetUp() override {
    reply(Op::Listing, std::string(kListingReply));
    reply(Op::KeywordsField, "gym,log");
    reply(Op::PromoField, "Promo");
    reply(Op::WhatsNewField, "Fixes");
    // A new headline for the first element; the others keep their texts.
    reply(Op::Rewrite, "1. New **head** line");
    // The id "other" belongs to no element of kProjectSlides: a surplus entry must neither fail
    // the translation nor put its "x" anywhere.
    reply(Op::SlideTranslate, R"([{"id":"h","text":"Neue Zeile"},{"id":"other","text":"x"}])");
  }

  // Saves four keywords of which two fit an App Store listing in German. The misfits score 99,
  // above 90 and 80, so a lost store or language filter would put them first in the prompt instead
  // of going unnoticed.
  std::uint64_t project_with_keywords() {
    auto& db = env_.database();
    const auto project = static_cast<std::uint64_t>(db.create_project("App", "").value());
    const auto scan = static_cast<std::uint64_t>(db.create_scan("idea", {"de"}, project).value());
    // A lambda returning void, because ASSERT_TRUE can't be used in a function that returns a
    // value. A failed save leaves the lambda only, and the test goes on.
    const auto add = [&](std::string keyword, std::string store, std::string language,
                         std::uint8_t score) {
      db::KeywordResult r;
      r.english_keyword = keyword;
      // The move has to come after the copy into english_keyword, which would otherwise be empty.
      r.translated_keyword = std::move(keyword);
      r.language = std::move(language);
      r.store = std::move(store);
      r.opportunity_score = score;
      r.score_label = "HIGH opportunity";
      ASSERT_TRUE(db.save_keyword_result(scan, r).has_value());
    };
    // Results carry the store's display name, while the request says "app_store"; the command has
    // to match the two for these rows to be found.
    add("fitness", "App Store", "de", 90);
    add("gym", "App Store", "de", 80);
    add("laufen", "Google Play", "de", 99);  // another store
    add("workout", "App Store", "en", 99);   // another language
    return project;
  }

  std::uint64_t screenshot_project() {
    db::ScreenshotProject p;
    p.name = "Shots";
    p.slides_json = kProjectSlides;
    p.image_assets = kProjectAssets;
    return env_.database().save_screenshot_project(p).value();
  }

  // The page text travels as its own argument beside the request, not inside it. The default is a
  // recognizable text, so a test can find it again in the prompt.
  Answer create(const json::Json& request, std::string_view app_info = "From the web page") {
    json::Json args = json::Json::object();
    args["request"] = request;
    args["appInfo"] = app_info;
    args["aiConfig"] = *json::parse(ai_config());
    return call("cmd_create_listing_with_ai", json::to_compact(args));
  }

  // Builds the object form with fixed app details. An id of 0 stands for no project, for keywords
  // as well as for screenshots.
  static json::Json request(std::string store, std::string language, std::uint64_t project,
                            std::uint64_t shots) {
    return {{"app_name", "FitPro"},
            {"app_idea", "A gym log"},
            {"app_url", "https://x"},
            {"store", std::move(store)},
            {"language", std::move(language)},
            {"project_id", project},
            {"screenshot_project_id", shots}};
  }
};

TEST_F(CreateListing, RunsEveryStepAndStoresTheListing) {
  const auto project = project_with_keywords();
  const auto shots = screenshot_project();
  const Answer answer = create(request("app_store", "de", project, shots));
  const json::Json got = listing_of(answer);

  // The listing's own generation first, then the extra fields, the headlines, the texts.
  // (The generator sends the extra fields alongside the listing's request.)
  const auto ops = this->ops();
  // Four generator requests, one rewrite and one translation. It must be an ASSERT, since the
  // lines below index up to ops[5].
  ASSERT_EQ(ops.size(), 6u);
  // The first four may arrive in any order, so they are compared as a set. Positions 4 and 5 are
  // fixed: the rewrite needs the generated subtitle, and the translation needs the rewritten
  // headlines.
  EXPECT_THAT(
      std::vector<Op>(ops.begin(), ops.begin() + 4),
      UnorderedElementsAre(Op::Listing, Op::KeywordsField, Op::PromoField, Op::WhatsNewField));
  EXPECT_EQ(ops[4], Op::Rewrite);
  EXPECT_EQ(ops[5], Op::SlideTranslate);

  // The project's best keywords of the listing's store and language, the idea and the page
  // text as the app's information.
  EXPECT_THAT(calls(Op::Listing)[0].user(),
              HasSubstr("Keywords (ALL must appear in the listing): fitness, gym\n"));
  // Idea and page text are joined by a blank line. The fields' prompt gets this text, not the
  // brand name.
  EXPECT_THAT(calls(Op::KeywordsField)[0].user(),
              HasSubstr("App info: A gym log\n\nFrom the web page\n"));
  // Headlines around the generated subtitle, then the texts translated into the language
  // named in English, as the screenshot page's own translation names it.
  EXPECT_THAT(calls(Op::Rewrite)[0].system(), HasSubstr("headlines for: Track every workout\n"));
  EXPECT_THAT(calls(Op::SlideTranslate)[0].system(), HasSubstr("elements to German.\n"));
  const std::string sent = calls(Op::SlideTranslate)[0].user();
  // The reply was "1. New **head** line": the number and the asterisks are removed before the text
  // goes into the slides.
  EXPECT_THAT(sent, HasSubstr("New head line"));
  // Both "h" elements are sent, the blank one is left out.
  EXPECT_EQ(sent, R"([{"id":"h","text":"New head line"},{"id":"h","text":"New head line"}])");

  // The slides are a string inside the answer's JSON, so they need a second parse.
  const json::Json slides = *json::parse(got["screenshots_json"].get<std::string>());
  const json::Json& elements = slides[0]["elements"];
  // Both elements with the id "h" get the translation the reply gave for it; runs stay.
  EXPECT_EQ(elements[0]["props"]["content"], "Neue Zeile");
  EXPECT_EQ(elements[0]["props"]["styledRuns"][0]["fill"], "#f00");
  // A text of only whitespace is neither rewritten nor translated, and keeps its exact characters.
  EXPECT_EQ(elements[1]["props"]["content"], " \t ");
  EXPECT_EQ(elements[2]["props"]["content"], "Neue Zeile");
  EXPECT_EQ(elements[3]["props"]["src"], "asset:img_1");
  // A member the command has no use for must survive the slides being parsed and written again.
  EXPECT_EQ(slides[0]["zeta"], 1);
  // Writing the parsed slides again gives the same bytes, so the stored text is in compact form.
  EXPECT_EQ(got["screenshots_json"].get<std::string>(), json::to_compact(slides));

  EXPECT_GT(got["id"].get<std::uint64_t>(), 0u);
  // A new listing starts its own group. created_listing leaves the group id at 0, as its test
  // below shows, so the value can only be filled in once the row has an id.
  EXPECT_EQ(got["listing_group_id"], got["id"]);
  EXPECT_EQ(got["project_id"], project);
  EXPECT_EQ(got["store"], "app_store");
  EXPECT_EQ(got["language"], "de");
  EXPECT_EQ(got["brand_name"], "FitPro");
  // The generated title becomes the app name, while the name from the request is kept as
  // brand_name.
  EXPECT_EQ(got["app_name"], "FitPro: Gym Log");
  EXPECT_EQ(got["subtitle"], "Track every workout");
  EXPECT_EQ(got["description"], "Long text");
  EXPECT_EQ(got["keywords"], "gym,log");
  EXPECT_EQ(got["promotional_text"], "Promo");
  EXPECT_EQ(got["whats_new"], "Fixes");
  // The scripted reply has no short_description; a missing text is stored as empty.
  EXPECT_EQ(got["short_description"], "");
  EXPECT_EQ(got["image_assets"], kProjectAssets);
  EXPECT_EQ(got["app_url"], "https://x");
  EXPECT_EQ(got["screenshot_project_id"], shots);
  EXPECT_EQ(got["target_keywords"], R"(["fitness","gym"])");
  // The clock decides the value, so just the length is checked; 19 characters fit a date and time
  // down to the second.
  EXPECT_EQ(got["created_at"].get<std::string>().size(), 19u);

  // The reply is the stored row, written in field order.
  auto stored = env_.database().get_listing_by_id(got["id"].get<std::uint64_t>());
  ASSERT_TRUE(stored.has_value());
  // Compared as text, not as parsed JSON, so a change in member order or spacing fails too.
  EXPECT_EQ(answer.text, db::store_listing_to_json(*stored));
}

// Only the exact code "en" skips the translation of slide texts.
TEST_F(CreateListing, SlideTextsAreTranslatedForEveryCodeButExactlyEn) {
  const auto shots = screenshot_project();
  struct Case {
    const char* language;
    bool translated;
  };
  for (const Case c : {Case{"en", false}, Case{"EN", true}, Case{"en-US", true}}) {
    SCOPED_TRACE(c.language);
    // The three cases share one server and its call list, so each case looks at the increase.
    const std::size_t before = count(Op::SlideTranslate);
    const json::Json got = listing_of(create(request("app_store", c.language, 0, shots)));
    EXPECT_EQ(count(Op::SlideTranslate) - before, c.translated ? 1u : 0u);
    const json::Json slides = *json::parse(got["screenshots_json"].get<std::string>());
    // For "en" the new headline is still there: skipping the translation doesn't skip the rewrite.
    EXPECT_EQ(slides[0]["elements"][0]["props"]["content"],
              c.translated ? "Neue Zeile" : "New head line");
  }
}

TEST_F(CreateListing, WithoutProjectsTheListingHasNoKeywordsAndNoSlides) {
  reply(Op::Listing,
        R"({"title":"FitPro","subtitle":"Short one","description":"D","short_description":"x"})");
  // With an empty page text the information is the idea alone, without a trailing blank line; the
  // prompt check below relies on that.
  const json::Json got = listing_of(create(request("google_play", "de", 0, 0), ""));
  EXPECT_EQ(got["target_keywords"], "[]");
  EXPECT_EQ(got["screenshots_json"], "[]");
  EXPECT_EQ(got["image_assets"], "{}");
  EXPECT_EQ(got["project_id"], 0);
  EXPECT_EQ(got["screenshot_project_id"], 0);
  // Google Play: one request only, no headlines or texts for "[]" slides.
  EXPECT_THAT(ops(), ElementsAre(Op::Listing));
  // An empty keyword list: the information text stands in as the one keyword.
  EXPECT_THAT(calls(Op::Listing)[0].user(), HasSubstr("listing): A gym log\n"));

  // A screenshot project id without a row is ignored the same way.
  const json::Json missing = listing_of(create(request("google_play", "de", 0, 4242)));
  EXPECT_EQ(missing["screenshots_json"], "[]");
  EXPECT_EQ(missing["image_assets"], "{}");
  // The id is stored as requested even though no such project exists.
  EXPECT_EQ(missing["screenshot_project_id"], 4242);
}

TEST_F(CreateListing, AFailedGenerationStoresNothing) {
  // Only the listing request fails. The extra fields still have good replies, and these must not
  // be enough to store a row.
  script(Op::Listing,
         [](const test::ChatCall&) { return test::FakeAiServer::error(400, "model says no"); });
  const Answer answer = create(request("app_store", "de", 0, 0));
  EXPECT_FALSE(answer.ok);
  EXPECT_THAT(answer.text, HasSubstr("model says no"));
  // The count is text because listing_count() gives "?" when the query fails, which can't pass for
  // zero.
  EXPECT_EQ(listing_count(), "0");
}

// A model that answers every prompt with one word (as a misconfigured endpoint may) gives the
// parse error and stores nothing.
TEST_F(CreateListing, AReplyThatIsNoListingIsAnErrorAndStoresNothing) {
  // The request itself succeeds here; the failure comes from parsing its content.
  reply(Op::Listing, "ok");
  const Answer answer = create(request("google_play", "de", 0, 0));
  EXPECT_FALSE(answer.ok);
  EXPECT_THAT(answer.text, HasSubstr("Failed to parse listing JSON"));
  EXPECT_EQ(listing_count(), "0");
}

// Unlike a failed generation, a failed translation is not fatal: the listing is created with the
// slides as the rewrite left them.
TEST_F(CreateListing, AFailedSlideTranslationKeepsTheRewrittenSlides) {
  const auto shots = screenshot_project();
  script(Op::SlideTranslate,
         [](const test::ChatCall&) { return test::FakeAiServer::error(400, "nope"); });
  const json::Json got = listing_of(create(request("app_store", "de", 0, shots)));
  const json::Json slides = *json::parse(got["screenshots_json"].get<std::string>());
  EXPECT_EQ(slides[0]["elements"][0]["props"]["content"], "New head line");
  // The command succeeds, so the log is the one place where the failure shows. The text must match
  // exactly, including the dash written as an escape.
  const auto warning = logs_.find("Failed to translate screenshot texts \u2014 using original");
  ASSERT_TRUE(warning.has_value());
  EXPECT_TRUE(warning->field("error").has_value());
}

TEST_F(CreateListing, AProjectWhoseKeywordsCantBeReadEndsTheCommand) {
  // A second connection to the same file removes the table underneath the running commands, which
  // makes the keyword query fail for real.
  auto conn =
      db::Connection::open((env_.dir() / db::kDatabaseFileName).string(), SQLITE_OPEN_READWRITE);
  ASSERT_TRUE(conn.has_value());
  ASSERT_TRUE(conn->execute_batch("DROP TABLE keyword_results").has_value());
  // Project 1 needs no row of its own, since the query already fails on the missing table.
  const Answer answer = create(request("app_store", "de", 1, 0));
  EXPECT_FALSE(answer.ok);
  EXPECT_THAT(answer.text, HasSubstr("keyword_results"));
  // Keywords are read before anything is generated, so a database error costs no AI request.
  EXPECT_EQ(ai_.chat_count(), 0u);
}

// ---- Pure parts ----

TEST(CreatedListing, AppNameAndTextsFromTheGeneratedObject) {
  // Filled by position, in the same order as the array form of the request: name, idea, URL,
  // store, language, project 7, screenshot project 9.
  CreateListingRequest request{"Brand", "", "https://a", "app_store", "fr", 7, 9};
  struct Case {
    const char* generated;
    const char* app_name;
  };
  // The first of title and app_name that is a string wins, otherwise the brand. An empty title is
  // still a string and gives "", while the number 5 is passed over and "A" is taken.
  const Case cases[] = {
      {R"({"title":"T","app_name":"A"})", "T"},
      {R"({"app_name":"A"})", "A"},
      {R"({"title":5,"app_name":"A"})", "A"},
      {R"({"title":"","app_name":"A"})", ""},
      {R"({})", "Brand"},
      {R"({"title":null,"app_name":["x"]})", "Brand"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.generated);
    const auto l = created_listing(request, *json::parse(c.generated), {"a", "b c"}, "[]", "{}");
    EXPECT_EQ(l.app_name, c.app_name);
    EXPECT_EQ(l.brand_name, "Brand");
    EXPECT_EQ(l.subtitle, "");
    EXPECT_EQ(l.target_keywords, R"(["a","b c"])");
    // Stays 0 here because the listing has no id before it is stored.
    EXPECT_EQ(l.listing_group_id, 0u);
    EXPECT_EQ(l.project_id, 7u);
    EXPECT_EQ(l.screenshot_project_id, 9u);
  }
  // A number is not turned into text: a description of 1 gives "", not "1".
  const auto l = created_listing(request, *json::parse(R"({"description":1,"whats_new":"W"})"), {},
                                 "[]", "{}");
  EXPECT_EQ(l.description, "");
  EXPECT_EQ(l.whats_new, "W");
  EXPECT_EQ(l.target_keywords, "[]");
}

TEST(CreationHeadlineContext, SubtitleElseShortDescriptionElseKeywords) {
  const std::vector<std::string> keywords = {"fitness", "gym"};
  struct Case {
    const char* generated;
    const char* context;
  };
  // The first of the two members that is present decides, and if it is empty or no string the
  // keywords are used. So a subtitle of 3 leads to "fitness, gym" and not to "Short", unlike the
  // app name, where a title of 5 falls through to the next member.
  const Case cases[] = {
      {R"({"subtitle":"Sub","short_description":"Short"})", "Sub"},
      {R"({"short_description":"Short"})", "Short"},
      {R"({"subtitle":"","short_description":"Short"})", "fitness, gym"},
      {R"({"subtitle":3,"short_description":"Short"})", "fitness, gym"},
      {R"({"short_description":""})", "fitness, gym"},
      {R"({})", "fitness, gym"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.generated);
    EXPECT_EQ(creation_headline_context(*json::parse(c.generated), keywords), c.context);
  }
  // Without texts or keywords the context is empty, not an error.
  EXPECT_EQ(creation_headline_context(*json::parse("{}"), {}), "");
}

// ---- cmd_generate_listing ----

class GenerateListing : public AiListingCommands {
 protected:
  // Scripts the listing and the extra fields but nothing for slides, so a slide request would get
  // an error reply.
  void SetUp() override {
    reply(Op::Listing, std::string(kListingReply));
    reply(Op::KeywordsField, "gym,log");
    reply(Op::PromoField, "Promo");
    reply(Op::WhatsNewField, "Fixes");
  }
  // This command has no appInfo argument; the page text is the request's own app_info member.
  Answer generate(const json::Json& request) {
    json::Json args = json::Json::object();
    args["request"] = request;
    args["aiConfig"] = *json::parse(ai_config());
    return call("cmd_generate_listing", json::to_compact(args));
  }
};

TEST_F(GenerateListing, ChoosesTheGeneratorByStoreAndField) {
  // Both plain kinds send one request and return the same object. They differ in the system
  // prompt, which is how the test tells them apart.
  enum Generator { PlainNoStore, Plain, Full };
  struct Case {
    const char* store;
    const char* field;
    Generator generator;
  };
  // An empty store gives the plain generator without a store, whatever the field. With a store, an
  // empty field or one of the three extra App Store fields gives the full listing, and title,
  // subtitle or description the plain one. So "keywords" is PlainNoStore without a store but Full
  // for "app_store".
  const Case cases[] = {
      {"", "", PlainNoStore},           {"", "keywords", PlainNoStore},
      {"", "title", PlainNoStore},      {"app_store", "", Full},
      {"app_store", "whats_new", Full}, {"app_store", "promotional_text", Full},
      {"app_store", "keywords", Full},  {"app_store", "subtitle", Plain},
      {"app_store", "title", Plain},    {"google_play", "description", Plain},
      {"google_play", "", Full},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.store) + "/" + c.field);
    const std::size_t before = ai_.chat_count();
    const json::Json req = {{"keywords", {"fitness"}}, {"language", "de"},     {"tone", "casual"},
                            {"store", c.store},        {"app_name", "FitPro"}, {"app_info", ""},
                            {"field", c.field}};
    const json::Json got = listing_of(generate(req));
    const auto all = ai_.chat_calls();
    ASSERT_GT(all.size(), before);
    // calls() returns a new vector, so it is kept in a variable: listing_call refers to its last
    // element and would dangle if taken from the temporary.
    const auto listing_calls = calls(Op::Listing);
    const test::ChatCall& listing_call = listing_calls.back();
    if (c.generator == Full) {
      // The full listing: professional tone, brand as the information, app_name member.
      EXPECT_THAT(listing_call.user(), HasSubstr("Tone: professional"));
      // The full generator renames the model's title to app_name, so finding "title" would mean
      // the plain path had run.
      EXPECT_TRUE(got.contains("app_name"));
      EXPECT_FALSE(got.contains("title"));
      // For the App Store, the listing and three extra fields make 4 requests; Google Play needs
      // the listing alone.
      EXPECT_EQ(all.size() - before, std::string(c.store) == "app_store" ? 4u : 1u);
      if (std::string(c.store) == "app_store") {
        // app_info is empty in these requests, so the app name takes its place.
        EXPECT_THAT(calls(Op::KeywordsField).back().user(), HasSubstr("App info: FitPro\n"));
      }
    } else {
      // The plain generator: the request's tone, the generated object unchanged.
      EXPECT_EQ(all.size() - before, 1u);
      EXPECT_THAT(listing_call.user(), HasSubstr("Tone: casual"));
      EXPECT_EQ(got, *json::parse(kListingReply));
      const bool tagline =
          listing_call.system().find("Short tagline below the title") != std::string::npos;
      // The tagline wording belongs to the prompt used without a store; finding it with a store
      // would mean the wrong plain generator.
      EXPECT_EQ(tagline, c.generator == PlainNoStore);
    }
  }
  EXPECT_EQ(listing_count(), "0");  // never stores anything
}

TEST_F(GenerateListing, TheFullGeneratorTakesAppInfoWhenGiven) {
  // The array form, in the order keywords, language, tone, store, app name, app info, field. The
  // app name is given as well, so the check shows that "Page text" takes precedence over it.
  const json::Json req = json::Json::array(
      {json::Json::array({"fitness"}), "en", "playful", "app_store", "FitPro", "Page text", ""});
  ASSERT_TRUE(generate(req).ok);
  EXPECT_THAT(calls(Op::KeywordsField)[0].user(), HasSubstr("App info: Page text\n"));
}

TEST_F(GenerateListing, AnAiFailureIsTheRejection) {
  script(Op::Listing, [](const test::ChatCall&) { return test::FakeAiServer::error(400, "nah"); });
  // Without a store this takes the plain generator, so the failing request is the only one.
  const Answer answer = generate({{"keywords", {"a"}}, {"language", "en"}, {"tone", "casual"}});
  EXPECT_FALSE(answer.ok);
  EXPECT_THAT(answer.text, HasSubstr("nah"));
}

// ---- Request decoding ----

TEST(ListingRequests, ObjectAndArrayFormsWithDefaults) {
  // app_name and app_idea may be missing and become empty, and the unknown member "extra" is
  // ignored.
  auto create = json::decode<CreateListingRequest>(*json::parse(
      R"({"app_url":"u","store":"app_store","language":"de","project_id":3,"screenshot_project_id":0,"extra":1})"));
  ASSERT_TRUE(create.has_value()) << create.error();
  EXPECT_EQ(create->app_name, "");
  EXPECT_EQ(create->app_idea, "");
  EXPECT_EQ(create->project_id, 3u);

  auto from_array =
      json::decode<CreateListingRequest>(*json::parse(R"(["n","i","u","google_play","fr",1,2])"));
  ASSERT_TRUE(from_array.has_value()) << from_array.error();
  EXPECT_EQ(from_array->app_name, "n");
  EXPECT_EQ(from_array->app_idea, "i");
  EXPECT_EQ(from_array->store, "google_play");
  EXPECT_EQ(from_array->screenshot_project_id, 2u);

  // Three elements are enough here, because the four after tone have defaults. A create request in
  // array form must have all seven, as the refusals below show.
  auto listing = json::decode<ListingRequest>(*json::parse(R"([["a","b"],"de","casual"])"));
  ASSERT_TRUE(listing.has_value()) << listing.error();
  EXPECT_THAT(listing->keywords, ElementsAre("a", "b"));
  EXPECT_EQ(listing->store, "");
  EXPECT_EQ(listing->field, "");
  auto listing_object = json::decode<ListingRequest>(
      *json::parse(R"({"keywords":[],"language":"de","tone":"casual","field":"title"})"));
  ASSERT_TRUE(listing_object.has_value()) << listing_object.error();
  EXPECT_EQ(listing_object->field, "title");
  EXPECT_EQ(listing_object->app_info, "");
}

// Refusals reach the caller in the dispatcher's frame, before any AI request.
TEST_F(GenerateListing, RequestsThatDontDecodeAreRefused) {
  struct Case {
    const char* command;
    const char* request;
    const char* reason;
  };
  // Each request breaks a single rule, so the expected reason is unambiguous. Duplicates are
  // refused even though unknown members are accepted, and too short and too long arrays get
  // different messages.
  const Case cases[] = {
      {"cmd_create_listing_with_ai",
       R"({"store":"app_store","language":"de","project_id":0,"screenshot_project_id":0})",
       "missing field `app_url`"},
      {"cmd_create_listing_with_ai",
       R"({"app_url":"u","store":"a","store":"b","language":"de","project_id":0,"screenshot_project_id":0})",
       "duplicate field `store`"},
      {"cmd_create_listing_with_ai",
       R"({"app_url":"u","store":"a","language":"de","project_id":-1,"screenshot_project_id":0})",
       "invalid value: integer `-1`, expected u64"},
      {"cmd_create_listing_with_ai",
       R"({"app_url":"u","store":"a","language":"de","project_id":0,"screenshot_project_id":1.5})",
       "invalid type: floating point `1.5`, expected u64"},
      {"cmd_create_listing_with_ai",
       R"({"app_name":7,"app_url":"u","store":"a","language":"de","project_id":0,"screenshot_project_id":0})",
       "invalid type: integer `7`, expected a string"},
      {"cmd_create_listing_with_ai", R"(["n","i","u","app_store","fr",1])",
       "invalid length 6, expected struct CreateListingRequest with 7 elements"},
      {"cmd_create_listing_with_ai", R"(["n","i","u","app_store","fr",1,2,3])",
       "invalid length 8, expected fewer elements in array"},
      {"cmd_generate_listing", R"({"keywords":["a"],"language":"de"})", "missing field `tone`"},
      {"cmd_generate_listing", R"([["a"],"de"])",
       "invalid length 2, expected struct ListingRequest with 7 elements"},
      {"cmd_generate_listing", R"([["a"],"de","casual","","","","",""])",
       "invalid length 8, expected fewer elements in array"},
      {"cmd_generate_listing",
       R"({"keywords":["a"],"language":"de","tone":"x","field":"a","field":"b"})",
       "duplicate field `field`"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.request);
    // The arguments are joined as text because a Json object would hold one member per name, and
    // the duplicate fields would be lost before reaching the decoder. Both commands get appInfo,
    // which cmd_generate_listing doesn't use.
    const std::string args = std::string(R"({"request":)") + c.request +
                             R"(,"appInfo":"","aiConfig":)" + ai_config() + "}";
    const Answer answer = call(c.command, args);
    EXPECT_FALSE(answer.ok);
    // The whole text is compared, since the frame names both the argument and the command.
    EXPECT_EQ(answer.text,
              std::string("invalid args `request` for command `") + c.command + "`: " + c.reason);
  }
  // Checked once after the loop, so it covers all the cases.
  EXPECT_EQ(ai_.chat_count(), 0u);
}

}  // namespace
}  // namespace kavrel::commands::testing
