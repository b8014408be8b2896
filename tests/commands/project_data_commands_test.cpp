// Project, favourite, cache and backup commands through the dispatcher, over a real
// database file.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "command_env.h"
#include "db/database.h"
#include "json/json.h"

namespace kavrel::commands {
namespace {

using testing::Answer;
using testing::CommandEnv;
using ::testing::HasSubstr;
using ::testing::StartsWith;

// Runs a command that is expected to succeed and returns its reply parsed as JSON. A refusal is
// recorded with its text as a non-fatal failure and gives null, so the calling test goes on.
json::Json ok(CommandEnv& env, const std::string& name, const std::string& args = "{}") {
  const Answer a = env.call(name, args);
  EXPECT_TRUE(a.ok) << name << ": " << a.text;
  if (!a.ok) return nullptr;
  return json::parse(a.text).value();
}

db::KeywordResult result(std::string keyword, std::string language, std::uint8_t score,
                         std::string store) {
  db::KeywordResult r;
  r.language = std::move(language);
  // The copy has to come before the move on the next line; after that, keyword no longer has a
  // dependable value.
  r.english_keyword = keyword;
  r.translated_keyword = std::move(keyword);
  r.opportunity_score = score;
  r.score_label = "label";
  r.top_app_titles = {"A", "B"};
  r.store = std::move(store);
  return r;
}

// Counts rows through a separate read-only connection to the same database file, so a test checks
// what was really stored and not what a command reports. The table name is joined into the SQL
// because SQLite cannot bind a name as a parameter.
std::size_t count(CommandEnv& env, std::string_view table) {
  auto conn =
      db::Connection::open((env.dir() / db::kDatabaseFileName).string(), SQLITE_OPEN_READONLY);
  EXPECT_TRUE(conn.has_value());
  auto n = conn->query_row(
      "SELECT COUNT(*) FROM " + std::string(table),
      [](const db::Row& row) -> db::Result<std::int64_t> { return row.get<std::int64_t>(0); });
  EXPECT_TRUE(n.has_value());
  // A failed query gives 0, but the expectation above has already failed the test, so it cannot
  // pass as an empty table.
  return n ? static_cast<std::size_t>(*n) : 0;
}

// Two projects with scans, results and favourites.
void seed(CommandEnv& env) {
  auto& db = env.database();
  const auto project = db.create_project("Fitness", "apps for runners").value();
  // Tying the scan to the project is what lets the tests reach these results by project id and see
  // them go when the project is deleted.
  const auto scan =
      static_cast<std::uint64_t>(db.create_scan("run tracker", {"en", "de"}, project).value());
  // The scores are saved out of order (90, 60, 70), so a reply sorted by score differs from
  // insertion order. "run" is stored for both stores with 90 and 95, which shows whether a query
  // keeps the stores apart. A failing ASSERT here only leaves this helper; the calling test still
  // continues.
  ASSERT_TRUE(db.save_keyword_result(scan, result("run", "en", 90, "App Store")).has_value());
  ASSERT_TRUE(db.save_keyword_result(scan, result("jog", "en", 60, "App Store")).has_value());
  ASSERT_TRUE(db.save_keyword_result(scan, result("laufen", "de", 70, "App Store")).has_value());
  ASSERT_TRUE(db.save_keyword_result(scan, result("run", "en", 95, "Google Play")).has_value());
  ASSERT_TRUE(db.update_scan_status(scan, "done").has_value());
  db::FavoriteEntry fav;
  fav.keyword = "run";
  fav.language = "en";
  fav.store = "App Store";
  ASSERT_TRUE(db.add_favorite(fav).has_value());
}

TEST(ProjectCommands, CreateUpdateListDelete) {
  CommandEnv env;
  const Answer created = env.call("cmd_create_project", R"({"name":"Sleep","description":"d"})");
  ASSERT_TRUE(created.ok) << created.text;
  // The reply is the bare id as JSON text, so it can be spliced into the later arguments without
  // parsing.
  const std::string id = created.text;
  EXPECT_EQ(
      env.call("cmd_update_project", R"({"id":)" + id + R"(,"name":"Sleep+","description":""})"),
      (Answer{true, "true"}));
  // An unknown id is not an error: the command succeeds and answers false.
  EXPECT_EQ(env.call("cmd_update_project", R"({"id":9999,"name":"x","description":""})"),
            (Answer{true, "false"}));

  const Answer listed = env.call("cmd_get_projects", "{}");
  // The ordered parse keeps the members as the reply sent them, which the comparison of the key
  // order below depends on.
  const auto projects = json::parse_ordered(listed.text).value();
  ASSERT_FALSE(projects.empty());
  // The new project is expected at the end of the list, so the test need not know how many
  // projects come before it.
  const auto& last = projects.back();
  std::vector<std::string> keys;
  for (const auto& [k, v] : last.items()) keys.push_back(k);
  EXPECT_EQ(keys,
            (std::vector<std::string>{"id", "name", "description", "created_at", "updated_at"}));
  EXPECT_EQ(last["name"], "Sleep+");
  EXPECT_EQ(last["description"], "");

  EXPECT_EQ(env.call("cmd_delete_project", R"({"id":)" + id + "}"), (Answer{true, "true"}));
  // Deleting the same id again finds nothing and answers false, still without an error.
  EXPECT_EQ(env.call("cmd_delete_project", R"({"id":)" + id + "}"), (Answer{true, "false"}));
  // The description may be empty, as the update above shows, but its key must be present.
  EXPECT_FALSE(env.call("cmd_create_project", R"({"name":"x"})").ok);
}

TEST(ProjectCommands, DeletingAProjectKeepsItsListings) {
  CommandEnv env;
  seed(env);
  const auto project = ok(env, "cmd_get_projects").back()["id"].get<std::uint64_t>();
  // The seed saves no listing, so the one row counted at the end comes from asking for it here.
  ASSERT_TRUE(env.call("cmd_get_listing",
                       R"({"projectId":)" + std::to_string(project) + R"(,"store":"app_store"})")
                  .ok);
  EXPECT_EQ(env.call("cmd_delete_project", R"({"id":)" + std::to_string(project) + "}"),
            (Answer{true, "true"}));
  // The project takes its scan and all four results with it, in both stores, while the listing row
  // outlives it.
  EXPECT_EQ(count(env, "scans"), 0u);
  EXPECT_EQ(count(env, "keyword_results"), 0u);
  EXPECT_EQ(count(env, "store_listings"), 1u);
}

TEST(ProjectCommands, ProjectKeywordsWithDefaultsAndLimits) {
  CommandEnv env;
  seed(env);
  const auto project =
      std::to_string(ok(env, "cmd_get_projects").back()["id"].get<std::uint64_t>());
  // Without a language, the keywords of every language in that store come back, best score first:
  // run 90, laufen 70, jog 60.
  EXPECT_EQ(ok(env, "cmd_get_project_keywords",
               R"({"projectId":)" + project + R"(,"store":"App Store"})"),
            (json::Json{"run", "laufen", "jog"}));
  // The language leaves run 90 and jog 60, and the limit then keeps the better one.
  EXPECT_EQ(ok(env, "cmd_get_project_keywords",
               R"({"projectId":)" + project + R"(,"store":"App Store","language":"en","limit":1})"),
            (json::Json{"run"}));
  // A limit of 0 is taken literally and gives an empty list; it does not mean "no limit".
  EXPECT_EQ(ok(env, "cmd_get_project_keywords",
               R"({"projectId":)" + project + R"(,"store":"App Store","limit":0})"),
            json::Json::array());
  // Comparing the raw text also pins the member order and the compact form. The score is 90, not
  // the 95 stored for Google Play.
  EXPECT_EQ(env.call("cmd_get_project_keywords_with_scores",
                     R"({"projectId":)" + project + R"(,"store":"App Store","language":"en"})"),
            (Answer{true, R"([{"keyword":"run","score":90},{"keyword":"jog","score":60}])"}));
  // Here the language is required, unlike in the command without scores.
  EXPECT_FALSE(env.call("cmd_get_project_keywords_with_scores",
                        R"({"projectId":)" + project + R"(,"store":"App Store"})")
                   .ok);
}

TEST(FavoriteCommands, EntryDecoding) {
  struct Case {
    std::string fav;
    std::string error;  // empty: accepted
  };
  const std::string refusal = "invalid args `fav` for command `cmd_add_favorite`: ";
  // A favourite may come as an object or as an array of its nine fields in order. Score, label,
  // store and source scan may be null or left out of the object, and unknown keys are ignored; id,
  // keyword, language, notes and created_at must be there.
  const std::vector<Case> cases = {
      {R"({"id":0,"keyword":"k","language":"en","notes":"","created_at":""})", ""},
      {R"({"id":0,"keyword":"k","language":"en","score":5,"score_label":null,"store":"App Store",)"
       R"("source_scan_id":3,"notes":"n","created_at":"x","extra":[1]})",
       ""},
      {R"([0,"k","en",null,null,null,null,"",""])", ""},
      {R"({"id":0,"keyword":"k","language":"en","created_at":""})", "missing field `notes`"},
      {R"({"id":0,"keyword":"k","language":"en","notes":""})", "missing field `created_at`"},
      {R"({"keyword":"k","language":"en","notes":"","created_at":""})", "missing field `id`"},
      {R"({"id":0,"keyword":"k","keyword":"j","language":"en","notes":"","created_at":""})",
       "duplicate field `keyword`"},
      {R"({"id":-1,"keyword":"k","language":"en","notes":"","created_at":""})",
       "invalid value: integer `-1`, expected u64"},
      {R"({"id":0,"keyword":5,"language":"en","notes":"","created_at":""})",
       "invalid type: integer `5`, expected a string"},
      {R"([0,"k","en",null,null,null,null,""])",
       "invalid length 8, expected struct FavoriteEntry with 9 elements"},
      {R"([0,"k",null,null,null,null,null,"",""])", "invalid type: null, expected a string"},
      {R"("k")", "invalid type: string \"k\", expected struct FavoriteEntry"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.fav);
    // Each case gets its own database, so an accepted favourite cannot influence the next case.
    CommandEnv env;
    const Answer a = env.call("cmd_add_favorite", R"({"fav":)" + c.fav + "}");
    if (c.error.empty()) {
      EXPECT_TRUE(a.ok) << a.text;
    } else {
      EXPECT_EQ(a, (Answer{false, refusal + c.error}));
    }
  }
}

TEST(FavoriteCommands, AddListReplaceDelete) {
  CommandEnv env;
  const std::string fav = R"({"fav":{"id":7,"keyword":"run","language":"en","store":"App Store",)"
                          R"("notes":"first","created_at":"ignored"}})";
  const Answer first = env.call("cmd_add_favorite", fav);
  ASSERT_TRUE(first.ok);
  const Answer second = env.call("cmd_add_favorite", fav);
  ASSERT_TRUE(second.ok);
  // The second add puts a new row in place of the first, so the id changes; the id of 7 in the
  // arguments does not make the two adds share one.
  EXPECT_NE(first.text, second.text);
  // Without a store nothing is replaced.
  const std::string no_store = R"({"fav":[0,"run","en",null,null,null,null,"",""]})";
  ASSERT_TRUE(env.call("cmd_add_favorite", no_store).ok);
  ASSERT_TRUE(env.call("cmd_add_favorite", no_store).ok);

  const Answer listed = env.call("cmd_get_favorites", "{}");
  const auto favorites = json::parse_ordered(listed.text).value();
  // One row remains of the two adds with a store, plus both adds without one.
  ASSERT_EQ(favorites.size(), 3u);
  std::size_t with_store = 0;
  for (const auto& f : favorites) {
    std::vector<std::string> keys;
    for (const auto& [k, v] : f.items()) keys.push_back(k);
    EXPECT_EQ(keys, (std::vector<std::string>{"id", "keyword", "language", "score", "score_label",
                                              "store", "source_scan_id", "notes", "created_at"}));
    EXPECT_TRUE(f["score"].is_null());
    EXPECT_TRUE(f["source_scan_id"].is_null());
    // The creation time sent by the caller is not kept.
    EXPECT_NE(f["created_at"], "ignored");
    if (!f["store"].is_null()) {
      ++with_store;
      // The surviving row with a store is the later one.
      EXPECT_EQ(std::to_string(f["id"].get<std::uint64_t>()), second.text);
    }
  }
  EXPECT_EQ(with_store, 1u);
  EXPECT_EQ(env.call("cmd_delete_favorite", R"({"id":)" + second.text + "}"),
            (Answer{true, "true"}));
  EXPECT_EQ(env.call("cmd_delete_favorite", R"({"id":)" + second.text + "}"),
            (Answer{true, "false"}));
}

TEST(CacheCommands, SizeAndClear) {
  CommandEnv env;
  ASSERT_TRUE(env.database().set_cached_scrape("a", "en", "App Store", "[]").has_value());
  ASSERT_TRUE(env.database().set_cached_scrape("b", "en", "App Store", "[]").has_value());
  EXPECT_EQ(env.call("cmd_cache_size", "{}"), (Answer{true, "2"}));
  // Clearing answers how many entries it removed, so a second clear answers 0.
  EXPECT_EQ(env.call("cmd_clear_cache", "{}"), (Answer{true, "2"}));
  EXPECT_EQ(env.call("cmd_cache_size", "{}"), (Answer{true, "0"}));
  EXPECT_EQ(env.call("cmd_clear_cache", "{}"), (Answer{true, "0"}));
}

TEST(BackupCommands, ExportIsAnIndentedSortedDocumentInAString) {
  CommandEnv env;
  seed(env);
  const Answer exported = env.call("cmd_export_all_data", "{}");
  ASSERT_TRUE(exported.ok) << exported.text;
  // The reply is a JSON string whose content is itself a JSON document, hence one parse to unwrap
  // it here and another to read it below.
  const std::string document = json::parse(exported.text).value().get<std::string>();
  EXPECT_THAT(document, StartsWith("{\n  \"app\": \"Kavrel\",\n  \"exported_at\": \""));
  const json::Json doc = json::parse(document).value();
  // The whole timestamp must match: fractional seconds are optional, but the offset has to be
  // written as +00:00, not Z.
  EXPECT_TRUE(std::regex_match(doc["exported_at"].get<std::string>(),
                               std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d(\.\d+)?\+00:00)")))
      << doc["exported_at"];
  EXPECT_EQ(doc["scans"].size(), 1u);
  EXPECT_EQ(doc["keyword_results"].size(), 4u);
  EXPECT_EQ(doc["favorites"].size(), 1u);
  // Written back exactly as the sorted, indented form of itself.
  EXPECT_EQ(json::to_pretty(doc), document);
}

TEST(BackupCommands, ImportIntoTheSameAndIntoAnEmptyDatabase) {
  CommandEnv source;
  seed(source);
  const std::string document =
      json::parse(source.call("cmd_export_all_data", "{}").text).value().get<std::string>();
  // The document is full of quotes and line breaks, so the arguments are built as JSON, which
  // escapes them, and not by joining strings.
  const std::string args = json::to_compact(json::Json{{"jsonData", document}});

  // Rows that are already present are skipped and not counted, so importing a database's own
  // export changes nothing.
  EXPECT_EQ(source.call("cmd_import_data", args),
            (Answer{true, R"("Imported 0 scans, 0 keyword results, 0 favorites")"}));
  EXPECT_EQ(count(source, "scans"), 1u);
  EXPECT_EQ(count(source, "keyword_results"), 4u);

  CommandEnv target;
  EXPECT_EQ(target.call("cmd_import_data", args),
            (Answer{true, R"("Imported 1 scans, 4 keyword results, 1 favorites")"}));
  EXPECT_EQ(ok(target, "cmd_get_favorites").size(), 1u);
  const json::Json history = ok(target, "cmd_get_scan_history");
  ASSERT_EQ(history.size(), 1u);
  EXPECT_EQ(history[0]["app_idea"], "run tracker");
  // Four rows were imported but the history says 3: "run" is there once for each of two stores.
  EXPECT_EQ(history[0]["result_count"], 3);
  // The imported project came along by name.
  bool fitness = false;
  // The project is looked for by name, since its id in the target need not equal the one in the
  // source.
  for (const auto& p : ok(target, "cmd_get_projects")) fitness |= p["name"] == "Fitness";
  EXPECT_TRUE(fitness);
}

TEST(BackupCommands, ImportOfOtherDocumentsAddsNothing) {
  CommandEnv source;
  seed(source);
  const std::string document =
      json::parse(source.call("cmd_export_all_data", "{}").text).value().get<std::string>();

  // Valid JSON without usable lists counts as an empty backup: a missing key, a document that is
  // not an object and a list of the wrong type all import nothing, without an error.
  for (const std::string text : {"{}", "[]", "5", "null", R"({"scans":"x"})"}) {
    SCOPED_TRACE(text);
    CommandEnv env;
    EXPECT_EQ(env.call("cmd_import_data", json::to_compact(json::Json{{"jsonData", text}})),
              (Answer{true, R"("Imported 0 scans, 0 keyword results, 0 favorites")"}));
  }

  // Not JSON: the reader's position, and nothing written.
  for (const std::string& text : {document.substr(0, document.size() / 2),
                                  std::string("{\n  \"scans\": [,]}"), std::string()}) {
    CommandEnv env;
    const Answer a = env.call("cmd_import_data", json::to_compact(json::Json{{"jsonData", text}}));
    ASSERT_FALSE(a.ok);
    EXPECT_THAT(a.text, StartsWith("Invalid JSON: "));
    EXPECT_THAT(a.text, HasSubstr(" at line "));
    EXPECT_EQ(count(env, "scans"), 0u);
    EXPECT_EQ(count(env, "keyword_results"), 0u);
    EXPECT_EQ(count(env, "favorites"), 0u);
  }
  // A failure after the scans went in (here a favourite the database refuses) takes back
  // everything the import wrote.
  {
    CommandEnv env;
    // The trigger goes in through a second connection to the same file, before the import starts.
    auto conn =
        db::Connection::open((env.dir() / db::kDatabaseFileName).string(), SQLITE_OPEN_READWRITE);
    ASSERT_TRUE(conn.has_value());
    // RAISE(ABORT) undoes only the statement that failed and leaves earlier ones in the
    // transaction standing, so the zero counts below show that the import itself rolls back.
    ASSERT_TRUE(conn->execute_batch("CREATE TRIGGER no_favorites BEFORE INSERT ON favorites "
                                    "BEGIN SELECT RAISE(ABORT, 'favourites are closed'); END;")
                    .has_value());
    const Answer a =
        env.call("cmd_import_data", json::to_compact(json::Json{{"jsonData", document}}));
    // The database's own message reaches the caller unchanged, with no prefix.
    EXPECT_EQ(a, (Answer{false, "favourites are closed"}));
    EXPECT_EQ(count(env, "scans"), 0u);
    EXPECT_EQ(count(env, "keyword_results"), 0u);
  }
  CommandEnv env;
  // A missing key is refused while the arguments are decoded, unlike the empty string above, which
  // gets as far as the JSON reader.
  EXPECT_EQ(env.call("cmd_import_data", "{}"),
            (Answer{false,
                    "invalid args `jsonData` for command `cmd_import_data`: command "
                    "cmd_import_data missing required key jsonData"}));
}

}  // namespace
}  // namespace kavrel::commands
