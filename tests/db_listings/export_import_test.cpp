// The backup: exporting projects, scans, keyword results and favourites as one document, and
// importing such a document into the same or another database.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <regex>

#include "json/json.h"
#include "support.h"

namespace kavrel::db::listings_testing {
namespace {

using json::Json;
using ::testing::HasSubstr;
using ::testing::StartsWith;
using namespace std::chrono;

TEST(ExportedAt, Rfc3339WithTheFewestExactFractionDigits) {
  const sys_days day = 2025y / March / 7;
  // Builds a time on the fixed day from an offset since midnight. The cast truncates to the
  // clock's own unit, so the cases with single nanoseconds need a system clock that counts in
  // nanoseconds.
  const auto at = [&](nanoseconds since_midnight) {
    return system_clock::time_point(
        duration_cast<system_clock::duration>(day.time_since_epoch() + since_midnight));
  };
  const nanoseconds base = 13h + 4min + 5s;
  EXPECT_EQ(format_exported_at(at(base)), "2025-03-07T13:04:05+00:00");
  // Fractions are written in groups of three digits, using the smallest group that loses nothing:
  // 500 ms gives ".500", 10 us gives ".000010" and 1 ns needs all nine digits. Zeros inside a
  // group are kept, and a whole second has no fraction at all.
  EXPECT_EQ(format_exported_at(at(base + 500ms)), "2025-03-07T13:04:05.500+00:00");
  EXPECT_EQ(format_exported_at(at(base + 1ms)), "2025-03-07T13:04:05.001+00:00");
  EXPECT_EQ(format_exported_at(at(base + 123456us)), "2025-03-07T13:04:05.123456+00:00");
  EXPECT_EQ(format_exported_at(at(base + 10us)), "2025-03-07T13:04:05.000010+00:00");
  EXPECT_EQ(format_exported_at(at(base + 1ns)), "2025-03-07T13:04:05.000000001+00:00");
  EXPECT_EQ(format_exported_at(at(base + 999999999ns)), "2025-03-07T13:04:05.999999999+00:00");
  EXPECT_EQ(format_exported_at(system_clock::time_point{}), "1970-01-01T00:00:00+00:00");
}

// The document's text with the one line that changes every time replaced by a marker.
std::string without_exported_at(std::string text) {
  // The optional fraction accepts three, six or nine digits, the same widths the formatter
  // produces, because the current time may need any of them. The pattern is static so that it is
  // compiled once.
  static const std::regex line(
      R"re("exported_at": "\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d(\.(\d{3}|\d{6}|\d{9}))?\+00:00")re");
  // If the line is missing, the test is marked as failed here. Otherwise the text would pass
  // through unchanged and the later comparison would give a less direct message.
  EXPECT_TRUE(std::regex_search(text, line)) << text.substr(0, 200);
  return std::regex_replace(text, line, R"("exported_at": "<now>")");
}

std::string export_text(Database& db) {
  auto text = db.export_all_data();
  EXPECT_TRUE(text.has_value()) << text.error().message;
  // After a failed export the test goes on with an empty text. The failure is already recorded,
  // and the missing value is not read.
  return text ? *text : std::string();
}

ImportCounts import_ok(Database& db, std::string_view text) {
  auto counts = db.import_data(text);
  EXPECT_TRUE(counts.has_value()) << counts.error().message;
  // The 99s match none of the counts expected in these tests, so a failed import cannot be
  // mistaken for one that added nothing.
  return counts ? *counts : ImportCounts{99, 99, 99};
}

// Row counts of the four exported tables, to see that a refused import changed nothing.
std::string table_counts(Connection& conn) {
  // The numbers come as projects/scans/keyword results/favourites, so "2/3/12/3" means 2 projects,
  // 3 scans, 12 results and 3 favourites.
  return scalar(conn,
                "SELECT (SELECT COUNT(*) FROM projects) || '/' || (SELECT COUNT(*) FROM scans) "
                "|| '/' || (SELECT COUNT(*) FROM keyword_results) || '/' || "
                "(SELECT COUNT(*) FROM favorites)");
}

class Export : public DbTest {};

TEST_F(Export, EmptyDatabase) {
  // Empty tables are written as empty arrays and not left out. Keys are in alphabetical order,
  // which puts "version" last, and the text ends without a line break.
  EXPECT_EQ(without_exported_at(export_text(db())),
            "{\n"
            "  \"app\": \"Kavrel\",\n"
            "  \"exported_at\": \"<now>\",\n"
            "  \"favorites\": [],\n"
            "  \"keyword_results\": [],\n"
            "  \"projects\": [],\n"
            "  \"scans\": [],\n"
            "  \"version\": 1\n"
            "}");
}

TEST_F(Export, EveryKeySortedScoresAsRealsAndNulls) {
  // Ids and times are written directly so that the whole text can be compared. Results and
  // favourites each have one full row and one whose optional columns are NULL. The status, seed
  // keywords, volume score, difficulty score and URL columns are filled too, but they are not part
  // of the exported document.
  exec(raw(), R"sql(
    INSERT INTO projects (id, name, description, created_at, updated_at) VALUES
      (1, 'Default', '', '2025-01-01 00:00:00', '2025-01-01 00:00:00'),
      (2, 'Research', 'Notes "q"', '2025-01-02 00:00:00', '2025-01-03 00:00:00');
    INSERT INTO scans (id, timestamp, app_idea, chosen_languages, error_count, project_id,
                       status, seed_keywords) VALUES
      (1, '2025-01-05 10:00:00', 'habit tracker', 'en,de', 2, 2, 'done', 'a,b'),
      (2, '2025-01-06 10:00:00', 'sleep app', 'en', 0, NULL, 'scanning', '');
    INSERT INTO keyword_results (scan_id, language, english_keyword, translated_keyword,
        opportunity_score, score_label, top_app_titles_json, store, avg_rating, rating_count,
        download_count, developer, category, volume_score, difficulty_score, top_app_urls_json)
      VALUES
      (1, 'de', 'habit tracker', 'Gewohnheiten', 72, 'HIGH', '["A","B"]', 'Google Play', 4.5,
       1200, '100K+', 'Dev', 'Health', 0.25, 38.0, '["u"]'),
      (2, 'en', 'sleep', 'sleep', 5, 'LOW', '[]', 'App Store', NULL, NULL, NULL, NULL, NULL,
       NULL, NULL, NULL);
    INSERT INTO favorites (id, keyword, language, score, score_label, store, source_scan_id,
                           notes, created_at) VALUES
      (1, 'habit', 'en', 80, 'HIGH', 'App Store', 1, 'n', '2025-01-07 00:00:00'),
      (2, 'sleep', 'en', NULL, NULL, NULL, NULL, '', '2025-01-08 00:00:00');
  )sql");

  // Scores are written as reals (80 becomes 80.0) while rating_count stays an integer. The titles
  // column is exported as the stored text, so its JSON appears as an escaped string and not as an
  // array.
  EXPECT_EQ(without_exported_at(export_text(db())), R"({
  "app": "Kavrel",
  "exported_at": "<now>",
  "favorites": [
    {
      "created_at": "2025-01-07 00:00:00",
      "id": 1,
      "keyword": "habit",
      "language": "en",
      "notes": "n",
      "score": 80.0,
      "score_label": "HIGH",
      "source_scan_id": 1,
      "store": "App Store"
    },
    {
      "created_at": "2025-01-08 00:00:00",
      "id": 2,
      "keyword": "sleep",
      "language": "en",
      "notes": "",
      "score": null,
      "score_label": null,
      "source_scan_id": null,
      "store": null
    }
  ],
  "keyword_results": [
    {
      "avg_rating": 4.5,
      "category": "Health",
      "developer": "Dev",
      "download_count": "100K+",
      "english_keyword": "habit tracker",
      "language": "de",
      "opportunity_score": 72.0,
      "rating_count": 1200,
      "scan_id": 1,
      "score_label": "HIGH",
      "store": "Google Play",
      "top_app_titles_json": "[\"A\",\"B\"]",
      "translated_keyword": "Gewohnheiten"
    },
    {
      "avg_rating": null,
      "category": null,
      "developer": null,
      "download_count": null,
      "english_keyword": "sleep",
      "language": "en",
      "opportunity_score": 5.0,
      "rating_count": null,
      "scan_id": 2,
      "score_label": "LOW",
      "store": "App Store",
      "top_app_titles_json": "[]",
      "translated_keyword": "sleep"
    }
  ],
  "projects": [
    {
      "created_at": "2025-01-01 00:00:00",
      "description": "",
      "id": 1,
      "name": "Default",
      "updated_at": "2025-01-01 00:00:00"
    },
    {
      "created_at": "2025-01-02 00:00:00",
      "description": "Notes \"q\"",
      "id": 2,
      "name": "Research",
      "updated_at": "2025-01-03 00:00:00"
    }
  ],
  "scans": [
    {
      "app_idea": "habit tracker",
      "chosen_languages": "en,de",
      "error_count": 2,
      "id": 1,
      "project_id": 2,
      "timestamp": "2025-01-05 10:00:00"
    },
    {
      "app_idea": "sleep app",
      "chosen_languages": "en",
      "error_count": 0,
      "id": 2,
      "project_id": null,
      "timestamp": "2025-01-06 10:00:00"
    }
  ],
  "version": 1
})");
}

TEST_F(Export, InfiniteRatingIsWrittenAsNull) {
  // SQLite reads 9e999 as infinity because it exceeds the range of a double. JSON has no way to
  // write infinity, so the export has to use null to stay readable.
  exec(raw(),
       "INSERT INTO projects (id, name) VALUES (1, 'P');"
       "INSERT INTO scans (id, app_idea, chosen_languages) VALUES (1, 'i', 'en');"
       "INSERT INTO keyword_results (scan_id, language, english_keyword, "
       "translated_keyword, opportunity_score, score_label, top_app_titles_json, store, "
       "avg_rating) VALUES (1, 'en', 'k', 'k', 1, 'L', '[]', 'App Store', 9e999)");
  // Parsing the text checks more than the value: a bare infinity in the output would already fail
  // here.
  Json doc = Json::parse(export_text(db()));
  EXPECT_EQ(doc["keyword_results"][0]["avg_rating"], Json(nullptr));
}

TEST_F(Export, UnreadableRowIsAnErrorNotASilentGap) {
  // The second row has no description, and the column accepts that. The message counts rows from 1
  // and columns from 0, so "Bad" is row 2 and description, after id and name, is index 2.
  exec(raw(), "INSERT INTO projects (name, description) VALUES ('Good', ''), ('Bad', NULL)");
  auto text = db().export_all_data();
  ASSERT_FALSE(text.has_value());
  EXPECT_EQ(text.error().message,
            "Cannot export row 2 of projects: Invalid column type Null at index: 2, name: "
            "description");
  EXPECT_EQ(text.error().kind, ErrorKind::InvalidColumnType);

  // The earlier bad value is repaired before the next is planted, so each export has exactly one
  // row that can fail it. The negative error_count cannot be held by the unsigned field and is the
  // fifth column, index 4.
  exec(raw(),
       "UPDATE projects SET description = '';"
       "INSERT INTO scans (app_idea, chosen_languages, error_count, project_id) "
       "VALUES ('idea', 'en', -1, 1)");
  text = db().export_all_data();
  ASSERT_FALSE(text.has_value());
  EXPECT_EQ(text.error().message,
            "Cannot export row 1 of scans: Integer -1 out of range at index 4");

  // SQLite lets text be stored in the score column, so the wrong type is noticed when the row is
  // read. A skipped favourite would mean silent loss in a backup, hence the error.
  exec(raw(),
       "UPDATE scans SET error_count = 0;"
       "INSERT INTO favorites (keyword, language, score) VALUES ('k', 'en', 'many')");
  text = db().export_all_data();
  ASSERT_FALSE(text.has_value());
  EXPECT_EQ(text.error().message,
            "Cannot export row 1 of favorites: Invalid column type Text at index: 3, name: score");
}

// A database with a bit of everything, built through the methods.
struct Source {
  explicit Source(TestDb& t) : db(t.db()), raw(t.raw()) {}

