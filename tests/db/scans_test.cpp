// Scans: creation under the default project, updates, history, deletion, JSON forms.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <limits>

#include "db_test_support.h"

namespace kavrel::db::testing {
namespace {

using ::testing::ElementsAre;

// Checks the life of a scan: creation under a chosen or default project, updates, history,
// stopping, deletion and the JSON forms. Scans are made through db() or make_scan(), and raw()
// then reads the stored columns or damages a row on purpose. The default project is simply the one
// with id 1, so the order in which projects and scans are made decides which ids they get and
// where a scan lands. Updating a scan that does not exist succeeds quietly, while reading its meta
// is an error. Lists come newest first.
class Scans : public DbTest {};

TEST_F(Scans, ScanWithoutProjectGoesToTheDefaultProjectCreatedOnFirstUse) {
  auto id = db().create_scan("habit tracker", {"en", "de"}, std::nullopt);
  ASSERT_TRUE(id) << id.error().message;
  EXPECT_EQ(*id, 1);
  // The languages are joined with a comma. The status column defaults to 'done', so "scanning"
  // shows that create_scan sets it itself.
  EXPECT_THAT(rows(raw(),
                   "SELECT app_idea, chosen_languages, error_count, project_id, status, "
                   "seed_keywords, length(timestamp) FROM scans"),
              ElementsAre(ElementsAre("habit tracker", "en,de", "0", "1", "scanning", "", "19")));
  EXPECT_THAT(rows(raw(), "SELECT id, name, description FROM projects"),
              ElementsAre(ElementsAre("1", "Default", "")));

  // The next scan finds it; nothing more is created.
  ASSERT_TRUE(db().create_scan("second", {}, std::nullopt));
  EXPECT_EQ(scalar(raw(), "SELECT COUNT(*) FROM projects"), "1");
  // An empty list is stored as empty text; the column is NOT NULL.
  EXPECT_EQ(scalar(raw(), "SELECT chosen_languages FROM scans WHERE id = 2"), "");
}

TEST_F(Scans, ExistingProjectOneIsUsedAsItIs) {
  // The default project is found by its id, not by the name "Default", so no project and project 1
  // mean the same here.
  const auto mine = make_project("My first project");
  ASSERT_EQ(mine, 1u);
  ASSERT_TRUE(db().create_scan("idea", {"en"}, std::nullopt));
  ASSERT_TRUE(db().create_scan("idea", {"en"}, 1));
  EXPECT_THAT(rows(raw(), "SELECT id, name FROM projects"),
              ElementsAre(ElementsAre("1", "My first project")));
}

TEST_F(Scans, DefaultProjectIsRecreatedAfterItWasDeleted) {
  ASSERT_TRUE(db().create_scan("idea", {"en"}, std::nullopt));
  ASSERT_TRUE(db().delete_project(1));
  // Made while id 1 is free, yet it gets 2. Were the freed id handed out again, Other would become
  // the default project and collect scans that chose none.
  const auto other = make_project("Other");
  EXPECT_EQ(other, 2u);
  auto scan = db().create_scan("again", {"en"}, std::nullopt);
  ASSERT_TRUE(scan) << scan.error().message;
  EXPECT_THAT(rows(raw(), "SELECT id, name FROM projects ORDER BY id"),
              ElementsAre(ElementsAre("1", "Default"), ElementsAre("2", "Other")));
}

TEST_F(Scans, UnknownProjectIsRefusedByTheForeignKey) {
  // Only a missing project id leads to creating one. An explicit unknown id must fail and leave no
  // project behind, which the last count checks.
  auto scan = db().create_scan("idea", {"en"}, 7);
  ASSERT_FALSE(scan);
  EXPECT_EQ(scan.error().message, "FOREIGN KEY constraint failed");
  EXPECT_EQ(scalar(raw(), "SELECT COUNT(*) FROM scans"), "0");
  EXPECT_EQ(scalar(raw(), "SELECT COUNT(*) FROM projects"), "0");
}

TEST_F(Scans, UpdatesAndMeta) {
  const auto scan = make_scan();
  // The space belongs to the second keyword: the separator is a bare comma, giving "x,y z".
  ASSERT_TRUE(db().save_seed_keywords(scan, {"x", "y z"}));
  ASSERT_TRUE(db().update_scan_status(scan, "done"));
  ASSERT_TRUE(db().update_scan_error_count(scan, 4));
  EXPECT_THAT(rows(raw(), "SELECT seed_keywords, status, error_count FROM scans"),
              ElementsAre(ElementsAre("x,y z", "done", "4")));
  auto meta = db().get_scan_meta(scan);
  ASSERT_TRUE(meta);
  EXPECT_EQ(*meta, (ScanMeta{"habit tracker", "en", "x,y z"}));

  ASSERT_TRUE(db().save_seed_keywords(scan, {}));
  EXPECT_EQ(scalar(raw(), "SELECT seed_keywords FROM scans"), "");

  // A NULL seed list reads as empty text.
  exec(raw(), "UPDATE scans SET seed_keywords = NULL");
  EXPECT_EQ(db().get_scan_meta(scan)->seed_keywords, "");

  // Updates of a scan that does not exist succeed and change nothing.
  EXPECT_TRUE(db().update_scan_status(999, "error"));
  EXPECT_TRUE(db().update_scan_error_count(999, 1));
  EXPECT_TRUE(db().save_seed_keywords(999, {"a"}));
  EXPECT_EQ(scalar(raw(), "SELECT COUNT(*) FROM scans"), "1");

  auto missing = db().get_scan_meta(999);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message, "Query returned no rows");

