// A listing's text fields localised into another language: which fields a store carries, all
// requests in flight at once (also from a pool of one thread), and the per-field fallback.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "db/database.h"
#include "listing_ops/listing_ops.h"
#include "runtime/task_pool.h"
#include "support/ai/ai_fixtures.h"
#include "support/temp_dir.h"

namespace kavrel::listing_ops {
namespace {

using ::testing::ElementsAre;
using ::testing::Pair;

db::StoreListing source_listing() {
  db::StoreListing l;
  l.app_name = "src app_name";
  l.description = "src description";
  l.subtitle = "src subtitle";
  l.keywords = "src keywords";
  l.promotional_text = "src promotional_text";
  l.whats_new = "src whats_new";
  l.short_description = "src short_description";
  return l;
}

std::vector<std::string> names(const ListingFields& fields) {
  std::vector<std::string> out;
  for (const auto& [name, text] : fields) {
    EXPECT_EQ(text, "src " + name);  // each pair takes the source's member of that name
    out.push_back(name);
  }
  return out;
}

TEST(LocalisableFields, GooglePlayExactlyOrTheAppStoreList) {
  const db::StoreListing source = source_listing();
  EXPECT_THAT(names(localisable_fields(source, "google_play")),
              ElementsAre("app_name", "description", "short_description"));
  const std::vector<std::string> app_store = {"app_name", "description",      "subtitle",
                                              "keywords", "promotional_text", "whats_new"};
  for (std::string_view store : {"app_store", "Google_Play", "", "google_play "}) {
    SCOPED_TRACE(store);
    EXPECT_EQ(names(localisable_fields(source, store)), app_store);
  }
}

class TranslateFields : public ai::testing::AiOpsTest {
 protected:
  TranslateFields() {
    auto opened = db::Database::init(dir_.path());
    if (!opened) throw std::runtime_error(opened.error().message);
    db_.emplace(std::move(*opened));
  }

  // The source text a request carries (the fields' texts are "src <name>").
  static std::string field_of(const test::ChatCall& call) {
    const std::string user = call.user();
    const auto at = user.find("src ");
    if (at == std::string::npos) return "?";
    const auto end = user.find_first_of(" \n", at + 4);
    return user.substr(at + 4, end == std::string::npos ? std::string::npos : end - at - 4);
  }

  std::map<std::string, std::string> run(const ListingFields& fields) {
    return translate_fields(config_, fields, {"de", "app_store", "src description"}, &*db_,
                            options_);
  }

  test::TempDir dir_;
  std::optional<db::Database> db_;
};

// Every reply waits until all six requests have arrived: the call finishes only when they
// are all in flight together. It runs as the only task of a pool of one thread, so it can't
// be waiting on pool threads.
TEST_F(TranslateFields, AllRequestsInFlightAtOnceEvenFromAOneThreadPool) {
  std::mutex mutex;
  std::condition_variable arrived;
  std::size_t in_flight = 0;
  std::size_t most = 0;
  ai_.on_chat([&](const test::ChatCall& call) {
    std::unique_lock lock(mutex);
    ++in_flight;
    most = std::max(most, in_flight);
    arrived.notify_all();
    // A limit, so that a fault fails the test instead of hanging it.
    arrived.wait_for(lock, std::chrono::seconds(60), [&] { return most >= 6; });
    --in_flight;
    return test::FakeAiServer::completion("de " + field_of(call));
  });

  runtime::TaskPool pool(1);
  const ListingFields fields = localisable_fields(source_listing(), "app_store");
  auto translated = pool.submit([&] { return run(fields); }).get();

  EXPECT_EQ(most, 6u);
  EXPECT_THAT(
      translated,
      ElementsAre(Pair("app_name", "de app_name"), Pair("description", "de description"),
                  Pair("keywords", "de keywords"), Pair("promotional_text", "de promotional_text"),
                  Pair("subtitle", "de subtitle"), Pair("whats_new", "de whats_new")));
  // Each request is counted under its own operation.
  auto usage = db_->get_ai_usage_summary(std::nullopt);
  ASSERT_TRUE(usage.has_value());
  EXPECT_EQ(usage->size(), 6u);
}

TEST_F(TranslateFields, AFailedFieldKeepsItsSourceTextAndTheOthersGoOn) {
  ai_.on_chat([&](const test::ChatCall& call) {
    const std::string field = field_of(call);
    if (field == "short_description") return test::FakeAiServer::error(400, "bad request");
    return test::FakeAiServer::completion("de " + field);
  });
  ListingFields fields = localisable_fields(source_listing(), "google_play");
  fields.push_back({"subtitle", "  "});  // blank: no request, stays as the model would leave it
  const auto translated = run(fields);
  EXPECT_THAT(
      translated,
      ElementsAre(Pair("app_name", "de app_name"), Pair("description", "de description"),
                  Pair("short_description", "src short_description"), Pair("subtitle", "")));
  EXPECT_EQ(ai_.chat_count(), 3u);
  const auto warning = logs_.find("Failed to translate field, using source");
  ASSERT_TRUE(warning.has_value());
  EXPECT_EQ(warning->field("field"), "\"short_description\"");  // a debug field, quoted
}

TEST_F(TranslateFields, NoFieldsNoRequests) {
  EXPECT_TRUE(run({}).empty());
  EXPECT_EQ(ai_.chat_count(), 0u);
}

}  // namespace
}  // namespace kavrel::listing_ops
