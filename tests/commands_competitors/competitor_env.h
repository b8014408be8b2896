// What the competitor command tests share: the command environment of tests/commands with
// the loopback store world in place of the stores, a project with scans, and helpers that
// plant competitor rows and read them back.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "commands/command_env.h"
#include "db/database.h"
#include "json/json.h"
#include "support/fake_stores.h"

namespace kavrel::commands::testing {

class CompetitorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto project = db().create_project("Fitness", "");
    ASSERT_TRUE(project) << project.error().message;
    project_ = static_cast<std::uint64_t>(*project);
  }

  db::Database& db() { return env_.database(); }

  std::uint64_t new_scan(const std::vector<std::string>& languages = {"en"}) {
    auto scan = db().create_scan("fitness app", languages, project_);
    EXPECT_TRUE(scan) << scan.error().message;
    return scan ? static_cast<std::uint64_t>(*scan) : 0;
  }

  void plant(std::uint64_t scan, const db::CompetitorApp& app) {
    auto saved = db().save_competitor_app(scan, app, project_);
    ASSERT_TRUE(saved) << saved.error().message;
  }

  // A competitor row as a scan leaves it: no description yet.
  static db::CompetitorApp stub(std::string app_id, std::string name, std::string store,
                                std::optional<std::string> store_url = std::nullopt) {
    db::CompetitorApp app;
    app.app_id = std::move(app_id);
    app.name = std::move(name);
    app.store = std::move(store);
    app.store_url = std::move(store_url);
    return app;
  }

  // The scan's rows (ordered by name).
  std::vector<db::CompetitorApp> rows(std::uint64_t scan) {
    auto apps = db().get_competitor_apps(scan);
    EXPECT_TRUE(apps) << apps.error().message;
    return apps ? *apps : std::vector<db::CompetitorApp>{};
  }

  Answer fetch_detail(std::uint64_t scan, std::string_view app_id, std::string_view name,
                      std::string_view store, std::string_view language) {
    json::Json args = json::Json::object();
    args["scanId"] = scan;
    args["appId"] = app_id;
    args["name"] = name;
    args["store"] = store;
    args["language"] = language;
    return env_.call("cmd_fetch_competitor_detail", json::to_compact(args));
  }

  // Every store request so far, both stores.
  std::size_t store_requests() {
    return stores_.google_play().request_count() + stores_.itunes().request_count();
  }

  test::FakeStoreWorld stores_;
  test::FakeStoreWorld::Redirect redirect_ = stores_.redirect();
  CommandEnv env_;
  std::uint64_t project_ = 0;
};

}  // namespace kavrel::commands::testing