  // SQLite integers are signed 64-bit, so an id above 2^63 - 1 has no stored form. It is refused
  // instead of wrapping round to -1.
  auto too_big = db().get_scan_meta(std::numeric_limits<std::uint64_t>::max());
  ASSERT_FALSE(too_big);
  EXPECT_EQ(too_big.error().message, "out of range integral type conversion attempted");
}

TEST_F(Scans, HistoryCountsKeywordLanguagePairsNewestFirst) {
  // Without this row Fitness would take id 1, and the first scan would show up in its history.
  make_project("Default");  // id 1 holds the scans without a chosen project
  const auto project = make_project("Fitness");
  const auto first = make_scan(std::nullopt, "first");
  const auto second = make_scan(project, "second");
  const auto third = make_scan(project, "third");
  // Two stores of one keyword count once; another keyword in another language counts.
  ASSERT_TRUE(db().save_keyword_result(second, bare_result("run", "en", "Google Play", 50)));
  ASSERT_TRUE(db().save_keyword_result(second, bare_result("run", "en", "App Store", 40)));
  ASSERT_TRUE(db().save_keyword_result(second, bare_result("laufen", "de", "App Store", 40)));
  // Pairs are pairs, not joined texts: ("a::b", "c") and ("a", "b::c") are two.
  ASSERT_TRUE(db().save_keyword_result(third, bare_result("a::b", "c", "App Store", 10)));
  // Joined with "::", both pairs would read "a::b::c" and count as one.
  ASSERT_TRUE(db().save_keyword_result(third, bare_result("a", "b::c", "App Store", 10)));
  ASSERT_TRUE(db().update_scan_error_count(second, 3));
  ASSERT_TRUE(db().update_scan_status(second, "done"));

  auto all = db().get_scan_history(std::nullopt);
  ASSERT_TRUE(all) << all.error().message;
  ASSERT_EQ(all->size(), 3u);
  // Scans made within one second share a timestamp, so the checks on order compare ids.
  EXPECT_EQ((*all)[0].id, third);
  EXPECT_EQ((*all)[1].id, second);
  EXPECT_EQ((*all)[2].id, first);
  // Three rows make two pairs: (run, en), found in both stores, and (laufen, de).
  EXPECT_EQ((*all)[1].result_count, 2u);
  EXPECT_EQ((*all)[1].error_count, 3u);
  EXPECT_EQ((*all)[1].status, "done");
  EXPECT_EQ((*all)[0].result_count, 2u);
  EXPECT_EQ((*all)[0].status, "scanning");
  EXPECT_EQ((*all)[2].result_count, 0u);

  auto of_project = db().get_scan_history(project);
  ASSERT_TRUE(of_project);
  ASSERT_EQ(of_project->size(), 2u);
  EXPECT_EQ((*of_project)[0].app_idea, "third");
  EXPECT_EQ((*of_project)[1].app_idea, "second");

  // An unknown project gives an empty list, not an error.
  auto none = db().get_scan_history(42);
  ASSERT_TRUE(none);
  EXPECT_TRUE(none->empty());

  // A limit keeps the newest, with or without a project; one beyond any row keeps all.
  struct LimitCase {
    std::optional<std::uint64_t> project;
    std::uint64_t limit;
    std::vector<std::uint64_t> ids;
  };
  // A limit of 0 means no rows, not no limit. The largest 64-bit number, refused as an id, is
  // accepted as a limit.
  const LimitCase limits[] = {
      {std::nullopt, 2, {third, second}},
      {std::nullopt, 0, {}},
      {std::nullopt, std::numeric_limits<std::uint64_t>::max(), {third, second, first}},
      {project, 1, {third}},
  };
  for (const auto& c : limits) {
    auto limited = db().get_scan_history(c.project, c.limit);
    ASSERT_TRUE(limited) << limited.error().message;
    std::vector<std::uint64_t> ids;
    for (const auto& scan : *limited) ids.push_back(scan.id);
    EXPECT_EQ(ids, c.ids) << c.limit;
  }
  // The limit counts scans, not their results: the newest scan still reports both of its pairs.
  EXPECT_EQ((*db().get_scan_history(project, 5))[0].result_count, 2u);

  auto briefs = db().get_all_scans_brief();
  ASSERT_TRUE(briefs);
  ASSERT_EQ(briefs->size(), 3u);
  EXPECT_EQ((*briefs)[0].app_idea, "third");
  EXPECT_EQ((*briefs)[2].id, first);
  EXPECT_EQ((*briefs)[2].timestamp, (*all)[2].timestamp);
}

TEST_F(Scans, AStoppedScanKeepsItsStatusAndIsMarkedAsStopped) {
  struct Case {
    std::string name;
    bool stop;  // closed as stopped, else by a plain status update
    std::string status;
  };
  // "error" and "done" each appear with and without a stop, so the mark cannot be worked out from
  // the status and has to be stored by itself.
  const Case cases[] = {
      {"stopped without results", true, "error"},
      {"stopped with results", true, "done"},
      {"finished", false, "done"},
      {"failed", false, "error"},
      {"running", false, "scanning"},
  };
  std::vector<std::uint64_t> ids;
  for (const Case& c : cases) {
    const auto id = make_scan(std::nullopt, c.name);
    ids.push_back(id);
    ASSERT_TRUE(c.stop ? db().close_stopped_scan(id, c.status)
                       : db().update_scan_status(id, c.status));
  }
  // Closing a scan that does not exist succeeds and changes nothing.
  EXPECT_TRUE(db().close_stopped_scan(999, "error"));
  // Two cases close their scan as stopped; a plain status update must leave the mark at 0.
  EXPECT_EQ(scalar(raw(), "SELECT COUNT(*) FROM scans WHERE stopped = 1"), "2");

  auto history = db().get_scan_history(std::nullopt);
  ASSERT_TRUE(history) << history.error().message;
  ASSERT_EQ(history->size(), std::size(cases));
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    // With five cases, the first one made (i = 0) is at index 4 and the last (i = 4) at index 0.
    const ScanSummary& row = (*history)[std::size(cases) - 1 - i];  // newest first
    EXPECT_EQ(row.id, ids[i]) << cases[i].name;
    EXPECT_EQ(row.status, cases[i].status) << cases[i].name;
    EXPECT_EQ(row.stopped, cases[i].stop) << cases[i].name;
  }
}

