// Saved screenshot projects through the dispatcher over a real database: round trips with
// their images kept apart, the list, deletes, and saves that must store nothing.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "commands_screenshots/screenshot_env.h"
#include "db/sqlite.h"

namespace kavrel::commands::testing {
namespace {

using ::testing::StartsWith;

// Two different data URLs, so that a test can tell one shared image from two separate ones.
constexpr std::string_view kPng = "data:image/png;base64,iVBORw0KGgo=";
constexpr std::string_view kJpeg = "data:image/jpeg;base64,/9j/4AAQ";

// Slides with one image element per data URL (or reference) given.
std::string slides_with_images(const std::vector<std::string_view>& sources) {
  json::Json elements = json::Json::array();
  for (std::size_t i = 0; i < sources.size(); ++i) {
    // Element ids run img0, img1 and so on. They are not the asset ids, such as img_1, that a save
    // hands out.
    elements.push_back({{"id", "img" + std::to_string(i)},
                        {"type", "image"},
                        {"props", {{"src", sources[i]}, {"x", 10}}}});
  }
  // The compact text has its keys sorted, as the slides of a loaded project do, so tests can
  // compare the two as plain strings.
  return json::to_compact(json::Json::array({{{"elements", elements}}}));
}

// Works on two levels: save and load go through the dispatcher, while stored and set_stored reach
// the table directly. A test can so compare what a command replies with what is really kept, or
// put a row into a state that no save would produce.
class ScreenshotProjects : public ScreenshotCommands {
 protected:
  // The arguments of a save: the project record with these fields.
  static std::string save_args(std::uint64_t id, std::string_view name, std::string_view slides,
                               std::string_view assets = "{}",
                               std::string_view thumbnail = "data:image/png;base64,th") {
    json::OrderedJson project = json::OrderedJson::object();
    // Id 0 asks for a new project; another id asks for an update of that row.
    project["id"] = id;
    project["name"] = name;
    project["slides_json"] = slides;
    project["image_assets"] = assets;
    project["thumbnail"] = thumbnail;
    // A save takes neither of the two times from the record: after an update created_at is still
    // the value in the table, and updated_at is a new one.
    project["created_at"] = "ignored";
    project["updated_at"] = "ignored";
    return json::to_compact(json::OrderedJson{{"project", project}});
  }

  std::uint64_t save(std::uint64_t id, std::string_view name, std::string_view slides,
                     std::string_view assets = "{}") {
    // The reply to a save is the bare id, such as 1, and not an object.
    const Answer answer = call("cmd_save_screenshot_project", save_args(id, name, slides, assets));
    EXPECT_TRUE(answer.ok) << answer.text;
    // std::stoull throws on text that is no number, so an error reply must not reach it; the
    // caller gets 0 instead.
    return answer.ok ? std::stoull(answer.text) : 0;
  }

  json::Json load(std::uint64_t id) {
    const Answer answer =
        call("cmd_get_screenshot_project", R"({"id":)" + std::to_string(id) + "}");
    EXPECT_TRUE(answer.ok) << answer.text;
    auto parsed = json::parse(answer.text);
    // A reply that does not parse gives a null value.
    return parsed ? *parsed : json::Json();
  }

