// The listing and screenshot-project subcommands against a prepared database.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <string>
#include <vector>

#include "cli_env.h"
#include "db/database.h"

namespace kavrel::test {
namespace {

// Checks the listing and screenshot commands by comparing their exact output, and the rows they
// leave, with data seeded beforehand. SetUp writes three listings and one screenshot project
// through db::Database, then sets their timestamps with raw SQL, so order and text are settled
// before a command starts. A test calls run(), reads rows back with stored() and turns them into
// expected text with listing_text(). Tests that change a row read it first, as the old update time
// is part of the printed text.
class ListingRunners : public ::testing::Test {
 protected:
  void SetUp() override {
    env_.disable_auth();
    auto database = db::Database::init(env_.data_dir());
    ASSERT_TRUE(database) << database.error().message;
    auto project = database->create_project("P", "");
    ASSERT_TRUE(project);
    project_ = static_cast<std::uint64_t>(*project);

    // One struct is altered between the inserts, so fields not set again carry over: the second
    // row keeps the project and brand of the first, and the third also keeps app_store, en and the
    // emptied fields.
    db::StoreListing base;
    base.project_id = project_;
    base.store = "google_play";
    base.language = "ja";
    base.brand_name = "Corvanta";
    base.app_name = "Notes \"JP\"";
    base.description = "line1\nline2";
    base.screenshots_json = R"([{"name":"s1"}])";
    base.image_assets = R"({"img_1":"data:image/png;base64,AAAA"})";
    base.target_keywords = R"(["notes","memo"])";
    base.app_url = "https://play.example/store/apps/details?id=a.b";
    auto ja = database->create_listing(base);
    base.store = "app_store";
    base.language = "en";
    base.app_name = "Notes";
    base.description = "";
    base.screenshots_json = "[]";
    base.image_assets = "{}";
    base.target_keywords = "[]";
    base.app_url = "";
    auto en = database->create_listing(base);
    // Project 0 puts this row outside project P, so it belongs in the full list but not in the
    // list for one project.
    base.project_id = 0;
    base.app_name = "Loose";
    auto loose = database->create_listing(base);
    ASSERT_TRUE(ja && en && loose);
    ja_ = ja->id;
    en_ = en->id;
    loose_ = loose->id;

    db::ScreenshotProject shots;
    shots.name = "Shots";
    shots.slides_json =
        R"([{"name":"Slide","elements":[{"type":"image","props":{"src":"asset:img_1"}}]}])";
    shots.image_assets = R"({"img_1":"data:image/png;base64,BBBB"})";
    shots.thumbnail = "data:image/png;base64,CCCC";
    auto saved = database->save_screenshot_project(shots);
    ASSERT_TRUE(saved);
    shots_ = *saved;

    // Distinct update times, so "last updated first" has one answer.
    sql("UPDATE store_listings SET updated_at = '2026-01-0' || id || ' 10:00:00', "
        "created_at = '2026-01-01 09:00:00'");
    sql("UPDATE screenshot_projects SET created_at = '2026-02-01 08:00:00', "
        "updated_at = '2026-02-02 08:00:00'");
  }

  // Goes around db::Database with a handle of its own, to set columns such as updated_at to chosen
  // values.
  void sql(const std::string& statement) {
    sqlite3* handle = nullptr;
    // The name has to match the program's database file: sqlite3_open would create an empty
    // database under another name, and the UPDATE would then fail for lack of the table.
    const std::string path = (env_.data_dir() / "kavrel.db").string();
    ASSERT_EQ(sqlite3_open(path.c_str(), &handle), SQLITE_OK);
    char* error = nullptr;
    EXPECT_EQ(sqlite3_exec(handle, statement.c_str(), nullptr, nullptr, &error), SQLITE_OK)
        << (error ? error : "");
    sqlite3_free(error);
    sqlite3_close(handle);
  }

  // Opens the database anew on each call, to see what the last command saved. A missing row is
  // recorded as a failure and yields an empty listing, so the caller can go on.
  db::StoreListing stored(std::uint64_t id) {
    auto database = db::Database::init(env_.data_dir());
    auto listing = database->get_listing_by_id(id);
    EXPECT_TRUE(listing);
    return listing ? *listing : db::StoreListing{};
  }

