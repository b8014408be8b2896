// Listing record commands through the dispatcher, over a real database file: loading with
// images put back inline, saving with images moved out, groups and their app address.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "command_env.h"
#include "db/database.h"
#include "json/json.h"

namespace kavrel::commands {
namespace {

using testing::Answer;
using testing::CommandEnv;
using ::testing::StartsWith;

// Exercises the store listing commands, above all the two forms a listing's pictures take. On
// save, inline data URLs in the slides are replaced by references such as `asset:img_1` and the
// data goes into `image_assets`; on load the references are turned back into data URLs. Tests
// fetch a listing with `get`, which creates it when absent, change the JSON and send the whole
// object back with `save`. They then compare what the commands return with the raw columns read by
// `stored`. The siblings command is the exception among the loads and returns the references.
const std::string kPng = "data:image/png;base64,iVBORw0KGgo=";
// Its content differs from `kPng`, so it cannot share that picture's asset and needs an id of its
// own.
const std::string kJpg = "data:image/jpeg;base64,/9j/4AAQ";

json::Json ok(CommandEnv& env, const std::string& name, const std::string& args = "{}") {
  const Answer a = env.call(name, args);
  EXPECT_TRUE(a.ok) << name << ": " << a.text;
  // The failure is already recorded with the command name and reply; returning null avoids parsing
  // an error text as JSON.
  if (!a.ok) return nullptr;
  return json::parse(a.text).value();
}

// Slides with one image element per source.
std::string slides(const std::vector<std::string>& sources) {
  json::Json elements = json::Json::array();
  for (const auto& s : sources) elements.push_back({{"props", {{"src", s}}}, {"type", "image"}});
  // The elements are wrapped in a single slide. The compact text serves both as input and as the
  // expected column value, so a save has to write the slides back in this same form.
  return json::to_compact(json::Json::array({{{"elements", elements}}}));
}

std::vector<std::string> sources(const json::Json& listing) {
  std::vector<std::string> out;
  // `screenshots_json` is a string that itself contains JSON, so it needs a second parse. Reading
  // slide 0 is enough because `slides` builds just one.
  const auto value = json::parse(listing["screenshots_json"].get<std::string>()).value();
  for (const auto& e : value[0]["elements"]) out.push_back(e["props"]["src"]);
  return out;
}

class ListingCommands : public ::testing::Test {
 protected:
  // Listings belong to a project, so one exists before each test body runs.
  void SetUp() override { project_ = env_.database().create_project("App", "").value(); }

  json::Json get(const std::string& store, const std::string& language) {
    return ok(env_, "cmd_get_listing",
              R"({"projectId":)" + std::to_string(project_) + R"(,"store":")" + store +
                  R"(","language":")" + language + R"("})");
  }
  json::Json by_id(std::uint64_t id) {
    return ok(env_, "cmd_get_listing_by_id", R"({"id":)" + std::to_string(id) + "}");
  }
  // Wraps the object under the `listing` argument and returns the raw answer, because several
  // tests expect the save to be refused.
  Answer save(const json::Json& listing) {
    return env_.call("cmd_save_listing", json::to_compact(json::Json{{"listing", listing}}));
  }
  // Reads a column straight from the file, past the loading step that would put images back
  // inline. The column name is joined into the SQL because a bound parameter can stand for a value
  // but not for an identifier.
  std::string stored(std::uint64_t id, const std::string& column) {
    auto conn =
        db::Connection::open((env_.dir() / db::kDatabaseFileName).string(), SQLITE_OPEN_READONLY);
    EXPECT_TRUE(conn.has_value());
    auto v = conn->query_row(
        "SELECT " + column + " FROM store_listings WHERE id = ?1",
        [](const db::Row& row) -> db::Result<std::string> { return row.get<std::string>(0); }, id);
    EXPECT_TRUE(v.has_value());
    return v ? *v : "";
  }
  // Puts rows into states the tests do not reach through commands, such as damaged assets or group
  // 0. It returns void because the ASSERT macros need that; `stored` returns a value and therefore
  // uses EXPECT.
  void sql(const std::string& statement) {
    auto conn =
        db::Connection::open((env_.dir() / db::kDatabaseFileName).string(), SQLITE_OPEN_READWRITE);
    ASSERT_TRUE(conn.has_value());
    ASSERT_TRUE(conn->execute_batch(statement).has_value());
  }

  CommandEnv env_;
  std::int64_t project_ = 0;
};

