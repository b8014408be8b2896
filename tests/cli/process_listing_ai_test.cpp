// create-listing and expand run by the built executable against the fake AI endpoint (and,
// for the optimized expansion, the loopback store world): what is printed, what is stored,
// and that a failed run stores nothing.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "cli_env.h"
#include "db/database.h"
#include "json/json.h"
#include "support/fake_ai_server.h"
#include "support/fake_stores.h"

namespace kavrel::test {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

// Runs create-listing and expand against a scripted AI server and checks the printed listing, the
// stored rows and the calls made. SetUp installs one chat handler that sorts a prompt into a kind
// by phrases in its text, counts it and answers with the reply registered for that kind. Tests
// seed rows through the database, swap replies with reply(), run the command and read the result
// back. The handler and the tests share replies_ and counts_ under mutex_. Since kinds hang on
// wording, the phrases must follow the program's prompts: an unmatched prompt falls into "other"
// and gets an empty list.
constexpr std::string_view kListingReply =
    R"({"title": "Pandanotizen", "subtitle": "Notizen mit Panda", "description": "Neue Beschreibung"})";
// One slide with a headline and an image kept in the asset map.
constexpr std::string_view kSlides =
    R"([{"elements":[{"id":"h1","props":{"content":"Write notes fast"},"type":"text"},)"
    R"({"id":"i1","props":{"src":"asset:img_1"},"type":"image"}]}])";
// The key has to match the asset:img_1 reference in kSlides, as the slides hold just the name of
// the image.
constexpr std::string_view kAssets = R"({"img_1":"data:image/png;base64,AAAA"})";

std::string settings_for(const FakeAiServer& ai) {
  json::Json settings = json::Json::object();
  settings["cliAuthEnabled"] = false;
  settings["apiBaseUrl"] = ai.base_url();
  settings["modelName"] = "model-x";
  return json::to_compact(settings);
}

// Needs the ordered JSON type, since the test compares the keys in the order in which they were
// printed.
std::vector<std::string> keys_of(const json::OrderedJson& object) {
  std::vector<std::string> keys;
  for (auto it = object.begin(); it != object.end(); ++it) keys.push_back(it.key());
  return keys;
}

// A line break at the end adds no empty last line, but blank lines in between are kept: "a\n\nb\n"
// gives a, an empty string and b. Text without a final line break still yields its last line.
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

class ProcessListingAi : public ::testing::Test {
 protected:
  void SetUp() override {
    ai_.on_chat([this](const ChatCall& call) {
      const std::string user = call.user();
      // Held from the count to the copy of the reply, because the server answers requests while
      // the test thread may be using the same maps.
      std::lock_guard lock(mutex_);
      std::string kind = "other";
      // The checks are not exclusive and the last match wins, so the specific phrases must come
      // after the general "Tone: ". A prompt that holds both that and "App Store keyword field"
      // counts as keywords.
      if (user.find("Tone: ") != std::string::npos) kind = "listing";
      if (user.find("App Store keyword field") != std::string::npos) kind = "keywords";
      if (user.find("App Store promotional text") != std::string::npos) kind = "promo";
      if (user.find("App Store release notes") != std::string::npos) kind = "whats_new";
      if (user.find("Rewrite all texts now") != std::string::npos) kind = "headlines";
      if (user.find("Generate 10 ASO keywords") != std::string::npos) kind = "brainstorm";
      ++counts_[kind];
      auto it = replies_.find(kind);
      return it != replies_.end() ? it->second : FakeAiServer::completion("[]");
    });
    // Defaults for a run that succeeds; a test replaces a single kind and leaves the others.
    // "brainstorm" has none, so it gets the empty list until a test sets one.
    reply("listing", FakeAiServer::completion(kListingReply));
    reply("keywords", FakeAiServer::completion("notizen,panda"));
    reply("promo", FakeAiServer::completion("Jetzt neu"));
    reply("whats_new", FakeAiServer::completion("Fehler behoben"));
    // The reply is a numbered list; the tests expect the text without the "1. " in the slide.
    reply("headlines", FakeAiServer::completion("1. Schnell Notizen schreiben"));
    env_.write_settings(settings_for(ai_));
    auto database = db::Database::init(env_.data_dir());
    ASSERT_TRUE(database) << database.error().message;
    ASSERT_TRUE(database->create_project("Default", ""));
  }