  // The indented form of a listing, written out by hand.
  static std::string listing_text(const db::StoreListing& l, const std::string& indent) {
    // Escapes quotes, backslashes and line breaks, which is enough for the seeded values; other
    // characters pass through. For example, Notes "JP" becomes "Notes \"JP\"" with its outer
    // quotes.
    auto q = [](const std::string& s) {
      std::string out = "\"";
      for (char c : s) {
        if (c == '"' || c == '\\') out += '\\';
        if (c == '\n') {
          out += "\\n";
          continue;
        }
        out += c;
      }
      return out + "\"";
    };
    const std::string i = indent + "  ";
    // The order of the fields and the spaces are part of what is compared, so a new or moved field
    // must be changed here too. With an indent of two spaces the braces sit at two and the fields
    // at four. Callers add the comma or line break after the closing brace.
    return indent + "{\n" + i + "\"id\": " + std::to_string(l.id) + ",\n" + i +
           "\"project_id\": " + std::to_string(l.project_id) + ",\n" + i +
           "\"store\": " + q(l.store) + ",\n" + i + "\"language\": " + q(l.language) + ",\n" + i +
           "\"brand_name\": " + q(l.brand_name) + ",\n" + i + "\"app_name\": " + q(l.app_name) +
           ",\n" + i + "\"description\": " + q(l.description) + ",\n" + i +
           "\"subtitle\": " + q(l.subtitle) + ",\n" + i + "\"keywords\": " + q(l.keywords) + ",\n" +
           i + "\"promotional_text\": " + q(l.promotional_text) + ",\n" + i +
           "\"whats_new\": " + q(l.whats_new) + ",\n" + i +
           "\"short_description\": " + q(l.short_description) + ",\n" + i +
           "\"screenshots_json\": " + q(l.screenshots_json) + ",\n" + i +
           "\"image_assets\": " + q(l.image_assets) + ",\n" + i +
           "\"feature_graphic\": " + q(l.feature_graphic) + ",\n" + i +
           "\"preview_video_url\": " + q(l.preview_video_url) + ",\n" + i +
           "\"app_url\": " + q(l.app_url) + ",\n" + i +
           "\"screenshot_project_id\": " + std::to_string(l.screenshot_project_id) + ",\n" + i +
           "\"target_keywords\": " + q(l.target_keywords) + ",\n" + i +
           "\"listing_group_id\": " + std::to_string(l.listing_group_id) + ",\n" + i +
           "\"created_at\": " + q(l.created_at) + ",\n" + i + "\"updated_at\": " + q(l.updated_at) +
           "\n" + indent + "}";
  }

  ProcessResult run(const std::vector<std::string>& args) { return env_.run(args); }