TEST_F(ListingCommands, GetCreatesOnceAndDefaultsToEnglish) {
  // The language is left out of this first call, which is what makes "en" the default rather than
  // an echo of the argument.
  const json::Json created =
      ok(env_, "cmd_get_listing",
         R"({"projectId":)" + std::to_string(project_) + R"(,"store":"app_store"})");
  EXPECT_EQ(created["language"], "en");
  EXPECT_EQ(created["screenshots_json"], "[]");
  EXPECT_EQ(created["image_assets"], "{}");
  EXPECT_EQ(created["target_keywords"], "[]");
  // A new listing starts as the sole member of its own group, with its id as the group id.
  EXPECT_EQ(created["listing_group_id"], created["id"]);
  // The reply that creates the row has no timestamp yet; the second call, which finds the existing
  // row, returns the stored one.
  EXPECT_EQ(created["created_at"], "");
  EXPECT_EQ(created.size(), 22u);

  const json::Json again = get("app_store", "en");
  EXPECT_EQ(again["id"], created["id"]);
  EXPECT_NE(again["created_at"], "");
  EXPECT_EQ(ok(env_, "cmd_get_listing",
               R"({"projectId":)" + std::to_string(project_) +
                   R"(,"store":"app_store","language":null})")["id"],
            created["id"]);
  // Three calls with the language missing, given and null all led to the same row.
  EXPECT_EQ(ok(env_, "cmd_get_all_listings").size(), 1u);
}

TEST_F(ListingCommands, InlineImagesMoveOutOnSaveAndComeBackOnLoad) {
  json::Json listing = get("google_play", "en");
  const auto id = listing["id"].get<std::uint64_t>();
  listing["app_name"] = "Runner";
  // The repeated picture tests sharing, and the web address tests that a source that is not inline
  // data passes through unchanged.
  listing["screenshots_json"] = slides({kPng, kPng, "https://x.test/a.png"});
  ASSERT_EQ(save(listing), (Answer{true, "null"}));

  // Stored once, referenced twice.
  EXPECT_EQ(stored(id, "screenshots_json"),
            slides({"asset:img_1", "asset:img_1", "https://x.test/a.png"}));
  // Two uses of the same data make one asset, so there is no img_2.
  EXPECT_EQ(json::parse(stored(id, "image_assets")).value(), (json::Json{{"img_1", kPng}}));

  json::Json loaded = by_id(id);
  EXPECT_EQ(loaded["app_name"], "Runner");
  EXPECT_EQ(sources(loaded), (std::vector<std::string>{kPng, kPng, "https://x.test/a.png"}));
  // A load returns the asset map beside the inline pictures, so the next save receives the same
  // data in both places.
  EXPECT_EQ(json::parse(loaded["image_assets"].get<std::string>()).value(),
            (json::Json{{"img_1", kPng}}));

  // Saving what was loaded again keeps the one asset.
  ASSERT_EQ(save(loaded), (Answer{true, "null"}));
  EXPECT_EQ(json::parse(stored(id, "image_assets")).value(), (json::Json{{"img_1", kPng}}));
  EXPECT_EQ(sources(by_id(id)), (std::vector<std::string>{kPng, kPng, "https://x.test/a.png"}));

  // The siblings come as stored: references, not data.
  const json::Json siblings = ok(env_, "cmd_get_listing_siblings",
                                 R"({"listingGroupId":)" + loaded["listing_group_id"].dump() + "}");
  ASSERT_EQ(siblings.size(), 1u);
  EXPECT_EQ(sources(siblings[0]),
            (std::vector<std::string>{"asset:img_1", "asset:img_1", "https://x.test/a.png"}));
}

// A save whose slides keep a reference to a stored image next to a new inline one keeps both
// pictures: the new one gets a fresh id instead of overwriting img_1.
TEST_F(ListingCommands, ANewImageBesideAStoredReferenceKeepsBothPictures) {
  json::Json listing = get("app_store", "en");
  const auto id = listing["id"].get<std::uint64_t>();
  listing["screenshots_json"] = slides({kPng});
  ASSERT_TRUE(save(listing).ok);

  json::Json edited = by_id(id);
  // The edit mixes both forms: a reference to the picture already stored and a new inline one. The
  // asset map from the load still holds img_1, so the next id is img_2; numbering from 1 again
  // would make both slides show the JPEG.
  edited["screenshots_json"] = slides({"asset:img_1", kJpg});
  ASSERT_EQ(save(edited), (Answer{true, "null"}));
  EXPECT_EQ(stored(id, "screenshots_json"), slides({"asset:img_1", "asset:img_2"}));
  EXPECT_EQ(sources(by_id(id)), (std::vector<std::string>{kPng, kJpg}));
}