  // Returns void because the ASSERT macros need it. A failed ASSERT leaves only this method, so
  // callers wrap it in ASSERT_NO_FATAL_FAILURE to stop their own test as well.
  void fill() {
    // This call comes before the creation of "Research", so that "Default" gets id 1 and is
    // exported first. The round trip below depends on that order.
    auto s1 = db.create_scan("habit tracker", {"en", "de"}, std::nullopt);  // makes "Default"
    auto research = db.create_project("Research", "the main one");
    ASSERT_TRUE(research.has_value());
    auto s2 = db.create_scan("habit tracker", {"fr"}, static_cast<std::uint64_t>(*research));
    auto s3 = db.create_scan("sleep app", {"en"}, static_cast<std::uint64_t>(*research));
    ASSERT_TRUE(s1 && s2 && s3);
    // The same idea twice, in two scans of different projects.
    exec(raw, "UPDATE scans SET timestamp = '2025-02-01 09:00:00', status = 'done' WHERE id = 1");
    // Scans 1 and 2 share their idea, and the import recognises a scan by timestamp and idea
    // together. The half hour between them is what keeps them two scans.
    exec(raw, "UPDATE scans SET timestamp = '2025-02-01 09:30:00', status = 'done' WHERE id = 2");
    exec(raw, "UPDATE scans SET timestamp = '2025-02-02 09:00:00', error_count = 3 WHERE id = 3");
    for (std::int64_t scan : {*s1, *s2, *s3}) {
      for (int i = 0; i < 4; ++i) {
        KeywordResult r;
        // The four results of a scan cover both stores with and without the optional fields: odd
        // ones are English with all of them, even ones German with none, and the first two are in
        // Google Play.
        r.language = i % 2 ? "en" : "de";
        r.english_keyword = "kw" + std::to_string(i);
        r.translated_keyword = "kw" + std::to_string(i) + "-" + std::to_string(scan);
        // The scores differ across all twelve results. Scan 2 gives 2, 12, 22 and 32, for
        // instance, so a result attached to the wrong scan would show up in a comparison.
        r.opportunity_score = static_cast<std::uint8_t>(10 * i + scan);
        r.score_label = "MED";
        r.top_app_titles = {"App \"1\"", "App 2"};
        r.store = i < 2 ? "Google Play" : "App Store";
        if (i % 2) {
          r.avg_rating = 4.25;
          r.rating_count = 1000 + i;
          r.download_count = "1M+";
          r.developer = "Dev";
          r.category = "Health";
        }
        ASSERT_TRUE(db.save_keyword_result(static_cast<std::uint64_t>(scan), r).has_value());
      }
    }
    FavoriteEntry f{0, "habit", "en", 80u, "HIGH", "Google Play", 1u, "note", ""};
    ASSERT_TRUE(db.add_favorite(f).has_value());
    f.language = "de";  // same keyword, other language and store
    f.store = "App Store";
    f.score = 70u;
    ASSERT_TRUE(db.add_favorite(f).has_value());
    // The third favourite has neither store nor score, so the round trip also covers missing
    // values. It keeps the language "de" from the one before.
    f.store.reset();
    f.score.reset();
    f.keyword = "sleep";
    ASSERT_TRUE(db.add_favorite(f).has_value());
  }

