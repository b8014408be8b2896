// Helpers of the scan engine tests: in-process fake stores behind the engine's reader
// table, and a fixture with a fresh database and scripted seams (no real waits).
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "db/database.h"
#include "logging/capture.h"
#include "scan_engine/scan_engine.h"
#include "support/fakes.h"
#include "support/recording_listener.h"
#include "support/temp_dir.h"
#include "support/time_limits.h"

namespace kavrel::scan_engine::testing {

using gp_http::StoreSearchResult;
using store::AppMetadata;

// One app of a scripted search result.
struct FakeApp {
  std::string title;
  std::optional<std::string> app_id;
  std::optional<double> rating = 4.5;
  std::optional<std::uint64_t> rating_count = 1000;
  std::optional<std::string> developer = "Dev";
};

// Store searches answered from a script. By default a search of keyword K finds three apps:
// "K Pro" (id "K.pro"), "Daily K" (id "K.daily") and "Shared Planner" (id "shared.planner").
// Thread-safe; records every call.
class FakeStores {
 public:
  struct Call {
    std::string store, keyword, language;
  };

  // The answer for a keyword in a store ("Google Play" or "App Store"), any language.
  void answer(const std::string& store, const std::string& keyword, std::vector<FakeApp> apps) {
    std::lock_guard lock(mutex_);
    answers_[{store, keyword}] = std::move(apps);
  }
  void fail(const std::string& store, const std::string& keyword, const std::string& error) {
    std::lock_guard lock(mutex_);
    failures_[{store, keyword}] = error;
  }
  // Every search of the store fails with `error`.
  void fail_all(const std::string& store, const std::string& error) {
    std::lock_guard lock(mutex_);
    fail_all_[store] = error;
  }
  // Searches of the store wait (up to a safety limit) until `n` of them are under way at
  // once, or until every search still expected has started, so the test sees the engine's
  // real parallelism without timing anything.
  void gate(const std::string& store, std::size_t n, std::size_t expected_calls) {
    std::lock_guard lock(mutex_);
    gates_[store] = Gate{n, expected_calls};
  }

  // The volume estimate of a keyword in a store; by default 60 on Google Play and 40 on the
  // App Store.
  void volume(const std::string& store, const std::string& keyword, double value) {
    std::lock_guard lock(mutex_);
    volumes_[{store, keyword}] = value;
  }
  // Volume probes of the store wait like gated searches (see gate).
  void gate_volume(const std::string& store, std::size_t n, std::size_t expected_calls) {
    std::lock_guard lock(mutex_);
    gates_["volume:" + store] = Gate{n, expected_calls};
  }
  // Runs on every volume probe after it was recorded, with the sleeper the probe was given.
  void on_volume(std::function<void(const Call&, runtime::Sleeper&)> hook) {
    std::lock_guard lock(mutex_);
    volume_hook_ = std::move(hook);
  }

  StoreReaders readers() {
    StoreReaders r;
    r.estimate_gp_volume = [this](std::string_view k, std::string_view l, runtime::Sleeper& s,
                                  runtime::Rng&) {
      return estimate(std::string(kGooglePlay), k, l, s);
    };
    r.estimate_as_volume = [this](std::string_view k, std::string_view l, runtime::Sleeper& s,
                                  runtime::Rng&) {
      return estimate(std::string(kAppStore), k, l, s);
    };
    r.search_google_play = [this](std::string_view k, std::string_view l) {
      return search(std::string(kGooglePlay), k, l);
    };
    r.search_app_store = [this](std::string_view k, std::string_view l) {
      return search(std::string(kAppStore), k, l);
    };
    r.gp_cookies_cached = [] { return true; };
    r.bootstrap_gp_cookies = [](const std::optional<std::string>&, bool) {
      return std::expected<std::string, std::string>("NID=1");
    };
    // Competitor details: a page without a description and no reviews, so nothing is
    // extracted or summarised unless a test scripts it.
    r.fetch_gp_app_detail = [](std::string_view id, std::string_view) {
      return std::expected<gp_http::AppDetail, std::string>(gp_http::AppDetail{
          {}, std::string(id), std::string(id), "", std::string(kGooglePlay), {}});
    };
    r.fetch_gp_reviews = [](std::string_view, std::string_view, std::uint8_t, std::uint32_t) {
      return std::expected<std::vector<gp_http::StoreReview>, std::string>(
          std::vector<gp_http::StoreReview>{});
    };
    r.fetch_app_store_detail = [](std::string_view id, std::string_view) {
      return std::expected<gp_http::AppDetail, std::string>(
          gp_http::AppDetail{{}, std::string(id), std::string(id), "", std::string(kAppStore), {}});
    };
    return r;
  }

  std::vector<Call> calls() const {
    std::lock_guard lock(mutex_);
    return calls_;
  }
  // Volume probes in the order they started ("Google Play" / "App Store" as the store).
  std::vector<Call> volume_calls() const {
    std::lock_guard lock(mutex_);
    return volume_calls_;
  }
  std::size_t count(const std::string& store) const {
    std::lock_guard lock(mutex_);
    std::size_t n = 0;
    for (const auto& c : calls_) n += c.store == store;
    return n;
  }
  // The most searches (or, with "volume:" before the store, volume probes) under way at once.
  std::size_t max_in_flight(const std::string& store) const {
    std::lock_guard lock(mutex_);
    auto it = max_in_flight_.find(store);
    return it == max_in_flight_.end() ? 0 : it->second;
  }

  static std::vector<FakeApp> default_apps(const std::string& keyword) {
    return {{keyword + " Pro", keyword + ".pro"},
            {"Daily " + keyword, keyword + ".daily"},
            {"Shared Planner", "shared.planner"}};
  }

