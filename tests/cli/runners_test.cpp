// The simple subcommands against a database prepared in the test: their exact JSON on
// standard output and what they leave in the database.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli_env.h"
#include "db/database.h"

namespace kavrel::test {
namespace {

// Prepares two projects with one scan each in a temporary environment, then runs the simple
// subcommands as processes and compares their whole output. SetUp writes through the database
// class and reads the generated timestamps back, so that the JSON helpers can build exact expected
// text. Tests that change data look at the same database afterwards. The run helper also demands
// an empty standard error.
class Runners : public ::testing::Test {
 protected:
  // Runs before every test of the fixture, so each one starts with its own environment and the
  // same rows. ASSERT_TRUE stops the setup at the first failed step, before a missing value is
  // dereferenced.
  void SetUp() override {
    env_.disable_auth();
    auto database = db::Database::init(env_.data_dir());
    ASSERT_TRUE(database) << database.error().message;
    auto alpha = database->create_project("Alpha", "first");
    auto beta = database->create_project("Beta", "");
    ASSERT_TRUE(alpha && beta);
    alpha_ = static_cast<std::uint64_t>(*alpha);
    beta_ = static_cast<std::uint64_t>(*beta);

    auto s1 = database->create_scan("idea one", {"en", "de"}, alpha_);
    auto s2 = database->create_scan("idea \"two\"", {"ja"}, beta_);
    ASSERT_TRUE(s1 && s2);
    s1_ = static_cast<std::uint64_t>(*s1);
    s2_ = static_cast<std::uint64_t>(*s2);
    // Just the first scan gets a final status. The second keeps the one it was created with, which
    // the next run has to close.
    ASSERT_TRUE(database->update_scan_status(s1_, "done"));

    db::KeywordResult full;
    full.language = "en";
    full.english_keyword = "notes";
    full.translated_keyword = "notes";
    full.opportunity_score = 80;
    full.score_label = "High";
    full.top_app_titles = {"A", "B"};
    // The second URL is absent but keeps its place, so it prints as null beside title \"B\". The
    // bare result below leaves the whole list unset, and then the member is missing from the
    // output.
    full.top_app_urls = std::vector<std::optional<std::string>>{"https://a.example", std::nullopt};
    full.store = "Google Play";
    full.avg_rating = 4.5;
    full.rating_count = 1200;
    full.download_count = "1M+";
    full.developer = "Dev";
    full.category = "Tools";
    full.volume_score = 55.5;
    full.difficulty_score = 20.25;
    db::KeywordResult bare;
    bare.language = "de";
    bare.english_keyword = "todo";
    bare.translated_keyword = "aufgaben";
    bare.opportunity_score = 40;
    bare.score_label = "Medium";
    bare.store = "App Store";
    // The lower score, 40, is saved before the 80, so output in insertion order would fail the
    // best-first test.
    ASSERT_TRUE(database->save_keyword_result(s1_, bare));
    ASSERT_TRUE(database->save_keyword_result(s1_, full));

    // The timestamps are not chosen by the test, so they are read back once both scans exist and
    // kept by scan id.
    auto history = database->get_scan_history(std::nullopt);
    ASSERT_TRUE(history);
    for (const auto& s : *history) timestamps_[s.id] = s.timestamp;
  }