  Database& db;
  Connection& raw;
};

// The parts of an export that an import into an empty database recreates: projects without
// ids and times, scans without project, every keyword result, favourites without ids, scans
// and times.
Json recreated_part(const std::string& text) {
  Json doc = Json::parse(text);
  Json out;
  for (auto& p : doc["projects"]) {
    out["projects"].push_back({p["name"], p["description"]});
  }
  for (auto& s : doc["scans"]) {
    // The scan's own id stays in the comparison. An empty database numbers the scans 1, 2, 3 in
    // document order, so the ids come out equal. The same holds for the scan_id of the keyword
    // results, which are compared whole.
    s.erase("project_id");
    out["scans"].push_back(s);
  }
  out["keyword_results"] = doc["keyword_results"];
  for (auto& f : doc["favorites"]) {
    f.erase("id");
    f.erase("created_at");
    f.erase("source_scan_id");
    out["favorites"].push_back(f);
  }
  return out;
}

TEST(RoundTrip, IntoAnEmptyDatabaseRecreatesEverything) {
  TestDb from, to;
  Source source(from);
  ASSERT_NO_FATAL_FAILURE(source.fill());
  const std::string text = export_text(from.db());

  // The counts are scans, keyword results and favourites: 3 scans, 4 results for each of them, and
  // 3 favourites. Added projects are not counted.
  EXPECT_EQ(import_ok(to.db(), text), (ImportCounts{3, 12, 3}));
  const std::string again = export_text(to.db());
  EXPECT_EQ(recreated_part(again), recreated_part(text));

  // Every imported scan is in the default project (the first imported project, as in the
  // source), whichever project it had there.
  EXPECT_EQ(scalar(to.raw(), "SELECT group_concat(id || ':' || name, ',') FROM projects"),
            "1:Default,2:Research");
  EXPECT_EQ(scalar(to.raw(), "SELECT group_concat(DISTINCT project_id) FROM scans"), "1");
  // The status is not part of the document, so imported scans are stored as done. Scan 3 was never
  // set to done in the source, yet it is done here.
  EXPECT_EQ(scalar(to.raw(), "SELECT group_concat(DISTINCT status) FROM scans"), "done");
  // The results read back through the ordinary reader.
  auto results = to.db().get_scan_results(2);
  ASSERT_TRUE(results.has_value()) << results.error().message;
  EXPECT_EQ(results->size(), 4u);
  EXPECT_EQ(results->front().top_app_titles, (std::vector<std::string>{"App \"1\"", "App 2"}));

  // A second import of the same document finds everything there.
  EXPECT_EQ(import_ok(to.db(), text), (ImportCounts{0, 0, 0}));
  // The counts are read from the tables as well, since rows added without being reported would not
  // show in the returned numbers. Projects appear only here.
  EXPECT_EQ(table_counts(to.raw()), "2/3/12/3");
}

TEST(RoundTrip, IntoTheSameDatabaseAddsNothing) {
  TestDb t;
  Source source(t);
  ASSERT_NO_FATAL_FAILURE(source.fill());
  const std::string text = export_text(t.db());
  const std::string before = table_counts(t.raw());
  // Here the document's rows are the very rows in the database. Projects are recognised by name,
  // scans by timestamp and idea, favourites by keyword and language, and results are passed over
  // together with their scans.
  EXPECT_EQ(import_ok(t.db(), text), (ImportCounts{0, 0, 0}));
  EXPECT_EQ(table_counts(t.raw()), before);
  // The whole text is compared, including ids, times and project links. This shows that rows
  // already present are not rewritten, which equal counts alone could not prove.
  EXPECT_EQ(without_exported_at(export_text(t.db())), without_exported_at(text));
}

class Import : public DbTest {};

TEST_F(Import, TextThatIsNotJsonTouchesNothing) {
  // One row is present beforehand, so the expected "1/0/0/0" would reveal a removal as well as an
  // addition.
  exec(raw(), "INSERT INTO projects (name) VALUES ('Mine')");
  TestDb other;
  Source source(other);
  ASSERT_NO_FATAL_FAILURE(source.fill());
  const std::string full = export_text(other.db());

  struct Case {
    std::string name;
    std::string text;
    std::string error;
  };
  // The two cuts of a real export have no exact message, because where they break depends on the
  // length of the text. For them only the beginning of the message and the presence of a line
  // number are checked.
  const std::vector<Case> cases = {
      {"empty", "", "Invalid JSON: EOF while parsing a value at line 1 column 0"},
      {"lone brace", "{", "Invalid JSON: EOF while parsing an object at line 1 column 1"},
      {"truncated export", full.substr(0, full.size() / 2), ""},
      {"export without its last brace", full.substr(0, full.size() - 1), ""},
      {"trailing text", "{} x", "Invalid JSON: trailing characters at line 1 column 4"},
      {"single quotes", "{'scans': []}", "Invalid JSON: key must be a string at line 1 column 2"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto got = db().import_data(c.text);
    ASSERT_FALSE(got.has_value());
    EXPECT_EQ(got.error().kind, ErrorKind::InvalidInput);
    EXPECT_THAT(got.error().message, StartsWith("Invalid JSON: "));
    EXPECT_THAT(got.error().message, HasSubstr(" at line "));
    if (!c.error.empty()) {
      EXPECT_EQ(got.error().message, c.error);
    }
    // Checked after each case, since the cases share one database and a leftover from one would
    // otherwise be blamed on the next.
    EXPECT_EQ(table_counts(raw()), "1/0/0/0");
  }
}

TEST_F(Import, ValidJsonOfAnotherShapeAddsNothing) {
  // A top level that is not an object, and a section that is not an array, both count as having no
  // elements. The import succeeds with zero counts. It also creates no default project, as no scan
  // needs one.
  for (const char* text : {"[1, 2]", "null", "\"text\"", "{}", R"({"scans": {"id": 1}})",
                           R"({"projects": [], "scans": [], "favorites": 5})"}) {
    SCOPED_TRACE(text);
    EXPECT_EQ(import_ok(db(), text), (ImportCounts{0, 0, 0}));
    EXPECT_EQ(table_counts(raw()), "0/0/0/0");
  }
}

TEST_F(Import, LenientFieldsTakeTheirDefaults) {
  // Elements that are not objects are treated like objects without fields: the 7 becomes a scan
  // with empty texts and the 1 a favourite with an empty keyword. The large error_count is 2^32 +
  // 1.
  const std::string doc = R"({
    "projects": [{"description": 5}, {"name": 7}, "not an object"],
    "scans": [
      {"id": 10, "timestamp": "2025-03-01 08:00:00", "app_idea": "focus", "chosen_languages": "en",
       "error_count": 4294967297},
      7
    ],
    "keyword_results": [
      {"scan_id": 10, "translated_keyword": "a", "opportunity_score": 72.0,
       "avg_rating": 4, "rating_count": -3, "developer": 5},
      {"scan_id": 10, "translated_keyword": "b", "opportunity_score": "high",
       "top_app_titles_json": ["x"]},
      {"scan_id": 0, "translated_keyword": "c"},
      {"scan_id": 11, "translated_keyword": "d"},
      {"translated_keyword": "e"}
    ],
    "favorites": [{"keyword": "k", "score": 80.0, "store": 3}, 1]
  })";
  // Four of the five results are added. "d" names scan 11, which the document does not contain, so
  // it is left out without failing the import.
  EXPECT_EQ(import_ok(db(), doc), (ImportCounts{2, 4, 2}));