  // The new reply holds until the next call for the same kind, so a test that makes a kind fail
  // has to set it back before a run that should succeed. The count stays as it was.
  void reply(const std::string& kind, Reply r) {
    std::lock_guard lock(mutex_);
    replies_[kind] = std::move(r);
  }
  // Counts run on through the whole test and include calls answered with an error, so a test with
  // several runs compares with an earlier value. A kind not seen yet is inserted as 0.
  int count(const std::string& kind) {
    std::lock_guard lock(mutex_);
    return counts_[kind];
  }

  // Gives a new handle each time. Tests often seed inside a block so that the handle is closed
  // before the command opens the same database.
  db::Database open() const {
    auto database = db::Database::init(env_.data_dir());
    EXPECT_TRUE(database) << database.error().message;
    return std::move(*database);
  }

  // An App Store listing in English with slides, stored in a group of its own (or, with
  // `grouped` false, in group 0 the way older or imported data has it).
  db::StoreListing add_source(bool grouped = true, std::string slides = std::string(kSlides)) {
    auto database = open();
    db::StoreListing l;
    l.store = "app_store";
    l.language = "en";
    l.brand_name = "Panda";
    l.app_name = "Panda Notes";
    l.description = "Notes with a panda";
    l.screenshots_json = std::move(slides);
    l.image_assets = std::string(kAssets);
    l.feature_graphic = "fg.png";
    l.app_url = "https://apps.example/id123";
    // No screenshot project is stored under this id; the quick expansion is expected to copy the
    // number as it stands.
    l.screenshot_project_id = 4;
    // The space after the comma shows whether an expansion rewrites the array compactly or copies
    // the text.
    l.target_keywords = R"(["notes", "panda"])";
    auto created = database.create_listing(l);
    EXPECT_TRUE(created) << created.error().message;
    // create_listing puts a new row into a group of its own, so group 0 takes a second write. The
    // row is then read again, because tests compare the returned source with the stored row as a
    // whole, times included.
    if (!grouped) {
      created->listing_group_id = 0;
      EXPECT_TRUE(database.save_listing(*created));
      created = database.get_listing_by_id(created->id);
    }
    return *created;
  }

  // A project whose one scan found German keywords in both stores and an English one.
  std::uint64_t add_project_with_keywords() {
    auto database = open();
    auto project = database.create_project("Research", "");
    EXPECT_TRUE(project);
    const auto project_id = static_cast<std::uint64_t>(*project);
    auto scan = database.create_scan("notes", {"de", "en"}, project_id);
    EXPECT_TRUE(scan);
    struct Row {
      const char* language;
      const char* store;
      const char* keyword;
      std::uint8_t score;
    };
    // The scores do not follow the order of insertion: the German Google Play rows are saved as 60
    // then 80 but must come back as "notiz app", "panda notizen". The English row has the highest
    // score, 99, so it would show up if the language were not filtered.
    for (const Row& row :
         {Row{"de", "Google Play", "panda notizen", 60}, Row{"de", "Google Play", "notiz app", 80},
          Row{"de", "App Store", "ios notizen", 90}, Row{"en", "App Store", "notes", 99}}) {
      db::KeywordResult result;
      result.language = row.language;
      result.store = row.store;
      result.english_keyword = row.keyword;
      result.translated_keyword = row.keyword;
      result.opportunity_score = row.score;
      EXPECT_TRUE(database.save_keyword_result(static_cast<std::uint64_t>(*scan), result));
    }
    // A scan left open without an owner is closed by the next start of the program, so this one is
    // finished here.
    EXPECT_TRUE(database.update_scan_status(static_cast<std::uint64_t>(*scan), "done"));
    return project_id;
  }