  // Builds one array element, indented by two spaces and without a trailing comma or line end,
  // which the callers add. The idea must arrive as a finished JSON literal with quotes and
  // escapes. The error count and the stopped flag are fixed, so this suits scans without errors.
  std::string scan_json(std::uint64_t id, const std::string& idea_json,
                        const std::string& languages, int results, const std::string& status) {
    return "  {\n    \"id\": " + std::to_string(id) + ",\n    \"timestamp\": \"" + timestamps_[id] +
           "\",\n    \"app_idea\": " + idea_json + ",\n    \"chosen_languages\": \"" + languages +
           "\",\n    \"result_count\": " + std::to_string(results) +
           ",\n    \"error_count\": 0,\n    \"status\": \"" + status +
           "\",\n    \"stopped\": false\n  }";
  }
  std::string s1_json() { return scan_json(s1_, "\"idea one\"", "en,de", 2, "done"); }
  // s2 was left "scanning" with no process running it: the run closes it the way a stopped
  // scan without results closes.
  std::string s2_json() { return scan_json(s2_, R"("idea \"two\"")", "ja", 0, "error"); }

  // Returns the whole result, but checks standard error alone. A test that cares about the exit
  // status must check it itself.
  ProcessResult run(const std::vector<std::string>& args) {
    ProcessResult r = env_.run(args);
    EXPECT_EQ(r.err, "") << "args: " << args.front();
    return r;
  }

  CliEnv env_;
  std::uint64_t alpha_ = 0, beta_ = 0, s1_ = 0, s2_ = 0;
  std::map<std::uint64_t, std::string> timestamps_;
};

// The second scan was created last, so it comes first and is the one left at limit 1. A limit of 0
// means no rows, not an unlimited list.
TEST_F(Runners, ListScansNewestFirstWithinTheLimit) {
  EXPECT_EQ(run({"list-scans"}).out, "[\n" + s2_json() + ",\n" + s1_json() + "\n]\n");
  EXPECT_EQ(run({"list-scans", "--limit", "100"}).out,
            "[\n" + s2_json() + ",\n" + s1_json() + "\n]\n");
  EXPECT_EQ(run({"list-scans", "--limit", "1"}).out, "[\n" + s2_json() + "\n]\n");
  EXPECT_EQ(run({"list-scans", "--limit", "0"}).out, "[]\n");
  EXPECT_EQ(run({"list-scans", "--project-id", std::to_string(alpha_)}).out,
            "[\n" + s1_json() + "\n]\n");
  EXPECT_EQ(run({"list-scans", "--project-id=-1"}).out, "[]\n");
  EXPECT_EQ(run({"list-scans", "--project-id", "424242"}).out, "[]\n");
}

TEST_F(Runners, ShowScanBestFirstLeavingOutAbsentValues) {
  const ProcessResult r = run({"show-scan", "--scan-id", std::to_string(s1_)});
  EXPECT_EQ(r.status, 0);
  // Compared as exact text, so indentation and member order count too. An empty title list still
  // prints as [], while unset values of the second result have no member.
  EXPECT_EQ(r.out, R"([
  {
    "language": "en",
    "english_keyword": "notes",
    "translated_keyword": "notes",
    "opportunity_score": 80,
    "score_label": "High",
    "top_app_titles": [
      "A",
      "B"
    ],
    "top_app_urls": [
      "https://a.example",
      null
    ],
    "store": "Google Play",
    "avg_rating": 4.5,
    "rating_count": 1200,
    "download_count": "1M+",
    "developer": "Dev",
    "category": "Tools",
    "volume_score": 55.5,
    "difficulty_score": 20.25
  },
  {
    "language": "de",
    "english_keyword": "todo",
    "translated_keyword": "aufgaben",
    "opportunity_score": 40,
    "score_label": "Medium",
    "top_app_titles": [],
    "store": "App Store"
  }
]
)");
  EXPECT_EQ(run({"show-scan", "--scan-id", "999"}).out, "[]\n");
  EXPECT_EQ(run({"show-scan", "--scan-id=-4"}).out, "[]\n");
}

TEST_F(Runners, ProjectsListedCreatedAndDeleted) {
  // This handle stays open while the child processes change the database, and the later reads
  // through it must see their changes.
  auto database = db::Database::init(env_.data_dir());
  ASSERT_TRUE(database);
  auto before = database->get_projects();
  ASSERT_TRUE(before);
  ASSERT_EQ(before->size(), 2u);

  // Both projects in id order, with the timestamps taken from the database because they are
  // generated there.
  const std::string project_json =
      "  {\n    \"id\": " + std::to_string(alpha_) +
      ",\n    \"name\": \"Alpha\",\n    \"description\": \"first\",\n    \"created_at\": \"" +
      (*before)[0].created_at + "\",\n    \"updated_at\": \"" + (*before)[0].updated_at +
      "\"\n  },\n  {\n    \"id\": " + std::to_string(beta_) +
      ",\n    \"name\": \"Beta\",\n    \"description\": \"\",\n    \"created_at\": \"" +
      (*before)[1].created_at + "\",\n    \"updated_at\": \"" + (*before)[1].updated_at + "\"\n  }";
  EXPECT_EQ(run({"list-projects"}).out, "[\n" + project_json + "\n]\n");

  const ProcessResult created = run({"create-project", "--name", "Gamma \"q\" \xC3\xBC"});
  EXPECT_EQ(created.status, 0);
  // The setup took ids 1 and 2, so the new project gets 3. The quotes are escaped, while the two
  // UTF-8 bytes are printed as they are.
  EXPECT_EQ(created.out, "{\"id\":3,\"name\":\"Gamma \\\"q\\\" \xC3\xBC\"}\n");
  auto after = database->get_projects();
  ASSERT_TRUE(after);
  ASSERT_EQ(after->size(), 3u);
  EXPECT_EQ((*after)[2].name, "Gamma \"q\" \xC3\xBC");
  EXPECT_EQ((*after)[2].description, "");

  EXPECT_EQ(run({"delete-project", "--id", std::to_string(beta_)}).out,
            "{\"deleted\":" + std::to_string(beta_) + "}\n");
  auto scans = database->get_scan_history(std::nullopt);
  ASSERT_TRUE(scans);
  // Deleting the second project takes its scan along, so of the two prepared scans just the first
  // is left.
  ASSERT_EQ(scans->size(), 1u);
  EXPECT_EQ((*scans)[0].id, s1_);

  // Ids that name no project still report what was asked.
  EXPECT_EQ(run({"delete-project", "--id", "999"}).out, "{\"deleted\":999}\n");
  EXPECT_EQ(run({"delete-project", "--id=-7"}).out, "{\"deleted\":-7}\n");
  // Two prepared, one created and one deleted leave two, which shows that ids 999 and -7 removed
  // nothing.
  EXPECT_EQ(database->get_projects()->size(), 2u);
}

TEST_F(Runners, EmptyDatabaseListsNothing) {
  // A second environment is needed because the fixture has already filled its own with projects
  // and scans.
  CliEnv empty;
  empty.disable_auth();
  for (const auto& args : std::vector<std::vector<std::string>>{
           {"list-scans"}, {"list-projects"}, {"show-scan", "--scan-id", "1"}}) {
    const ProcessResult r = empty.run(args);
    EXPECT_EQ(r.status, 0) << args.front();
    EXPECT_EQ(r.out, "[]\n") << args.front();
    EXPECT_EQ(r.err, "") << args.front();
  }
}

TEST_F(Runners, TwoRunsInARowAreIndependent) {
  // The second process continues the numbering from the stored rows, giving 3 and then 4.
  EXPECT_EQ(run({"create-project", "--name", "One"}).out, "{\"id\":3,\"name\":\"One\"}\n");
  EXPECT_EQ(run({"create-project", "--name", "Two"}).out, "{\"id\":4,\"name\":\"Two\"}\n");
}

}  // namespace
}  // namespace kavrel::test