  // A project without a string name is "Imported"; the next two are skipped because that
  // name now exists.
  EXPECT_EQ(scalar(raw(), "SELECT group_concat(name || '|' || description, ',') FROM projects"),
            "Imported|");
  // The error_count 4294967297 is stored as 1, its low 32 bits. Both scans go to project 1, the
  // "Imported" one just created, so no separate default project is made.
  EXPECT_EQ(rows(raw(),
                 "SELECT timestamp, app_idea, chosen_languages, error_count, project_id, "
                 "status, seed_keywords FROM scans ORDER BY id"),
            (std::vector<std::vector<std::string>>{
                {"2025-03-01 08:00:00", "focus", "en", "1", "1", "done", ""},
                {"", "", "", "0", "1", "done", ""}}));
  // Scan 7 of the document is its element without an id: id 0, so result "c" and "e" follow it.
  EXPECT_EQ(rows(raw(),
                 "SELECT s.app_idea, k.translated_keyword, k.opportunity_score, "
                 "typeof(k.opportunity_score), k.avg_rating, k.rating_count, k.developer, "
                 "k.top_app_titles_json, k.language, k.volume_score "
                 "FROM keyword_results k JOIN scans s ON s.id = k.scan_id ORDER BY k.id"),
            (std::vector<std::vector<std::string>>{
                {"focus", "a", "72", "integer", "4", "NULL", "NULL", "[]", "", "NULL"},
                {"focus", "b", "0", "integer", "NULL", "NULL", "NULL", "[]", "", "NULL"},
                {"", "c", "0", "integer", "NULL", "NULL", "NULL", "[]", "", "NULL"},
                {"", "e", "0", "integer", "NULL", "NULL", "NULL", "[]", "", "NULL"}}));
  // The favourite's 80.0 is likewise stored as an integer. A missing score stays NULL here, unlike
  // the 0 a keyword result gets, and a store that is not a string becomes NULL.
  EXPECT_EQ(rows(raw(),
                 "SELECT keyword, language, score, typeof(score), store, notes, "
                 "source_scan_id FROM favorites ORDER BY id"),
            (std::vector<std::vector<std::string>>{{"k", "", "80", "integer", "NULL", "", "NULL"},
                                                   {"", "", "NULL", "null", "NULL", "", "NULL"}}));
}