TEST_F(ListingCommands, BadSlidesOrAssetsLeaveTheRowUntouched) {
  json::Json listing = get("app_store", "de");
  const auto id = listing["id"].get<std::uint64_t>();
  listing["app_name"] = "Before";
  listing["screenshots_json"] = slides({kPng});
  ASSERT_TRUE(save(listing).ok);
  // Taken after a good save, so the comparisons below run against real slides and a real asset
  // instead of the empty defaults.
  const std::string slides_before = stored(id, "screenshots_json");
  const std::string assets_before = stored(id, "image_assets");
  const std::string updated_before = stored(id, "updated_at");

  struct Case {
    std::string slides;
    std::string assets;
    std::string error;
  };
  // The first two cases break the slides: an empty string is not JSON, and "[{" is cut short. The
  // last two have valid slides but unusable assets, which must be an object whose values are
  // strings; an array and the number 5 both fail that.
  const std::vector<Case> cases = {
      {"", "{}", "Invalid slides JSON: "},
      {"[{", "{}", "Invalid slides JSON: "},
      {"[]", "[]", "Invalid existing assets JSON: "},
      {"[]", R"({"img_1":5})", "Invalid existing assets JSON: "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.slides + " / " + c.assets);
    // A fresh load per case keeps one case's bad values out of the next.
    json::Json bad = by_id(id);
    bad["app_name"] = "After";
    bad["screenshots_json"] = c.slides;
    bad["image_assets"] = c.assets;
    const Answer a = save(bad);
    ASSERT_FALSE(a.ok);
    EXPECT_THAT(a.text, StartsWith(c.error));
    // "After" would be a valid name by itself. That it is not stored shows that a refused save
    // writes none of its fields, not just the bad ones.
    EXPECT_EQ(stored(id, "app_name"), "Before");
    EXPECT_EQ(stored(id, "screenshots_json"), slides_before);
    EXPECT_EQ(stored(id, "image_assets"), assets_before);
    EXPECT_EQ(stored(id, "updated_at"), updated_before);
  }

  json::Json partial = by_id(id);
  // A field missing from the object is refused while the argument is read, so a save needs the
  // complete listing and not just the changed parts.
  partial.erase("brand_name");
  EXPECT_EQ(save(partial), (Answer{false,
                                   "invalid args `listing` for command `cmd_save_listing`: "
                                   "missing field `brand_name`"}));
  // An id that no row has: nothing changes, and the answer is still null.
  json::Json ghost = by_id(id);
  ghost["id"] = 999999;
  EXPECT_EQ(save(ghost), (Answer{true, "null"}));
  // The unknown id did not create a row: saving updates and never inserts here.
  EXPECT_EQ(ok(env_, "cmd_get_all_listings").size(), 1u);
}

TEST_F(ListingCommands, LoadsFailOnDamagedStoredAssets) {
  const auto en = get("app_store", "en")["id"].get<std::uint64_t>();
  const auto de = get("app_store", "de")["id"].get<std::uint64_t>();
  EXPECT_EQ(
      ok(env_, "cmd_get_project_listings", R"({"projectId":)" + std::to_string(project_) + "}")
          .size(),
      2u);
  // The planted assets are valid JSON but an array, and the slides refer to img_1, so the load has
  // to consult them and fails.
  sql("UPDATE store_listings SET screenshots_json = '[\"asset:img_1\"]', image_assets = '[1]' "
      "WHERE id = " +
      std::to_string(de));
  const Answer one = env_.call("cmd_get_listing_by_id", R"({"id":)" + std::to_string(de) + "}");
  ASSERT_FALSE(one.ok);
  EXPECT_THAT(one.text, StartsWith("Invalid assets JSON: "));
  // One damaged listing fails the project-wide load, although the English listing still loads by
  // its own id.
  const Answer all =
      env_.call("cmd_get_project_listings", R"({"projectId":)" + std::to_string(project_) + "}");
  ASSERT_FALSE(all.ok);
  EXPECT_THAT(all.text, StartsWith("Invalid assets JSON: "));
  EXPECT_TRUE(env_.call("cmd_get_listing_by_id", R"({"id":)" + std::to_string(en) + "}").ok);
  // The stored form is still there for the siblings view.
  EXPECT_TRUE(
      env_.call("cmd_get_listing_siblings", R"({"listingGroupId":)" + std::to_string(de) + "}").ok);
  EXPECT_EQ(env_.call("cmd_get_listing_by_id", R"({"id":424242})"),
            (Answer{false, "Query returned no rows"}));
}