  // A failed query returns 0 but is recorded as a failure, so a test that expects 0 does not pass
  // on it.
  std::size_t listing_count() {
    auto all = open().get_all_listings();
    EXPECT_TRUE(all);
    return all ? all->size() : 0;
  }

  FakeAiServer ai_;
  CliEnv env_;
  std::mutex mutex_;
  std::map<std::string, Reply> replies_;
  std::map<std::string, int> counts_;
};

// ---- create-listing ---------------------------------------------------------------------

TEST_F(ProcessListingAi, CreateListingStoresAndPrintsTheGeneratedListing) {
  std::uint64_t shots = 0;
  {
    auto database = open();
    db::ScreenshotProject project;
    project.name = "Shots";
    project.slides_json = std::string(kSlides);
    project.image_assets = std::string(kAssets);
    auto saved = database.save_screenshot_project(project);
    ASSERT_TRUE(saved);
    shots = *saved;
  }
  // The keyword list is split at commas, trimmed and freed of empty parts, but duplicates stay: "
  // notizen , ,panda notes,,notizen," leaves notizen, panda notes and notizen, hence the 3 in the
  // message.
  const ProcessResult r =
      env_.run({"create-listing", "--app-idea", "A note app", "--app-url", "https://x.example",
                "--brand-name", "Panda", "--language", "de", "--screenshot-project-id",
                std::to_string(shots), "--keywords", " notizen , ,panda notes,,notizen,"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "Generating listing with AI (3 keywords)...\n");

  ASSERT_TRUE(r.out.starts_with("{\n  \"id\": ")) << r.out;
  ASSERT_TRUE(r.out.ends_with("\n}\n"));
  auto doc = json::parse_ordered(r.out);
  ASSERT_TRUE(doc) << doc.error();
  EXPECT_THAT(
      keys_of(*doc),
      ElementsAre("id", "project_id", "store", "language", "brand_name", "app_name", "description",
                  "subtitle", "keywords", "promotional_text", "whats_new", "short_description",
                  "screenshots_json", "image_assets", "feature_graphic", "preview_video_url",
                  "app_url", "screenshot_project_id", "target_keywords", "listing_group_id",
                  "created_at", "updated_at"));
  const auto id = (*doc)["id"].get<std::uint64_t>();
  // A new listing heads its own group, so both numbers are equal.
  EXPECT_EQ((*doc)["listing_group_id"].get<std::uint64_t>(), id);
  EXPECT_EQ((*doc)["store"], "app_store");
  EXPECT_EQ((*doc)["language"], "de");
  EXPECT_EQ((*doc)["app_name"], "Pandanotizen");
  EXPECT_EQ((*doc)["subtitle"], "Notizen mit Panda");
  EXPECT_EQ((*doc)["keywords"], "notizen,panda");
  EXPECT_EQ((*doc)["promotional_text"], "Jetzt neu");
  // The second text of the reply lands in subtitle for the App Store; the optimized test below
  // finds the same text in short_description for Google Play.
  EXPECT_EQ((*doc)["short_description"], "");
  EXPECT_EQ((*doc)["screenshots_json"], kSlides);
  EXPECT_EQ((*doc)["image_assets"], kAssets);
  EXPECT_EQ((*doc)["app_url"], "https://x.example");
  EXPECT_EQ((*doc)["target_keywords"], R"(["notizen","panda notes","notizen"])");
  EXPECT_NE((*doc)["created_at"], "");

  // The idea, not the address, went to the model, with the trimmed keywords.
  ASSERT_GE(ai_.chat_calls().size(), 1u);
  // The loop skips the prompts for other fields, so without this flag a run that sent no listing
  // prompt would pass.
  bool saw_listing = false;
  for (const auto& call : ai_.chat_calls()) {
    if (call.user().find("Tone: ") == std::string::npos) continue;
    saw_listing = true;
    EXPECT_THAT(call.user(), HasSubstr("notizen, panda notes, notizen"));
  }
  EXPECT_TRUE(saw_listing);
  auto stored = open().get_listing_by_id(id);
  ASSERT_TRUE(stored);
  // Ties the output to the stored row, with id and times, and not just to what the model returned.
  EXPECT_EQ(db::store_listing_to_pretty_json(*stored) + "\n", r.out);
}

TEST_F(ProcessListingAi, CreateListingRefusesOrStoresNothingOnFailure) {
  // Nothing to write from.
  ProcessResult r = env_.run({"create-listing", "--keywords", "notes"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_THAT(r.err, HasSubstr("Error: Provide --app-idea or --app-url, or use --project-id to "
                               "pull keywords from a research project.\n"));
  EXPECT_EQ(count("listing"), 0);

  // Negative ids name no record: refused before any AI call.
  for (const auto& [option, error] :
       {std::pair{"--project-id=-5", "Error: Project #-5 not found\n"},
        std::pair{"--screenshot-project-id=-3", "Error: Screenshot project #-3 not found\n"}}) {
    // A valid idea is passed along so that the negative id is the one reason left to refuse.
    r = env_.run({"create-listing", "--app-idea", "notes", option});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, error);
  }
  EXPECT_EQ(ai_.chat_count(), 0u);

  // The model fails: the generator's error, no listing.
  const int keyword_calls = count("keywords");
  // With no --store the run is for the App Store, and it asks for the keyword field even though
  // the listing text fails. That one call is what the comparison with keyword_calls at the end
  // expects; the Google Play run adds none.
  reply("listing", FakeAiServer::error(400, "model not found"));
  r = env_.run(
      {"create-listing", "--app-url", "https://x.example", "--screenshot-project-id", "99"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_THAT(r.err, HasSubstr("model not found"));
  EXPECT_EQ(listing_count(), 0u);

  // A screenshot project that does not exist is no failure.
  reply("listing", FakeAiServer::completion(kListingReply));
  r = env_.run({"create-listing", "--app-url", "https://x.example", "--store", "google_play",
                "--screenshot-project-id", "99"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "Generating listing with AI (0 keywords)...\n");
  auto doc = json::parse(r.out);
  ASSERT_TRUE(doc);
  EXPECT_EQ((*doc)["screenshots_json"], "[]");
  EXPECT_EQ((*doc)["image_assets"], "{}");
  EXPECT_EQ((*doc)["screenshot_project_id"], 99);
  EXPECT_EQ((*doc)["target_keywords"], "[]");
  // The App Store run asked for its keyword field; Google Play has none.
  EXPECT_EQ(count("keywords"), keyword_calls + 1);
}

TEST_F(ProcessListingAi, CreateListingFromAProjectTakesItsBestKeywordsOfTheStore) {
  const std::string project = std::to_string(add_project_with_keywords());
  struct Case {
    std::string store, keywords;
  };
  // Only the exact code google_play reads Google Play's keywords; any other text, stored as
  // given, reads the App Store's.
  for (const Case& c : {Case{"google_play", R"(["notiz app","panda notizen"])"},
                        Case{"appstore", R"(["ios notizen"])"}}) {
    SCOPED_TRACE(c.store);
    const ProcessResult r = env_.run(
        {"create-listing", "--project-id", project, "--store", c.store, "--language", "de"});
    ASSERT_EQ(r.status, 0) << r.err;
    auto doc = json::parse(r.out);
    ASSERT_TRUE(doc) << r.out;
    EXPECT_EQ((*doc)["store"], c.store);
    EXPECT_EQ((*doc)["project_id"].get<std::uint64_t>(), std::stoull(project));
    // For Google Play the scores 80 and 60 put "notiz app" before "panda notizen"; the App Store
    // has one German row, so its list has one entry.
    EXPECT_EQ((*doc)["target_keywords"], c.keywords);
  }
}

// ---- expand, quick ----------------------------------------------------------------------

TEST_F(ProcessListingAi, QuickExpansionJoinsTheGroupWithRewrittenSlides) {
  const db::StoreListing source = add_source();
  const ProcessResult r =
      env_.run({"expand", "--listing-id", std::to_string(source.id), "--language", "de"});
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string id = std::to_string(source.id);
  EXPECT_THAT(lines_of(r.err),
              ElementsAre("Expanding listing " + id + " (app_store/en) \u2192 app_store/de [quick]",
                          "Generating listing in de...", "Rewriting screenshot texts..."));

  auto doc = json::parse_ordered(r.out);
  ASSERT_TRUE(doc) << r.out;
  EXPECT_TRUE(r.out.starts_with("{\n  \"id\": "));
  // The source heads its own group, so its id is the group the new listing must join.
  EXPECT_EQ((*doc)["listing_group_id"].get<std::uint64_t>(), source.id);
  EXPECT_EQ((*doc)["language"], "de");
  EXPECT_EQ((*doc)["brand_name"], "Panda");
  EXPECT_EQ((*doc)["app_name"], "Pandanotizen");
  EXPECT_EQ((*doc)["description"], "Neue Beschreibung");
  EXPECT_EQ((*doc)["feature_graphic"], "fg.png");
  EXPECT_EQ((*doc)["app_url"], source.app_url);
  EXPECT_EQ((*doc)["screenshot_project_id"], 4);
  // No project: the source's own target keywords, written compactly.
  EXPECT_EQ((*doc)["target_keywords"], R"(["notes","panda"])");
  // The headline is rewritten; the image stays a reference into the same asset map.
  auto slides = json::parse((*doc)["screenshots_json"].get<std::string>());
  ASSERT_TRUE(slides);
  EXPECT_EQ((*slides)[0]["elements"][0]["props"]["content"], "Schnell Notizen schreiben");
  EXPECT_EQ((*slides)[0]["elements"][1]["props"]["src"], "asset:img_1");
  EXPECT_EQ((*doc)["image_assets"], kAssets);
  EXPECT_EQ(count("headlines"), 1);

  auto database = open();
  auto siblings = database.get_listing_siblings(source.id);
  ASSERT_TRUE(siblings);
  ASSERT_EQ(siblings->size(), 2u);
  // The siblings are listed with the new German row first, so the source is at index 1.
  EXPECT_EQ(siblings->at(1), source);  // the source is never changed
}

TEST_F(ProcessListingAi, QuickExpansionKeywordsComeFromTheProjectElseTheSource) {
  const std::uint64_t project = add_project_with_keywords();
  struct Case {
    std::uint64_t project_id;
    std::string target_keywords, language, expected;
  };
  // In the last row a single number among the strings voids the whole array: the result is [], not
  // ["notes"].
  const Case cases[] = {
      // The project's best keywords for the store and target language win.
      {project, R"(["notes"])", "de", R"(["ios notizen"])"},
      // The project has none in French: the source's own, white space around them allowed.
      {project, " [\"notes\", \"panda\"] ", "fr", R"(["notes","panda"])"},
      // No project and no keyword array: none.
      {0, "", "fr", "[]"},
      {0, R"(["notes", 3])", "fr", "[]"},
  };
  // Each pass stores a new source, which gets a group of its own, so French can be the target
  // several times without being refused as existing.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.target_keywords + " " + c.language);
    db::StoreListing source;
    {
      auto database = open();
      db::StoreListing l;
      l.project_id = c.project_id;
      l.store = "app_store";
      l.language = "en";
      l.app_name = "Panda Notes";
      l.screenshots_json = "[]";
      l.target_keywords = c.target_keywords;
      auto created = database.create_listing(l);
      ASSERT_TRUE(created);
      source = *created;
    }
    const ProcessResult r =
        env_.run({"expand", "--listing-id", std::to_string(source.id), "--language", c.language});
    ASSERT_EQ(r.status, 0) << r.err;
    auto doc = json::parse(r.out);
    ASSERT_TRUE(doc) << r.out;
    EXPECT_EQ((*doc)["target_keywords"], c.expected);
    EXPECT_EQ((*doc)["project_id"].get<std::uint64_t>(), c.project_id);
  }
}

TEST_F(ProcessListingAi, QuickExpansionStoresInlineImagesOfOlderSlidesInTheAssetMap) {
  // Mixes both forms of image: i1 refers to the asset map, i2 carries its data in the slide.
  const std::string slides =
      R"([{"elements":[{"id":"h1","props":{"content":"Write notes fast"},"type":"text"},)"
      R"({"id":"i1","props":{"src":"asset:img_1"},"type":"image"},)"
      R"({"id":"i2","props":{"src":"data:image/png;base64,BBBB"},"type":"image"}]}])";
  const db::StoreListing source = add_source(true, slides);
  const ProcessResult r =
      env_.run({"expand", "--listing-id", std::to_string(source.id), "--language", "de"});
  ASSERT_EQ(r.status, 0) << r.err;
  auto doc = json::parse(r.out);
  ASSERT_TRUE(doc) << r.out;
  auto stored = json::parse((*doc)["screenshots_json"].get<std::string>());
  ASSERT_TRUE(stored);
  const auto& elements = (*stored)[0]["elements"];
  EXPECT_EQ(elements[0]["props"]["content"], "Schnell Notizen schreiben");
  EXPECT_EQ(elements[1]["props"]["src"], "asset:img_1");
  // img_1 is taken by the source's own image, so the moved one gets the next name, and both
  // entries must survive in the map.
  EXPECT_EQ(elements[2]["props"]["src"], "asset:img_2");
  auto assets = json::parse((*doc)["image_assets"].get<std::string>());
  ASSERT_TRUE(assets);
  EXPECT_EQ((*assets)["img_1"], "data:image/png;base64,AAAA");
  EXPECT_EQ((*assets)["img_2"], "data:image/png;base64,BBBB");
  // The model saw the headline, never the images.
  for (const auto& call : ai_.chat_calls()) {
    EXPECT_EQ(call.request.body.find("base64"), std::string::npos);
  }
}

TEST_F(ProcessListingAi, QuickExpansionKeepsSlidesItCannotRewrite) {
  struct Case {
    std::string slides;
    bool headline_call;
  };
  // No slides stay as they are, without a call; a failed rewrite keeps the texts.
  reply("headlines", FakeAiServer::error(400, "no"));
  // An empty string must stay an empty string and not become []; in the third case the call is
  // made and fails, yet the command succeeds with the old texts.
  for (const Case& c : {Case{"[]", false}, Case{"", false}, Case{std::string(kSlides), true}}) {
    SCOPED_TRACE(c.slides);
    const int before = count("headlines");
    const db::StoreListing source = add_source(true, c.slides);
    const ProcessResult r =
        env_.run({"expand", "--listing-id", std::to_string(source.id), "--language", "fr"});
    ASSERT_EQ(r.status, 0) << r.err;
    auto doc = json::parse(r.out);
    ASSERT_TRUE(doc);
    EXPECT_EQ((*doc)["screenshots_json"], c.slides);
    EXPECT_EQ((*doc)["image_assets"], kAssets);
    EXPECT_EQ(count("headlines") - before, c.headline_call ? 1 : 0);
  }
}

TEST_F(ProcessListingAi, ExpansionRefusals) {
  const db::StoreListing source = add_source();
  db::StoreListing german;
  {
    auto database = open();
    // The copy keeps the group of the source, which makes it a sibling; create_listing gives it an
    // id of its own, and the message for de must name that one.
    db::StoreListing l = source;
    l.language = "de";
    auto created = database.create_listing(l);
    ASSERT_TRUE(created);
    german = *created;
  }
  const std::string src = std::to_string(source.id);
  const std::string de = std::to_string(german.id);
  struct Case {
    std::string language, mode, error;
    bool progress_line;
  };
  // An existing language is refused before the progress line, in either mode; the mode is checked
  // after it, so the unknown one still prints the line. "Quick" is unknown because case counts.
  const Case cases[] = {
      {"en", "quick",
       "A EN listing already exists (ID " + src + "). Use get-listing --id " + src + " instead.",
       false},
      {"de", "optimized",
       "A DE listing already exists (ID " + de + "). Use get-listing --id " + de + " instead.",
       false},
      {"fr", "Quick", "Unknown mode: Quick. Use 'quick' or 'optimized'.", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.language + " " + c.mode);
    const ProcessResult r =
        env_.run({"expand", "--listing-id", src, "--language", c.language, "--mode", c.mode});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    const std::string progress = "Expanding listing " + src + " (app_store/en) \u2192 app_store/" +
                                 c.language + " [" + c.mode + "]\n";
    EXPECT_EQ(r.err, (c.progress_line ? progress : "") + "Error: " + c.error + "\n");
  }
  // Case matters: DE is not de.
  reply("headlines", FakeAiServer::completion("1. X"));
  const ProcessResult upper = env_.run({"expand", "--listing-id", src, "--language", "DE"});
  EXPECT_EQ(upper.status, 0) << upper.err;

  const ProcessResult missing = env_.run({"expand", "--listing-id", "9999", "--language", "fr"});
  EXPECT_EQ(missing.status, 1);
  EXPECT_EQ(missing.err, "Error: Query returned no rows\n");
  // Of the runs above, just the DE one reached the model; the refusals and the missing id stopped
  // before generation.
  EXPECT_EQ(count("listing"), 1);
}

TEST_F(ProcessListingAi, ASourceWithoutGroupHeadsTheGroupItsExpansionJoins) {
  const db::StoreListing source = add_source(false);
  ASSERT_EQ(source.listing_group_id, 0u);
  const std::string src = std::to_string(source.id);

  // Its own language is taken, also without a group.
  ProcessResult r = env_.run({"expand", "--listing-id", src, "--language", "en"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "Error: A EN listing already exists (ID " + src + "). Use get-listing --id " +
                       src + " instead.\n");

  r = env_.run({"expand", "--listing-id", src, "--language", "ja"});
  ASSERT_EQ(r.status, 0) << r.err;
  auto doc = json::parse(r.out);
  ASSERT_TRUE(doc);
  // The expansion changes the group of the source from 0 to its own id and puts the new listing
  // into it; the next check reads the source back to see that change.
  EXPECT_EQ((*doc)["listing_group_id"].get<std::uint64_t>(), source.id);
  auto database = open();
  auto head = database.get_listing_by_id(source.id);
  ASSERT_TRUE(head);
  EXPECT_EQ(head->listing_group_id, source.id);
  auto siblings = database.get_listing_siblings(source.id);
  ASSERT_TRUE(siblings);
  EXPECT_EQ(siblings->size(), 2u);
}

TEST_F(ProcessListingAi, AFailedGenerationStoresNothingAndLeavesTheSourceAlone) {
  // A source in group 0 shows whether the group is written before the model answers: had it been
  // set early, the comparison of whole rows at the end would differ.
  const db::StoreListing source = add_source(false);
  reply("listing", FakeAiServer::error(400, "context length exceeded"));
  const ProcessResult r =
      env_.run({"expand", "--listing-id", std::to_string(source.id), "--language", "it"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_THAT(r.err, HasSubstr("context length exceeded"));
  // The headlines are rewritten after the listing text, so a failure there ends the run before
  // that call.
  EXPECT_EQ(count("headlines"), 0);
  EXPECT_EQ(listing_count(), 1u);
  auto after = open().get_listing_by_id(source.id);
  ASSERT_TRUE(after);
  EXPECT_EQ(*after, source);  // still in group 0
}

// ---- expand, optimized ------------------------------------------------------------------

TEST_F(ProcessListingAi, OptimizedExpansionScansTheTargetLanguageInTheSourcesStore) {
  FakeStoreWorld stores;
  std::map<std::string, std::string> env;
  for (const auto& [name, value] : stores.environment()) env[name] = value;
  // The scan gets these two as ideas from the model; the default reply would give it an empty
  // list.
  reply("brainstorm", FakeAiServer::completion(R"(["panda notes", "note taking"])"));

  db::StoreListing source;
  {
    auto database = open();
    db::StoreListing l;
    l.store = "google_play";
    l.language = "de";
    l.app_name = "Pandanotizen";
    l.description = "Notizen";
    l.screenshots_json = std::string(kSlides);
    l.image_assets = std::string(kAssets);
    l.screenshot_project_id = 3;
    l.app_url = "https://play.example/?id=x";
    auto created = database.create_listing(l);
    ASSERT_TRUE(created);
    source = *created;
  }
  const ProcessResult r = env_.run({"expand", "--listing-id", std::to_string(source.id),
                                    "--language", "en", "--mode", "optimized"},
                                   env);
  ASSERT_EQ(r.status, 0) << r.err;
  const auto lines = lines_of(r.err);
  // The number of progress lines the scan prints is not fixed, so the test pins the first two and
  // the last two lines and leaves the middle open.
  ASSERT_GE(lines.size(), 4u);
  EXPECT_EQ(lines[0], "Expanding listing " + std::to_string(source.id) +
                          " (google_play/de) \u2192 google_play/en [optimized]");
  EXPECT_EQ(lines[1], "Scanning keywords for google_play/en...");
  EXPECT_TRUE(lines[lines.size() - 2].starts_with("Scan ")) << r.err;
  EXPECT_THAT(lines[lines.size() - 2], HasSubstr(" complete, "));
  EXPECT_EQ(lines.back(), "Generating optimized listing...");

  auto doc = json::parse(r.out);
  ASSERT_TRUE(doc) << r.out;
  // Unlike the quick mode, this one starts with no slides, assets or screenshot project, and so
  // makes no headline call; the address and the group still come from the source.
  EXPECT_EQ((*doc)["screenshots_json"], "[]");
  EXPECT_EQ((*doc)["image_assets"], "{}");
  EXPECT_EQ((*doc)["screenshot_project_id"], 0);
  EXPECT_EQ((*doc)["app_url"], source.app_url);
  EXPECT_EQ((*doc)["listing_group_id"].get<std::uint64_t>(), source.id);
  EXPECT_EQ((*doc)["short_description"], "Notizen mit Panda");
  EXPECT_EQ(count("headlines"), 0);

  // The scan's keywords (fewer than fifteen here, so all of them) are the listing's target
  // keywords; only Google Play was searched. The stored results come back in another order
  // than the engine produced them, so the sets are compared.
  auto database = open();
  auto history = database.get_scan_history(std::nullopt);
  ASSERT_TRUE(history);
  ASSERT_EQ(history->size(), 1u);
  EXPECT_EQ(history->front().chosen_languages, "en");
  auto results = database.get_scan_results(history->front().id);
  ASSERT_TRUE(results);
  std::vector<std::string> expected;
  for (const auto& result : *results) {
    EXPECT_EQ(result.store, "Google Play");
    expected.push_back(result.english_keyword);
  }
  // Two empty lists would be equal in the final check, so an empty scan has to fail here.
  EXPECT_FALSE(expected.empty());
  // target_keywords is a JSON array inside a string, so it is parsed a second time.
  auto stored_keywords = json::parse((*doc)["target_keywords"].get<std::string>());
  ASSERT_TRUE(stored_keywords);
  auto got = stored_keywords->get<std::vector<std::string>>();
  std::sort(got.begin(), got.end());
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(got, expected);
}

}  // namespace
}  // namespace kavrel::test