TEST_F(Import, ScoresTheReadersCannotHoldBecomeDefaults) {
  // The values lie on and just past the limits: 255 is the largest score of a result, 4294967295
  // the largest of a favourite, and the rating_count is 2^63, one past the signed 64-bit range.
  // Fractions are not rounded but replaced.
  const std::string doc = R"({
    "scans": [{"id": 1, "timestamp": "t", "app_idea": "i"}],
    "keyword_results": [
      {"scan_id": 1, "translated_keyword": "half", "opportunity_score": 72.5},
      {"scan_id": 1, "translated_keyword": "big", "opportunity_score": 300},
      {"scan_id": 1, "translated_keyword": "neg", "opportunity_score": -4},
      {"scan_id": 1, "translated_keyword": "max", "opportunity_score": 255},
      {"scan_id": 1, "translated_keyword": "count", "rating_count": 9223372036854775808}
    ],
    "favorites": [
      {"keyword": "half", "score": 80.5}, {"keyword": "neg", "score": -1},
      {"keyword": "big", "score": 4294967296}, {"keyword": "max", "score": 4294967295}
    ]
  })";
  EXPECT_EQ(import_ok(db(), doc), (ImportCounts{1, 5, 4}));
  // The rows are read with the ordinary reader because it fails on a score outside its range. A
  // bad value stored by the import would make the whole scan unreadable.
  auto results = db().get_scan_results(1);
  ASSERT_TRUE(results.has_value()) << results.error().message;
  std::map<std::string, int> scores;
  for (const auto& r : *results) scores[r.translated_keyword] = r.opportunity_score;
  EXPECT_EQ(scores, (std::map<std::string, int>{
                        {"half", 0}, {"big", 0}, {"neg", 0}, {"max", 255}, {"count", 0}}));
  auto favorites = db().get_favorites();
  ASSERT_TRUE(favorites.has_value()) << favorites.error().message;
  std::map<std::string, std::optional<std::uint32_t>> fav_scores;
  for (const auto& f : *favorites) fav_scores[f.keyword] = f.score;
  // A favourite's score is optional, so an unusable value becomes "no score". The result scores
  // above are required and become 0 instead.
  EXPECT_EQ(fav_scores,
            (std::map<std::string, std::optional<std::uint32_t>>{{"half", std::nullopt},
                                                                 {"neg", std::nullopt},
                                                                 {"big", std::nullopt},
                                                                 {"max", 4294967295u}}));
}