TEST_F(Scans, HistoryFailsWholeOnAnUnreadableRow) {
  make_scan();
  make_scan();
  // The count is read as an unsigned number, so -1 does not fit. Scan 2 is still readable, but a
  // shortened list would hide the damage, so the whole call fails.
  exec(raw(), "UPDATE scans SET error_count = -1 WHERE id = 1");
  auto history = db().get_scan_history(std::nullopt);
  ASSERT_FALSE(history);
  EXPECT_EQ(history.error().message, "Integer -1 out of range at index 5");
}

TEST_F(Scans, DeleteUnknownScanChangesNothing) {
  make_scan();
  // False tells the caller that nothing was there to delete; it is a value, not an error.
  auto deleted = db().delete_scan(5);
  ASSERT_TRUE(deleted);
  EXPECT_FALSE(*deleted);
  EXPECT_EQ(scalar(raw(), "SELECT COUNT(*) FROM scans"), "1");
}

TEST(ScanJson, FieldOrderAndKeys) {
  // The stop mark is left out here and must default to false, as the JSON below shows.
  ScanSummary summary{12, "2024-05-01 10:00:00", "a \"quoted\" idea", "en,de", 7, 1, "done"};
  EXPECT_EQ(json::to_compact(to_json(summary)),
            R"({"id":12,"timestamp":"2024-05-01 10:00:00","app_idea":"a \"quoted\" idea",)"
            R"("chosen_languages":"en,de","result_count":7,"error_count":1,"status":"done",)"
            R"("stopped":false})");
  // The stop mark comes after every field that readers knew before it.
  summary.status = "error";
  summary.stopped = true;
  EXPECT_THAT(json::to_compact(to_json(summary)),
              ::testing::EndsWith(R"("error_count":1,"status":"error","stopped":true})"));
  EXPECT_EQ(json::to_compact(to_json(ScanBrief{3, "2024-05-01 10:00:00", "idea"})),
            R"({"id":3,"timestamp":"2024-05-01 10:00:00","app_idea":"idea"})");
  // These keys are in camelCase, unlike those of the other two forms, so making them alike would
  // change what readers receive.
  EXPECT_EQ(json::to_compact(to_json(ScanMeta{"idea", "en", ""})),
            R"({"appIdea":"idea","chosenLanguages":"en","seedKeywords":""})");
}

}  // namespace
}  // namespace kavrel::db::testing