TEST_F(ListingCommands, ListsSummariesAndDeleteTwice) {
  // Created in the order google_play, then ja, then de, so the sorted result below cannot come
  // from insertion order.
  const auto en = get("google_play", "en")["id"].get<std::uint64_t>();
  get("app_store", "ja");
  get("app_store", "de");
  const json::Json listings =
      ok(env_, "cmd_get_project_listings", R"({"projectId":)" + std::to_string(project_) + "}");
  ASSERT_EQ(listings.size(), 3u);
  // Sorted by store and then language: the two app_store rows come first, de before ja.
  EXPECT_EQ(listings[0]["language"], "de");
  EXPECT_EQ(listings[1]["language"], "ja");
  EXPECT_EQ(listings[2]["store"], "google_play");

  const Answer summary = env_.call("cmd_get_all_listings", "{}");
  const auto summaries = json::parse_ordered(summary.text).value();
  ASSERT_EQ(summaries.size(), 3u);
  std::vector<std::string> keys;
  for (const auto& [k, v] : summaries[0].items()) keys.push_back(k);
  // The summaries leave out the slides and the image assets, so listing everything does not carry
  // picture data.
  EXPECT_EQ(keys, (std::vector<std::string>{"id", "project_id", "store", "language", "app_name",
                                            "description", "app_url", "screenshot_project_id",
                                            "created_at", "updated_at"}));

  const std::string args = R"({"id":)" + std::to_string(en) + "}";
  EXPECT_EQ(env_.call("cmd_delete_listing", args), (Answer{true, "true"}));
  // The second delete succeeds with `false`, as there is no row left to remove.
  EXPECT_EQ(env_.call("cmd_delete_listing", args), (Answer{true, "false"}));
  EXPECT_EQ(ok(env_, "cmd_get_all_listings").size(), 2u);
}

TEST_F(ListingCommands, GroupAppUrl) {
  json::Json en = get("app_store", "en");
  json::Json de = get("app_store", "de");
  // Saving with another group id moves the German listing into the English one's group, so that
  // group now has two members.
  de["listing_group_id"] = en["id"];
  ASSERT_TRUE(save(de).ok);
  // Listings outside any group (group 0), of other apps.
  json::Json other = get("google_play", "en");
  json::Json loose = get("google_play", "fr");
  // Gives two unrelated listings group 0 and a known address, so an update that treated 0 as an
  // ordinary group would be seen to overwrite both.
  sql("UPDATE store_listings SET listing_group_id = 0, app_url = 'https://keep.test/' WHERE id IN "
      "(" +
      other["id"].dump() + "," + loose["id"].dump() + ")");

  // The answer is the number of listings changed, here the English and German rows.
  EXPECT_EQ(env_.call("cmd_update_group_app_url", R"({"listingGroupId":)" + en["id"].dump() +
                                                      R"(,"appUrl":"https://apps.test/x"})"),
            (Answer{true, "2"}));
  for (const auto& l :
       ok(env_, "cmd_get_listing_siblings", R"({"listingGroupId":)" + en["id"].dump() + "}")) {
    EXPECT_EQ(l["app_url"], "https://apps.test/x");
  }
  // A group without members is not an error; the count is 0.
  EXPECT_EQ(env_.call("cmd_update_group_app_url", R"({"listingGroupId":987654,"appUrl":"x"})"),
            (Answer{true, "0"}));
  // Group 0 is no group: the unrelated listings keep their addresses.
  EXPECT_EQ(env_.call("cmd_update_group_app_url",
                      R"({"listingGroupId":0,"appUrl":"https://wrong.test/"})"),
            (Answer{true, "0"}));
  // Read from the columns directly, because the count of 0 alone would not prove that the
  // addresses stayed as they were.
  EXPECT_EQ(stored(other["id"].get<std::uint64_t>(), "app_url"), "https://keep.test/");
  EXPECT_EQ(stored(loose["id"].get<std::uint64_t>(), "app_url"), "https://keep.test/");
}

}  // namespace
}  // namespace kavrel::commands