TEST_F(Import, FailurePartWayLeavesTheDatabaseAsItWas) {
  exec(raw(), "INSERT INTO projects (name) VALUES ('Mine')");
  // The second result repeats the first one's scan, keyword, store and language.
  std::string doc = R"({
    "projects": [{"name": "Theirs"}],
    "scans": [{"id": 1, "timestamp": "t1", "app_idea": "a"},
              {"id": 2, "timestamp": "t2", "app_idea": "b"}],
    "keyword_results": [
      {"scan_id": 1, "translated_keyword": "x", "store": "App Store", "language": "en"},
      {"scan_id": 2, "translated_keyword": "y", "store": "App Store", "language": "en"},
      {"scan_id": 2, "translated_keyword": "y", "store": "App Store", "language": "en"}
    ],
    "favorites": [{"keyword": "f", "language": "en"}]
  })";
  // The first two results of the document are valid and just the third breaks the uniqueness rule.
  // The failure thus happens with a good part of the document already accepted.
  auto failed = db().import_data(doc);
  ASSERT_FALSE(failed.has_value());
  EXPECT_TRUE(failed.error().is_constraint());
  EXPECT_THAT(failed.error().message, HasSubstr("UNIQUE constraint failed: keyword_results."));
  // Just "Mine" remains. The project "Theirs", both scans and the valid results are gone too, so
  // the import takes effect as a whole or not at all.
  EXPECT_EQ(table_counts(raw()), "1/0/0/0");

  // Once the document is put right, a retry brings in everything: no scan is skipped as
  // "already there" with its results missing.
  doc.replace(doc.rfind("\"y\""), 3, "\"z\"");
  EXPECT_EQ(import_ok(db(), doc), (ImportCounts{2, 3, 1}));
  EXPECT_EQ(table_counts(raw()), "2/2/3/1");
}