 private:
  struct Gate {
    std::size_t n = 0;
    std::size_t expected = 0;
  };

  void wait_at_gate(std::unique_lock<std::mutex>& lock, const std::string& key,
                    const std::vector<Call>& calls, const std::string& store) {
    std::size_t& running = in_flight_[key];
    ++running;
    max_in_flight_[key] = std::max(max_in_flight_[key], running);
    changed_.notify_all();
    if (auto g = gates_.find(key); g != gates_.end()) {
      const Gate gate = g->second;
      changed_.wait_for(lock, test::kHangLimit, [&] {
        std::size_t started = 0;
        for (const auto& c : calls) started += c.store == store;
        return in_flight_[key] >= gate.n || started >= gate.expected;
      });
    }
    --in_flight_[key];
  }

  double estimate(const std::string& store, std::string_view keyword, std::string_view language,
                  runtime::Sleeper& sleeper) {
    std::function<void(const Call&, runtime::Sleeper&)> hook;
    Call call{store, std::string(keyword), std::string(language)};
    {
      std::unique_lock lock(mutex_);
      volume_calls_.push_back(call);
      wait_at_gate(lock, "volume:" + store, volume_calls_, store);
      hook = volume_hook_;
    }
    if (hook) hook(call, sleeper);
    std::lock_guard lock(mutex_);
    if (auto v = volumes_.find({store, std::string(keyword)}); v != volumes_.end())
      return v->second;
    return store == kGooglePlay ? 60.0 : 40.0;
  }

  std::expected<StoreSearchResult, std::string> search(const std::string& store,
                                                       std::string_view keyword,
                                                       std::string_view language) {
    std::unique_lock lock(mutex_);
    calls_.push_back(Call{store, std::string(keyword), std::string(language)});
    wait_at_gate(lock, store, calls_, store);

    if (auto f = fail_all_.find(store); f != fail_all_.end()) return std::unexpected(f->second);
    if (auto f = failures_.find({store, std::string(keyword)}); f != failures_.end())
      return std::unexpected(f->second);
    std::vector<FakeApp> apps = default_apps(std::string(keyword));
    if (auto a = answers_.find({store, std::string(keyword)}); a != answers_.end())
      apps = a->second;

    StoreSearchResult result;
    result.keyword = keyword;
    result.language = language;
    result.store = store;
    for (const auto& app : apps) {
      result.titles.push_back(app.title);
      AppMetadata m;
      m.app_id = app.app_id;
      m.avg_rating = app.rating;
      m.rating_count = app.rating_count;
      m.developer = app.developer;
      if (app.app_id) m.store_url = "https://store.test/" + *app.app_id;
      result.metadata.push_back(m);
    }
    return result;
  }

  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<Call> calls_;
  std::map<std::pair<std::string, std::string>, std::vector<FakeApp>> answers_;
  std::map<std::pair<std::string, std::string>, std::string> failures_;
  std::map<std::string, std::string> fail_all_;
  std::map<std::string, Gate> gates_;
  std::map<std::string, std::size_t> in_flight_;
  std::map<std::string, std::size_t> max_in_flight_;
  std::vector<Call> volume_calls_;
  std::map<std::pair<std::string, std::string>, double> volumes_;
  std::function<void(const Call&, runtime::Sleeper&)> volume_hook_;
};

// A fresh database, recording waits, fixed chance and fake stores.
class ScanTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto opened = db::Database::init(dir_.path());
    ASSERT_TRUE(opened.has_value()) << opened.error().message;
    database_ = std::make_unique<db::Database>(std::move(*opened));
  }

  db::Database& db() { return *database_; }

  ScanSeams seams() {
    ScanSeams s;
    s.readers = stores_.readers();
    s.sleeper = &sleeper_;
    s.rng = &rng_;
    return s;
  }

  // A request with custom keywords (no AI involved) in the given languages.
  static ScanRequest custom_request(std::vector<std::string> keywords,
                                    std::vector<std::string> languages = {"en"}) {
    ScanRequest r;
    r.idea = "Habit app";
    r.languages = std::move(languages);
    r.ai_config = ai::AIConfig{"http://127.0.0.1:9/v1", std::nullopt, "test-model"};
    r.custom_keywords = std::move(keywords);
    return r;
  }

  ScanResult run(const ScanRequest& request) {
    return run_full_scan(request, db(), listener_, seams());
  }

  // The scan's row as the history lists it, if it exists.
  std::optional<db::ScanSummary> scan_row(std::int64_t id) {
    auto history = db().get_scan_history(std::nullopt);
    EXPECT_TRUE(history.has_value());
    if (!history) return std::nullopt;
    for (const auto& s : *history)
      if (static_cast<std::int64_t>(s.id) == id) return s;
    return std::nullopt;
  }
  std::size_t scan_count() {
    auto history = db().get_scan_history(std::nullopt);
    return history ? history->size() : 0;
  }
  std::int64_t listener_scan_id() {
    auto ids = listener_.scan_ids();
    EXPECT_EQ(ids.size(), 1u);
    return ids.empty() ? 0 : ids[0];
  }

  test::TempDir dir_{"kavrel-scan-"};
  std::unique_ptr<db::Database> database_;
  runtime::RecordingSleeper sleeper_;
  runtime::FixedRng rng_{0.0};
  runtime::ScopedDefaultSleeper default_sleeper_{sleeper_};
  runtime::ScopedDefaultRng default_rng_{rng_};
  FakeStores stores_;
  test::RecordingScanListener listener_;
  logging::CaptureGuard logs_;
};

}  // namespace kavrel::scan_engine::testing
