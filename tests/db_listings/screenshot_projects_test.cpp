// Screenshot projects: reading the record, its two JSON forms, and its storage.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "json/record.h"
#include "support.h"

namespace kavrel::db::listings_testing {
namespace {

using json::Json;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Checks how a ScreenshotProject passes between JSON, memory and the screenshot_projects table.
// The JSON tests alter one sample value at a time and compare the record or the exact error text,
// then pin the written forms. In the storage tests id zero inserts and any other id updates; the
// full read returns slides and images, while the list returns fixed texts in their place. Raw SQL
// sets up what the save call does not offer, such as chosen timestamps or a blob as thumbnail.
ScreenshotProject sample_project() {
  return ScreenshotProject{
      5,       "Launch set",          "[{\"text\":\"asset:img_1\"}]", "{\"img_1\":\"b64\"}",
      "thumb", "2025-02-01 10:00:00", "2025-02-02 11:00:00"};
}

// Has to hold the same values as sample_project(), because the passing cases read this object and
// compare it with that record. The array form below repeats them once more.
Json sample_object() {
  return Json{{"id", 5},
              {"name", "Launch set"},
              {"slides_json", "[{\"text\":\"asset:img_1\"}]"},
              {"image_assets", "{\"img_1\":\"b64\"}"},
              {"thumbnail", "thumb"},
              {"created_at", "2025-02-01 10:00:00"},
              {"updated_at", "2025-02-02 11:00:00"}};
}

TEST(ScreenshotProjectJson, ReadsByTheRecordRules) {
  // Works on a fresh copy for each case. Removals come after changes, so a key given in both lists
  // ends up missing.
  auto changed = [](std::initializer_list<std::pair<std::string, Json>> changes,
                    std::initializer_list<std::string> removed = {}) {
    Json obj = sample_object();
    for (const auto& [k, v] : changes) obj[k] = v;
    for (const auto& k : removed) obj.erase(k);
    return obj;
  };
  Json as_array =
      Json::array({5, "Launch set", "[{\"text\":\"asset:img_1\"}]", "{\"img_1\":\"b64\"}", "thumb",
                   "2025-02-01 10:00:00", "2025-02-02 11:00:00"});
  Json short_array = as_array;
  // Positions count from zero, so this drops the seventh and last element, updated_at.
  short_array.erase(6);
  Json long_array = as_array;
  long_array.push_back(1);

  struct Case {
    std::string name;
    Json value;
    // Empty means the value must read as sample_project(); otherwise the whole message has to
    // match.
    std::string error;
  };
  // The two bad ids fail differently: -2 is an integer outside the range and gives "invalid
  // value", while 0.5 is not an integer at all and gives "invalid type". In the array form the
  // position stands for the field, so both a shorter and a longer array are refused, whereas an
  // extra key in an object is dropped.
  const std::vector<Case> cases = {
      {"object", sample_object(), ""},
      {"extra key dropped", changed({{"layout", "grid"}}), ""},
      {"missing thumbnail", changed({}, {"thumbnail"}), "missing field `thumbnail`"},
      {"missing created_at", changed({}, {"created_at"}), "missing field `created_at`"},
      {"negative id", changed({{"id", -2}}), "invalid value: integer `-2`, expected u64"},
      {"fractional id", changed({{"id", 0.5}}), "invalid type: floating point `0.5`, expected u64"},
      {"name null", changed({{"name", nullptr}}), "invalid type: null, expected a string"},
      {"slides as an array", changed({{"slides_json", Json::array()}}),
       "invalid type: sequence, expected a string"},
      {"array form", as_array, ""},
      {"array of 6", short_array,
       "invalid length 6, expected struct ScreenshotProject with 7 elements"},
      {"array of 8", long_array, "invalid length 8, expected fewer elements in array"},
      {"string instead of object", Json("project"),
       "invalid type: string \"project\", expected struct ScreenshotProject"},
      {"boolean", Json(false), "invalid type: boolean `false`, expected struct ScreenshotProject"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto got = screenshot_project_from_json(c.value);
    if (c.error.empty()) {
      ASSERT_TRUE(got.has_value()) << got.error();
      EXPECT_EQ(*got, sample_project());
    } else {
      ASSERT_FALSE(got.has_value());
      EXPECT_EQ(got.error(), c.error);
    }
  }

  // Needs the text decoder, since a parsed object holds one value per key and the repeat would be
  // gone. Column 20 is the closing quote of the second "name".
  auto dup = json::decode_text<ScreenshotProject>(R"({"name": "a", "name": "b"})");
  ASSERT_FALSE(dup.has_value());
  EXPECT_EQ(dup.error(), "duplicate field `name` at line 1 column 20");
}

TEST(ScreenshotProjectJson, CompactAndIndentedForms) {
  ScreenshotProject p = sample_project();
  // The empty slides keep the expected text short. image_assets still shows that stored JSON is
  // written as a string with escaped quotes, not as a nested object.
  p.slides_json = "[]";
  EXPECT_EQ(
      screenshot_project_to_json(p),
      R"({"id":5,"name":"Launch set","slides_json":"[]","image_assets":"{\"img_1\":\"b64\"}",)"
      R"("thumbnail":"thumb","created_at":"2025-02-01 10:00:00",)"
      R"("updated_at":"2025-02-02 11:00:00"})");
  EXPECT_EQ(screenshot_project_to_pretty_json(p),
            "{\n"
            "  \"id\": 5,\n"
            "  \"name\": \"Launch set\",\n"
            "  \"slides_json\": \"[]\",\n"
            "  \"image_assets\": \"{\\\"img_1\\\":\\\"b64\\\"}\",\n"
            "  \"thumbnail\": \"thumb\",\n"
            "  \"created_at\": \"2025-02-01 10:00:00\",\n"
            "  \"updated_at\": \"2025-02-02 11:00:00\"\n"
            "}");
  EXPECT_EQ(screenshot_projects_to_json({}), "[]");
  EXPECT_EQ(screenshot_projects_to_json({p}), "[" + screenshot_project_to_json(p) + "]");
  // The list adds one level, so the object starts two spaces in and its members four.
  EXPECT_THAT(screenshot_projects_to_pretty_json({p}),
              ::testing::StartsWith("[\n  {\n    \"id\": 5,\n"));
}

class ScreenshotProjects : public DbTest {
 protected:
  // A failed save is recorded here but does not stop the calling test, which then goes on with 0.
  std::uint64_t save(ScreenshotProject p) {
    auto id = db().save_screenshot_project(p);
    EXPECT_TRUE(id.has_value()) << id.error().message;
    return id ? *id : 0;
  }
};

TEST_F(ScreenshotProjects, SavingIdZeroInsertsEachTime) {
  ScreenshotProject p = sample_project();
  p.id = 0;
  p.name = "";  // stored as given, not the column's default name
  const std::uint64_t a = save(p);
  // p was passed by value and still has id 0, so this is a second insert and not an update of the
  // first row.
  const std::uint64_t b = save(p);
  EXPECT_NE(a, 0u);
  EXPECT_NE(a, b);
  auto read = db().get_screenshot_project(a);
  ASSERT_TRUE(read.has_value()) << read.error().message;
  EXPECT_EQ(read->name, "");
  EXPECT_EQ(read->slides_json, p.slides_json);
  EXPECT_EQ(read->image_assets, p.image_assets);
  EXPECT_EQ(read->thumbnail, "thumb");
  EXPECT_EQ(read->created_at.size(), 19u);  // the given timestamps are ignored
  EXPECT_NE(read->created_at, p.created_at);
}

// Any id but zero is taken as an update. With no row 77 the call still succeeds and returns 77, so
// only the row count and the read show that nothing was stored.
TEST_F(ScreenshotProjects, SavingAnUnknownIdStoresNothing) {
  ScreenshotProject p = sample_project();
  p.id = 77;
  EXPECT_EQ(save(p), 77u);
  EXPECT_EQ(scalar(raw(), "SELECT COUNT(*) FROM screenshot_projects"), "0");
  auto read = db().get_screenshot_project(77);
  ASSERT_FALSE(read.has_value());
  EXPECT_EQ(read.error().message, "Query returned no rows");
  // This is 2^63, one more than a signed 64-bit integer can hold, so the id is refused when it is
  // converted and not reported as a missing row.
  EXPECT_EQ(db().get_screenshot_project(9223372036854775808ULL).error().kind,
            ErrorKind::ToSqlConversion);
}

TEST_F(ScreenshotProjects, OverviewLeavesOutSlidesAndMovesSavedToTheTop) {
  EXPECT_THAT(db().get_screenshot_projects().value(), IsEmpty());
  ScreenshotProject p = sample_project();
  p.id = 0;
  const std::uint64_t older = save(p);
  const std::uint64_t newer = save(p);
  // Both saves can fall within the same second, which would leave their order open. Appending the
  // id as the last digit gives each row its own time, for example 00:00:01 for id 1 and 00:00:02
  // for id 2; this works while ids have one digit.
  exec(raw(),
       "UPDATE screenshot_projects SET created_at = '2025-01-01 00:00:00', "
       "updated_at = '2025-01-01 00:00:0' || id");

  auto list = db().get_screenshot_projects();
  ASSERT_TRUE(list.has_value()) << list.error().message;
  ASSERT_EQ(list->size(), 2u);
  EXPECT_EQ((*list)[0].id, newer);
  // "[]" and "{}" take the place of the stored texts, so an item from the list cannot stand in for
  // a full read.
  for (const auto& item : *list) {
    EXPECT_EQ(item.slides_json, "[]");
    EXPECT_EQ(item.image_assets, "{}");
    EXPECT_EQ(item.thumbnail, "thumb");
  }

  // With the older id the same record becomes an update: created_at stays, updated_at is renewed,
  // and the row moves ahead of the newer one.
  p.id = older;
  p.name = "renamed";
  EXPECT_EQ(save(p), older);
  list = db().get_screenshot_projects();
  ASSERT_TRUE(list.has_value());
  EXPECT_EQ((*list)[0].id, older);
  EXPECT_EQ((*list)[0].name, "renamed");
  EXPECT_EQ((*list)[0].created_at, "2025-01-01 00:00:00");
  EXPECT_NE((*list)[0].updated_at, "2025-01-01 00:00:0" + std::to_string(older));
  // The full read still has the stored slides.
  EXPECT_EQ(db().get_screenshot_project(older)->slides_json, p.slides_json);
}

// Deleting a project does not clear the number in listings that use it. Code that follows
// screenshot_project_id must expect the project read to find no row.
TEST_F(ScreenshotProjects, DeleteKeepsListingsPointingAtIt) {
  ScreenshotProject p = sample_project();
  p.id = 0;
  const std::uint64_t id = save(p);
  StoreListing l = sample_listing();
  l.screenshot_project_id = id;
  auto listing = db().create_listing(l);
  ASSERT_TRUE(listing.has_value());

  ASSERT_TRUE(db().delete_screenshot_project(id).has_value());
  ASSERT_TRUE(db().delete_screenshot_project(id).has_value());  // no row: still fine
  EXPECT_EQ(db().get_screenshot_project(id).error().message, "Query returned no rows");
  EXPECT_EQ(db().get_listing_by_id(listing->id)->screenshot_project_id, id);
}

TEST_F(ScreenshotProjects, UnreadableRowFailsTheList) {
  ScreenshotProject p = sample_project();
  p.id = 0;
  save(p);
  // A blob cannot be read as text, and this one row makes the whole list fail instead of being
  // skipped. Index 4 is the place of thumbnail counted from zero, after id, name, slides_json and
  // image_assets.
  exec(raw(), "UPDATE screenshot_projects SET thumbnail = X'00'");
  auto list = db().get_screenshot_projects();
  ASSERT_FALSE(list.has_value());
  EXPECT_EQ(list.error().message, "Invalid column type Blob at index: 4, name: thumbnail");
}

}  // namespace
}  // namespace kavrel::db::listings_testing
