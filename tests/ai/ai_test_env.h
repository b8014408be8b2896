// Shared helpers of the AI client tests: a proxy-free environment for loopback traffic, a
// scripted server that sends bodies slowly or not at all, usage rows read straight from the
// database file, and a closed port.
#pragma once

#include <gtest/gtest.h>
#include <httplib.h>
#include <sqlite3.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "support/fake_http_server.h"
#include "support/scoped_env.h"

namespace kavrel::ai::testing {

using test::NoProxyEnv;

// Replies whose body breaks: `Trickle` sends the head and then a byte every few
// milliseconds forever; `Truncated` promises more bytes than it sends and closes.
class BrokenBodyServer {
 public:
  enum class Mode { Trickle, Truncated };

  BrokenBodyServer(Mode mode, int status) {
    auto handler = [this, mode, status](const httplib::Request&, httplib::Response& res) {
      ++requests_;
      res.status = status;
      if (mode == Mode::Trickle) {
        res.set_chunked_content_provider(
            "application/json", [this](std::size_t, httplib::DataSink& sink) {
              if (stopping_ || !sink.is_writable()) return false;
              std::this_thread::sleep_for(std::chrono::milliseconds(5));
              return sink.write(" ", 1);
            });
      } else {
        res.set_content_provider(1000, "application/json",
                                 [](std::size_t, std::size_t, httplib::DataSink& sink) {
                                   sink.write("{\"choices\":[", 12);
                                   return false;  // cuts the connection
                                 });
      }
    };
    server_.Get(".*", handler);
    server_.Post(".*", handler);
    port_ = server_.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    while (!server_.is_running()) std::this_thread::yield();
  }
  ~BrokenBodyServer() {
    stopping_ = true;
    server_.stop();
    thread_.join();
  }

  std::string base_url() const { return "http://127.0.0.1:" + std::to_string(port_); }
  int requests() const { return requests_; }

 private:
  httplib::Server server_;
  std::thread thread_;
  int port_ = 0;
  std::atomic<bool> stopping_{false};
  std::atomic<int> requests_{0};
};

// A port on 127.0.0.1 that nothing listens on (a fake server's, after it stopped).
inline int closed_port() {
  test::FakeHttpServer server;
  const int port = server.port();
  server.stop();
  return port;
}

struct UsageRow {
  std::string operation;
  std::int64_t prompt_tokens = 0;
  std::int64_t completion_tokens = 0;
  std::int64_t total_tokens = 0;
  std::string model;
  bool operator==(const UsageRow&) const = default;
};

inline void PrintTo(const UsageRow& r, std::ostream* os) {
  *os << "{" << r.operation << ", " << r.prompt_tokens << ", " << r.completion_tokens << ", "
      << r.total_tokens << ", " << r.model << "}";
}

// Every row of the usage table, in insertion order, read through a second connection.
inline std::vector<UsageRow> usage_rows(const std::filesystem::path& db_file) {
  std::vector<UsageRow> rows;
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(db_file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
    ADD_FAILURE() << "cannot open " << db_file;
    sqlite3_close(db);
    return rows;
  }
  sqlite3_stmt* stmt = nullptr;
  sqlite3_prepare_v2(db,
                     "SELECT operation, prompt_tokens, completion_tokens, total_tokens, model "
                     "FROM ai_usage_log ORDER BY id",
                     -1, &stmt, nullptr);
  while (stmt != nullptr && sqlite3_step(stmt) == SQLITE_ROW) {
    auto text = [&](int col) {
      const auto* p = sqlite3_column_text(stmt, col);
      return p ? std::string(reinterpret_cast<const char*>(p)) : std::string();
    };
    rows.push_back({text(0), sqlite3_column_int64(stmt, 1), sqlite3_column_int64(stmt, 2),
                    sqlite3_column_int64(stmt, 3), text(4)});
  }
  sqlite3_finalize(stmt);
  sqlite3_close(db);
  return rows;
}

}  // namespace kavrel::ai::testing