  // One column of the stored row, as text.
  std::string stored(std::uint64_t id, std::string_view column) {
    // A connection of its own sees only what has been committed, so the result is the stored state
    // and not something the window still holds in memory.
    auto conn =
        db::Connection::open((env_.dir() / db::kDatabaseFileName).string(), SQLITE_OPEN_READWRITE);
    // Failures come back as text, so a comparison with the expected value fails and shows the
    // reason in its message.
    if (!conn) return "open failed: " + conn.error().message;
    // SQL cannot bind a column name as a parameter, so it is joined into the statement, while the
    // id is bound. Pass only column names written out in the tests.
    auto value = conn->query_row(
        "SELECT " + std::string(column) + " FROM screenshot_projects WHERE id = ?1",
        [](const db::Row& row) { return row.get<std::string>(0); }, id);
    return value ? *value : "no row: " + value.error().message;
  }
  // Changes a column without going through the save command, for instance to move a time into the
  // past.
  void set_stored(std::uint64_t id, std::string_view column, std::string_view value) {
    auto conn =
        db::Connection::open((env_.dir() / db::kDatabaseFileName).string(), SQLITE_OPEN_READWRITE);
    // A failed ASSERT leaves only this helper; the test that called it runs on with the row
    // unchanged.
    ASSERT_TRUE(conn);
    ASSERT_TRUE(conn->execute(
        "UPDATE screenshot_projects SET " + std::string(column) + " = ?1 WHERE id = ?2", value,
        id));
  }
  std::size_t row_count() {
    auto projects = env_.database().get_screenshot_projects();
    EXPECT_TRUE(projects);
    // A failed query counts as 0 rows, after the expectation above has already marked the test as
    // failed.
    return projects ? projects->size() : 0;
  }
};

TEST_F(ScreenshotProjects, SaveInsertsThenUpdatesUnderTheSameId) {
  const std::uint64_t id = save(0, "Launch set", "[]");
  ASSERT_GT(id, 0u);
  const std::string created = stored(id, "created_at");
  // Both times go back to 2020 before the second save. The stored texts end at the second, so
  // without this two quick saves could have equal times and a change of updated_at would not show.
  set_stored(id, "created_at", "2020-01-01 00:00:00");
  set_stored(id, "updated_at", "2020-01-01 00:00:00");

  // The update answers the id it was given, which shows that it made no second project.
  EXPECT_EQ(save(id, "Launch set v2", R"([{"elements":[]}])"), id);
  const json::Json project = load(id);
  EXPECT_EQ(project["id"], id);
  EXPECT_EQ(project["name"], "Launch set v2");
  EXPECT_EQ(project["slides_json"], R"([{"elements":[]}])");
  EXPECT_EQ(project["thumbnail"], "data:image/png;base64,th");
  // The update keeps the time of creation and renews only the time of change.
  EXPECT_EQ(project["created_at"], "2020-01-01 00:00:00");
  EXPECT_NE(project["updated_at"], "2020-01-01 00:00:00");
  EXPECT_FALSE(created.empty());
  // Keys in field order, compact.
  const Answer raw = call("cmd_get_screenshot_project", R"({"id":)" + std::to_string(id) + "}");
  // The raw reply is checked here because a parsed json::Json sorts its keys and would hide their
  // order in the text.
  EXPECT_THAT(raw.text, StartsWith(R"({"id":)" + std::to_string(id) +
                                   R"(,"name":"Launch set v2","slides_json":)"));
  EXPECT_EQ(row_count(), 1u);
}

TEST_F(ScreenshotProjects, TheSameImageTwiceIsStoredOnceAndComesBackInline) {
  const std::string slides = slides_with_images({kPng, kPng});
  const std::uint64_t id = save(0, "Twins", slides);
  // The first image gets the id img_1. The second has the same data URL, so it shares that entry,
  // and both elements in the slides become the reference asset:img_1.
  EXPECT_EQ(stored(id, "image_assets"), R"({"img_1":")" + std::string(kPng) + R"("})");
  EXPECT_EQ(stored(id, "slides_json"), slides_with_images({"asset:img_1", "asset:img_1"}));

  const json::Json project = load(id);
  // The load puts the data URL back in place of each reference, yet still returns the asset map,
  // which the page can send along with its next save.
  EXPECT_EQ(project["slides_json"], slides);
  EXPECT_EQ(project["image_assets"], stored(id, "image_assets"));
}

TEST_F(ScreenshotProjects, ANewImageBesideAStoredReferenceGetsAnIdOfItsOwn) {
  const std::uint64_t id = save(0, "Set", slides_with_images({kPng}));
  // The page needs this map for its next save, since asset:img_1 means nothing without the image
  // it stands for.
  const std::string assets = stored(id, "image_assets");
  // The page saves the stored reference again together with a new inline image.
  EXPECT_EQ(save(id, "Set", slides_with_images({"asset:img_1", kJpeg}), assets), id);
  // The new image must not take img_1 again. If it did, it would replace the PNG in the map, and
  // both elements would load as the JPEG.
  EXPECT_EQ(load(id)["slides_json"], slides_with_images({kPng, kJpeg}));
}

TEST_F(ScreenshotProjects, TheListShowsTheNewestFirstWithoutSlidesOrImages) {
  const std::uint64_t older = save(0, "Older", slides_with_images({kPng}));
  // Two saves in a row can fall into the same second, which would leave their order open. Moving
  // the first into the past settles it.
  set_stored(older, "updated_at", "2020-01-01 00:00:00");
  const std::uint64_t newer = save(0, "Newer", slides_with_images({kJpeg}));
  const Answer answer = call("cmd_get_screenshot_projects", "{}");
  ASSERT_TRUE(answer.ok) << answer.text;
  auto list = json::parse(answer.text);
  ASSERT_TRUE(list && list->size() == 2u) << answer.text;
  EXPECT_EQ((*list)[0]["id"], newer);
  EXPECT_EQ((*list)[1]["id"], older);
  // The list gives "[]" and "{}" in place of the heavy fields, which are still valid JSON texts,
  // and keeps the thumbnail.
  for (const auto& project : *list) {
    EXPECT_EQ(project["slides_json"], "[]");
    EXPECT_EQ(project["image_assets"], "{}");
    EXPECT_EQ(project["thumbnail"], "data:image/png;base64,th");
  }
}

TEST_F(ScreenshotProjects, UnknownIdsFailToLoadAndDeleteQuietly) {
  EXPECT_EQ(call("cmd_get_screenshot_project", R"({"id":99})"),
            (Answer{false, "Query returned no rows"}));
  // A delete of an unknown id is a success, unlike a load.
  EXPECT_EQ(call("cmd_delete_screenshot_project", R"({"id":99})"), (Answer{true, "null"}));
  // Saving under an id no project has stores nothing and answers that id.
  EXPECT_EQ(call("cmd_save_screenshot_project", save_args(99, "Ghost", "[]")),
            (Answer{true, "99"}));
  // The save under 99 was an update that matched no row; it must not have turned into an insert.
  EXPECT_EQ(row_count(), 0u);
}

TEST_F(ScreenshotProjects, DeleteRemovesTheProject) {
  const std::uint64_t id = save(0, "Gone soon", "[]");
  EXPECT_EQ(call("cmd_delete_screenshot_project", R"({"id":)" + std::to_string(id) + "}"),
            (Answer{true, "null"}));
  // A deleted project gives the same error as an id that never existed.
  EXPECT_EQ(call("cmd_get_screenshot_project", R"({"id":)" + std::to_string(id) + "}"),
            (Answer{false, "Query returned no rows"}));
}

TEST_F(ScreenshotProjects, TheProjectArgumentIsARecord) {
  // The errors name the argument and the command first, and the detail follows.
  const std::string refused = "invalid args `project` for command `cmd_save_screenshot_project`: ";
  EXPECT_EQ(call("cmd_save_screenshot_project",
                 R"({"project":{"id":0,"name":"x","slides_json":"[]","image_assets":"{}",)"
                 R"("created_at":"","updated_at":""}})"),
            (Answer{false, refused + "missing field `thumbnail`"}));
  // The arguments are written as raw text because a JSON object built in code cannot hold the same
  // key twice.
  EXPECT_EQ(call("cmd_save_screenshot_project",
                 R"({"project":{"id":0,"name":"x","name":"y","slides_json":"[]",)"
                 R"("image_assets":"{}","thumbnail":"","created_at":"","updated_at":""}})"),
            (Answer{false, refused + "duplicate field `name`"}));
  // A negative id must be refused and not wrapped round to a huge unsigned number.
  const Answer negative =
      call("cmd_save_screenshot_project",
           R"({"project":{"id":-1,"name":"x","slides_json":"[]",)"
           R"("image_assets":"{}","thumbnail":"","created_at":"","updated_at":""}})");
  EXPECT_FALSE(negative.ok);
  EXPECT_THAT(negative.text, StartsWith(refused));
  // None of the three refused records, each with an id that is 0 or negative, left a row behind.
  EXPECT_EQ(row_count(), 0u);

  // An extra key is ignored, and the array form works too.
  EXPECT_TRUE(call("cmd_save_screenshot_project",
                   R"({"project":{"id":0,"name":"x","slides_json":"[]","image_assets":"{}",)"
                   R"("thumbnail":"","created_at":"","updated_at":"","colour":"red"}})")
                  .ok);
  // The array form lists the values in field order: id, name, slides, assets, thumbnail and the
  // two times.
  EXPECT_TRUE(
      call("cmd_save_screenshot_project", R"({"project":[0,"arr","[]","{}","","",""]})").ok);
  // Both records had id 0, so each became a project of its own.
  EXPECT_EQ(row_count(), 2u);
  // An id given as text is not converted to a number.
  EXPECT_EQ(call("cmd_get_screenshot_project", R"({"id":"1"})").ok, false);
}

TEST_F(ScreenshotProjects, BadSlidesOrAssetsStoreNothing) {
  // This project is the one that the failed updates below must leave as it is.
  const std::uint64_t id = save(0, "Keep", slides_with_images({kPng}));
  const std::string slides_before = stored(id, "slides_json");
  const std::string assets_before = stored(id, "image_assets");
  struct Case {
    std::string slides;
    std::string assets;
    std::string error_start;
  };
  // The last three cases have valid slides, so their error can only come from the assets, which
  // must be an object whose values are texts.
  const Case cases[] = {
      {"not json", "{}", "Invalid slides JSON: "},
      {"[{\"elements\":[", "{}", "Invalid slides JSON: "},
      {"[]", "[1,2]", "Invalid existing assets JSON: "},
      {"[]", R"({"img_1":5})", "Invalid existing assets JSON: "},
      {"[]", "{", "Invalid existing assets JSON: "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.slides + " / " + c.assets);
    // Each case runs as an insert (id 0) and as an update of the kept project, since both must
    // check their input before they write.
    for (std::uint64_t target : {std::uint64_t{0}, id}) {
      const Answer answer =
          call("cmd_save_screenshot_project", save_args(target, "Changed", c.slides, c.assets));
      EXPECT_FALSE(answer.ok);
      EXPECT_THAT(answer.text, StartsWith(c.error_start));
    }
  }
  // One row means that no insert got through; the unchanged columns below mean that no update
  // wrote a part of its data.
  EXPECT_EQ(row_count(), 1u);
  EXPECT_EQ(stored(id, "name"), "Keep");
  EXPECT_EQ(stored(id, "slides_json"), slides_before);
  EXPECT_EQ(stored(id, "image_assets"), assets_before);
}

TEST_F(ScreenshotProjects, StoredAssetsThatNoLongerReadFailTheLoad) {
  const std::uint64_t id = save(0, "Broken", slides_with_images({kPng}));
  // The save command refuses such a map, so the test has to write it into the table itself.
  set_stored(id, "image_assets", "[\"not a map\"]");
  const Answer answer = call("cmd_get_screenshot_project", R"({"id":)" + std::to_string(id) + "}");
  EXPECT_FALSE(answer.ok);
  // The load fails as a whole rather than reply slides whose references cannot be resolved. Its
  // text lacks the word "existing" that a save uses.
  EXPECT_THAT(answer.text, StartsWith("Invalid assets JSON: "));
}

TEST_F(ScreenshotProjects, SlidesThatAreAnObjectAreKeptAsTheyAre) {
  const std::uint64_t id = save(0, "Odd", R"({ "b": 1, "a": [] })");
  // An object has no list of slides to search for images, so its content is kept. It is still
  // written anew: the blanks go and the keys are sorted.
  EXPECT_EQ(load(id)["slides_json"], R"({"a":[],"b":1})");
}

TEST_F(ScreenshotProjects, TenThousandElementsRoundTrip) {
  std::vector<std::string_view> sources(10'000, kPng);
  // The one different image comes last, after 9,999 equal ones.
  sources[9'999] = kJpeg;
  const std::string slides = slides_with_images(sources);
  const std::uint64_t id = save(0, "Big", slides);
  // The PNG is stored once as img_1 and the JPEG as img_2. An img_3 would mean that repeats were
  // stored again.
  EXPECT_EQ(stored(id, "image_assets").find("img_3"), std::string::npos);
  EXPECT_EQ(load(id)["slides_json"], slides);
}

TEST_F(ScreenshotProjects, AWindowWithoutADatabaseIsRefused) {
  // This shell has the same dispatcher and directory as the others but is given no database, so
  // the command has to refuse and name itself in the error.
  platform::FakeShell bare(platform::ShellConfig{.on_command = dispatch_command}, env_.dir());
  const Answer answer = bare.call("cmd_get_screenshot_projects", "{}");
  EXPECT_FALSE(answer.ok);
  EXPECT_THAT(answer.text, ::testing::HasSubstr("cmd_get_screenshot_projects"));
}

}  // namespace
}  // namespace kavrel::commands::testing