  CliEnv env_;
  std::uint64_t project_ = 0, ja_ = 0, en_ = 0, loose_ = 0, shots_ = 0;
};

// SetUp puts the id into the day of updated_at, so ids 1, 2 and 3 get January 1, 2 and 3, and the
// last one created, loose_, comes first.
TEST_F(ListingRunners, ListAllLastUpdatedFirstOrOneProjectByStoreThenLanguage) {
  const ProcessResult all = run({"list-listings"});
  EXPECT_EQ(all.status, 0);
  EXPECT_EQ(all.err, "");
  EXPECT_EQ(all.out, "[\n" + listing_text(stored(loose_), "  ") + ",\n" +
                         listing_text(stored(en_), "  ") + ",\n" + listing_text(stored(ja_), "  ") +
                         "\n]\n");

  // app_store sorts before google_play, so the English row precedes the Japanese one; loose_ is
  // absent because its project is 0.
  const ProcessResult project = run({"list-listings", "--project-id", std::to_string(project_)});
  EXPECT_EQ(project.out, "[\n" + listing_text(stored(en_), "  ") + ",\n" +
                             listing_text(stored(ja_), "  ") + "\n]\n");
  EXPECT_EQ(run({"list-listings", "--project-id", "77"}).out, "[]\n");
  EXPECT_EQ(run({"list-listings", "--project-id=-1"}).out, "[]\n");
}

TEST_F(ListingRunners, UpdateReplacesOnlyTheGivenFields) {
  const db::StoreListing before = stored(ja_);
  const ProcessResult r =
      run({"update-listing", "--id", std::to_string(ja_), "--app-name", "Notes 2", "--subtitle", "",
           "--screenshots-json", R"([{"id":"s1"}])", "--whats-new", "Fixes"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  // Starting from a copy of the old row makes a change to any field that was not given show up as
  // a difference.
  db::StoreListing expected = before;
  expected.app_name = "Notes 2";
  expected.subtitle = "";
  expected.screenshots_json = R"([{"id":"s1"}])";
  expected.whats_new = "Fixes";
  // Printed as saved, with the update time that was read before the save.
  EXPECT_EQ(r.out, listing_text(expected, "") + "\n");

  const db::StoreListing after = stored(ja_);
  EXPECT_EQ(after.app_name, "Notes 2");
  EXPECT_EQ(after.screenshots_json, R"([{"id":"s1"}])");
  EXPECT_EQ(after.description, before.description);
  EXPECT_EQ(after.image_assets, before.image_assets);
  // The seeded time is a fixed value, so the time of the save differs from it even when the whole
  // test runs within one second.
  EXPECT_NE(after.updated_at, before.updated_at);
}

// Slides that are not JSON are refused with the parser's error before anything is saved.
TEST_F(ListingRunners, UpdateRefusesSlidesThatAreNotJson) {
  const db::StoreListing before = stored(ja_);
  // Plain text, a document cut short and white space alone. The valid app name passed along shows
  // that a bad field blocks the whole update, not just itself.
  for (const char* slides : {"not json", "[{\"id\":", " "}) {
    const ProcessResult r = run({"update-listing", "--id", std::to_string(ja_), "--app-name",
                                 "Changed", "--screenshots-json", slides});
    EXPECT_EQ(r.status, 1) << slides;
    EXPECT_EQ(r.out, "");
    EXPECT_TRUE(r.err.starts_with("Error: Invalid slides JSON: ")) << r.err;
    EXPECT_EQ(stored(ja_), before);
  }
}

TEST_F(ListingRunners, UpdateWithoutFieldsSavesTheListingUnchanged) {
  const db::StoreListing before = stored(en_);
  const ProcessResult r = run({"update-listing", "--id", std::to_string(en_)});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, listing_text(before, "") + "\n");
  db::StoreListing after = stored(en_);
  EXPECT_NE(after.updated_at, before.updated_at);
  after.updated_at = before.updated_at;
  EXPECT_EQ(after, before);
}

TEST_F(ListingRunners, MissingRowsAreTheDatabaseError) {
  // Negative ids end in the same message as unknown ones, and an update without fields still fails
  // when its row is missing.
  for (const auto& args :
       std::vector<std::vector<std::string>>{{"update-listing", "--id", "999", "--app-name", "x"},
                                             {"update-listing", "--id=-1"},
                                             {"get-screenshot", "--id", "999"},
                                             {"get-screenshot", "--id=-2"}}) {
    const ProcessResult r = run(args);
    EXPECT_EQ(r.status, 1) << args.front();
    EXPECT_EQ(r.out, "") << args.front();
    EXPECT_EQ(r.err, "Error: Query returned no rows\n") << args.front();
  }
}

// The output echoes the id from the command line, with its sign, whether or not a row was removed;
// the count of listings tells the two cases apart.
TEST_F(ListingRunners, DeleteReportsTheGivenIdAlways) {
  EXPECT_EQ(run({"delete-listing", "--id", std::to_string(loose_)}).out,
            "{\"deleted\":" + std::to_string(loose_) + "}\n");
  auto database = db::Database::init(env_.data_dir());
  EXPECT_FALSE(database->get_listing_by_id(loose_));
  EXPECT_EQ(database->get_all_listings()->size(), 2u);
  EXPECT_EQ(run({"delete-listing", "--id", "999"}).out, "{\"deleted\":999}\n");
  EXPECT_EQ(run({"delete-listing", "--id=-3"}).out, "{\"deleted\":-3}\n");
  EXPECT_EQ(database->get_all_listings()->size(), 2u);
}

// The list replaces slides and assets with [] and {} but keeps the thumbnail; reading one project
// by id returns both in full, as JSON text inside a JSON string, hence the escaped quotes.
TEST_F(ListingRunners, ScreenshotProjectsListWithoutSlidesAndOneAsStored) {
  const std::string id = std::to_string(shots_);
  EXPECT_EQ(run({"list-screenshots"}).out,
            "[\n  {\n    \"id\": " + id +
                ",\n    \"name\": \"Shots\",\n    \"slides_json\": \"[]\",\n"
                "    \"image_assets\": \"{}\",\n"
                "    \"thumbnail\": \"data:image/png;base64,CCCC\",\n"
                "    \"created_at\": \"2026-02-01 08:00:00\",\n"
                "    \"updated_at\": \"2026-02-02 08:00:00\"\n  }\n]\n");
  EXPECT_EQ(
      run({"get-screenshot", "--id", id}).out,
      "{\n  \"id\": " + id +
          ",\n  \"name\": \"Shots\",\n"
          R"(  "slides_json": "[{\"name\":\"Slide\",\"elements\":[{\"type\":\"image\",\"props\":{\"src\":\"asset:img_1\"}}]}]",)"
          "\n"
          R"(  "image_assets": "{\"img_1\":\"data:image/png;base64,BBBB\"}",)"
          "\n  \"thumbnail\": \"data:image/png;base64,CCCC\",\n"
          "  \"created_at\": \"2026-02-01 08:00:00\",\n"
          "  \"updated_at\": \"2026-02-02 08:00:00\"\n}\n");
}

// Uses a bare CliEnv because the ListingRunners fixture would insert rows.
TEST(ListingRunnersEmpty, EmptyTablesListNothing) {
  CliEnv env;
  env.disable_auth();
  for (const auto& args :
       std::vector<std::vector<std::string>>{{"list-listings"}, {"list-screenshots"}}) {
    const ProcessResult r = env.run(args);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "[]\n");
  }
}

}  // namespace
}  // namespace kavrel::test