TEST_F(Import, ScanIdsAreMappedToTheNewRows) {
  // Scans already here take the low ids; the document's ids 1 and 2 land elsewhere.
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(db().create_scan("local", {"en"}, std::nullopt));
  // Appending the id gives the seconds 01, 02 and 03, so the three scans with the same idea have
  // different times. The third then equals the document's scan 3 in both time and idea.
  exec(raw(), "UPDATE scans SET timestamp = '2024-01-01 00:00:0' || id");
  // Scan 2 is listed before scan 1, so the new rows are numbered in a different order than the
  // document's ids. Adding a fixed offset to the ids would attach the results to the wrong scans.
  const std::string doc = R"({
    "scans": [{"id": 2, "timestamp": "t2", "app_idea": "second"},
              {"id": 1, "timestamp": "t1", "app_idea": "first"},
              {"id": 3, "timestamp": "2024-01-01 00:00:03", "app_idea": "local"}],
    "keyword_results": [
      {"scan_id": 1, "translated_keyword": "one"},
      {"scan_id": 2, "translated_keyword": "two"},
      {"scan_id": 3, "translated_keyword": "skipped with its scan"}
    ]
  })";
  // Document scan 2 becomes row 4 and scan 1 becomes row 5. Scan 3 is already there, so its result
  // is passed over too, even though the local scan has no results.
  EXPECT_EQ(import_ok(db(), doc), (ImportCounts{2, 2, 0}));
  EXPECT_EQ(rows(raw(),
                 "SELECT s.id, s.app_idea, k.translated_keyword FROM keyword_results k "
                 "JOIN scans s ON s.id = k.scan_id ORDER BY k.id"),
            (std::vector<std::vector<std::string>>{{"5", "first", "one"}, {"4", "second", "two"}}));
}

TEST_F(Import, DefaultProjectIsCreatedWhenMissing) {
  // The document has a scan but no project, and the database is empty, so a project must be made
  // for the scan to belong to.
  const std::string doc = R"({"scans": [{"id": 1, "timestamp": "t", "app_idea": "a"}]})";
  EXPECT_EQ(import_ok(db(), doc), (ImportCounts{1, 0, 0}));
  EXPECT_EQ(scalar(raw(), "SELECT id || ':' || name FROM projects"), "1:Default");
  EXPECT_EQ(scalar(raw(), "SELECT project_id FROM scans"), "1");

  // A document whose scans are all present creates nothing, not even the project.
  TestDb other;
  // The scan here has the document's time and idea but also a language the document lacks. It
  // still counts as the same scan, as languages play no part in the match.
  exec(other.raw(),
       "INSERT INTO projects (id, name) VALUES (5, 'Five');"
       "INSERT INTO scans (timestamp, app_idea, chosen_languages, project_id) "
       "VALUES ('t', 'a', 'en', 5)");
  EXPECT_EQ(import_ok(other.db(), doc), (ImportCounts{0, 0, 0}));
  EXPECT_EQ(scalar(other.raw(), "SELECT COUNT(*) FROM projects"), "1");
}

TEST_F(Import, FavouritesAreMatchedByKeywordAndLanguageInAnyStore) {
  // This favourite differs from the document's in score and notes. An import never updates a
  // favourite that is present, so 50 and "mine" must remain.
  FavoriteEntry here{0, "habit", "en", 50u, "MED", "Google Play", std::nullopt, "mine", ""};
  ASSERT_TRUE(db().add_favorite(here).has_value());
  const std::string doc = R"({"favorites": [
    {"keyword": "habit", "language": "en", "store": "Google Play", "score": 99, "notes": "theirs"},
    {"keyword": "habit", "language": "en", "store": "App Store", "score": 70},
    {"keyword": "habit", "language": "en"},
    {"keyword": "Habit", "language": "en", "store": "Google Play"},
    {"keyword": "habit", "language": "de", "store": "Google Play", "score": 60},
    {"keyword": "sleep", "language": "en", "store": "App Store", "score": 40},
    {"keyword": "sleep", "language": "en", "store": "Google Play", "score": 41},
    {"keyword": "sleep", "language": "en"}
  ]})";
  // Case counts; the store does not, whether the one there came before the import or with it.
  EXPECT_EQ(import_ok(db(), doc), (ImportCounts{0, 0, 3}));
  EXPECT_EQ(rows(raw(), "SELECT keyword, language, store, score, notes FROM favorites ORDER BY id"),
            (std::vector<std::vector<std::string>>{{"habit", "en", "Google Play", "50", "mine"},
                                                   {"Habit", "en", "Google Play", "NULL", ""},
                                                   {"habit", "de", "Google Play", "60", ""},
                                                   {"sleep", "en", "App Store", "40", ""}}));
  EXPECT_EQ(import_ok(db(), doc), (ImportCounts{0, 0, 0}));
}

// What the import has just added counts as there for the rest of the document, exactly as
// what was there before.
TEST_F(Import, ElementsRepeatedInTheDocumentAreAddedOnce) {
  const std::string doc = R"({
    "projects": [{"description": "first"}, {"name": 3, "description": "second"},
                 {"name": "Research"}, {"name": "Research", "description": "again"},
                 {"name": "research"}],
    "scans": [{"id": 1, "timestamp": "2025-02-01 09:00:00", "app_idea": "habit tracker"},
              {"id": 2, "timestamp": "2025-02-01 09:00:00", "app_idea": "habit tracker"},
              {"id": 3, "timestamp": "2025-02-01 09:00:00", "app_idea": "Habit tracker"}],
    "keyword_results": [
      {"scan_id": 1, "translated_keyword": "one"},
      {"scan_id": 2, "translated_keyword": "skipped with its scan"},
      {"scan_id": 3, "translated_keyword": "three"}
    ]
  })";
  // Scan 2 repeats the time and idea of scan 1 and is dropped with its result. Scan 3 differs in
  // one capital letter and is added, which makes two scans and two results.
  EXPECT_EQ(import_ok(db(), doc), (ImportCounts{2, 2, 0}));
  // Both projects without a usable name would be called "Imported", so the second is skipped and
  // the description "first" stays. The second "Research" does not overwrite the empty description
  // either, while "research" in lower case is a project of its own.
  EXPECT_EQ(rows(raw(), "SELECT name, description FROM projects ORDER BY id"),
            (std::vector<std::vector<std::string>>{
                {"Imported", "first"}, {"Research", ""}, {"research", ""}}));
  EXPECT_EQ(rows(raw(),
                 "SELECT s.app_idea, k.translated_keyword FROM keyword_results k "
                 "JOIN scans s ON s.id = k.scan_id ORDER BY k.id"),
            (std::vector<std::vector<std::string>>{{"habit tracker", "one"},
                                                   {"Habit tracker", "three"}}));
}

}  // namespace
}  // namespace kavrel::db::listings_testing
