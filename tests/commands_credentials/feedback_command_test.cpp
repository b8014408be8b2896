// Feedback against a fake service on 127.0.0.1: the request as sent, the body alone deciding
// the outcome, a service that can't be reached or cuts its reply, and the configuration
// (never in the sources; refused when missing or not encrypted).
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <thread>

#include "commands/settings_page_commands.h"
#include "json/json.h"
#include "logging/capture.h"
#include "support/support.h"

namespace kavrel::commands::testing {
namespace {

constexpr std::string_view kKey = "test-bearer-key-0123456789";
constexpr std::string_view kUnreachable =
    "Unable to submit feedback. Please check your internet connection.";

class Feedback : public ::testing::Test {
 protected:
  FeedbackConfig config() const { return {server.base_url(), std::string(kKey)}; }
  void answer(test::Reply reply) {
    server.on("POST", std::string(kFeedbackPath), std::move(reply));
  }

  test::NoProxyEnv no_proxy;
  test::FakeHttpServer server;
  logging::CaptureGuard logs;
};

TEST_F(Feedback, PostsTheFourFieldsWithTheBearerKey) {
  answer(test::Reply::json(R"({"success": true, "id": 17})"));
  auto sent = submit_feedback(config(), "bug", "The chart is \"empty\"\nafter a scan");
  ASSERT_TRUE(sent) << sent.error();
  EXPECT_EQ(json::to_compact(*sent), "null");

  ASSERT_EQ(server.request_count(), 1u);
  const test::RecordedRequest request = server.requests()[0];
  EXPECT_EQ(request.method, "POST");
  EXPECT_EQ(request.path, "/functions/v1/submit-feedback");
  EXPECT_EQ(request.header("Authorization"), "Bearer " + std::string(kKey));
  EXPECT_EQ(request.header("Content-Type"), "application/json");
  EXPECT_EQ(request.body,
            R"({"feedback_type":"bug","message":"The chart is \"empty\"\nafter a scan",)"
            R"("app_version":"0.1.0","os_info":")" +
                os_info() + R"("})");
}

TEST_F(Feedback, AnythingTheFrontEndSendsGoesUnchanged) {
  answer(test::Reply::json(R"({"success":true})"));
  ASSERT_TRUE(submit_feedback(config(), "complaint!", ""));
  auto body = json::parse_ordered(server.requests()[0].body);
  ASSERT_TRUE(body) << body.error();
  EXPECT_EQ((*body)["feedback_type"], "complaint!");
  EXPECT_EQ((*body)["message"], "");
}

TEST(FeedbackOsInfo, LowerCaseSystemAndMachineFromUname) {
  struct utsname names {};
  ASSERT_EQ(::uname(&names), 0);
  EXPECT_EQ(os_info(), std::string("linux ") + names.machine);
}

TEST_F(Feedback, TheBodyAloneDecides) {
  struct Case {
    test::Reply reply;
    std::optional<std::string> error;  // nullopt: success
  };
  const std::string parse = "Parse error: ";
  std::vector<Case> cases;
  cases.push_back({test::Reply::json(R"({"success":true})", 500), std::nullopt});
  cases.push_back({test::Reply::json(R"({"success":false})"), "Feedback submission failed."});
  cases.push_back({test::Reply::json(R"({"success":false,"error":"quota"})", 429),
                   "Feedback submission failed."});
  cases.push_back({test::Reply::json("{}"), parse + "missing field `success` at line 1 column 2"});
  cases.push_back({test::Reply::json(R"({"success":"yes"})"),
                   parse + "invalid type: string \"yes\", expected a boolean at line 1 column 16"});
  cases.push_back({test::Reply::html("<html><body>Bad gateway</body></html>", 502),
                   parse + "expected value at line 1 column 1"});
  cases.push_back(
      {test::Reply::text("", 200), parse + "EOF while parsing a value at line 1 column 0"});
  for (auto& c : cases) {
    SCOPED_TRACE(c.reply.body + " " + std::to_string(c.reply.status));
    server.clear_routes();
    answer(c.reply);
    auto sent = submit_feedback(config(), "general", "hi");
    if (c.error) {
      ASSERT_FALSE(sent);
      EXPECT_EQ(sent.error(), *c.error);
    } else {
      EXPECT_TRUE(sent) << sent.error();
    }
  }
  EXPECT_EQ(server.request_count(), cases.size());  // one request each: no retry
}

TEST_F(Feedback, AServiceThatCantBeReachedIsOneText) {
  const std::string address = server.base_url();
  server.stop();
  auto sent = submit_feedback({address, std::string(kKey)}, "bug", "x");
  ASSERT_FALSE(sent);
  EXPECT_EQ(sent.error(), kUnreachable);
}

// Answers one request with a reply head that promises more body than it sends, then closes.
class CutReplyServer {
 public:
  CutReplyServer() {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    EXPECT_EQ(::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    socklen_t len = sizeof addr;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
    EXPECT_EQ(::listen(fd_, 1), 0);
    thread_ = std::thread([this] { serve(); });
  }
  ~CutReplyServer() {
    ::shutdown(fd_, SHUT_RDWR);
    thread_.join();
    ::close(fd_);
  }
  std::string base_url() const { return "http://127.0.0.1:" + std::to_string(port_); }

 private:
  void serve() {
    const int conn = ::accept(fd_, nullptr, nullptr);
    if (conn < 0) return;
    // Read the whole request (head and body) so that closing doesn't reset the connection.
    std::string request;
    char buffer[4096];
    for (;;) {
      const auto head_end = request.find("\r\n\r\n");
      if (head_end != std::string::npos) {
        const auto at = request.find("Content-Length: ");
        const std::size_t length =
            at == std::string::npos ? 0 : std::stoul(request.substr(at + 16));
        if (request.size() >= head_end + 4 + length) break;
      }
      const ssize_t n = ::read(conn, buffer, sizeof buffer);
      if (n <= 0) break;
      request.append(buffer, static_cast<std::size_t>(n));
    }
    const std::string reply =
        "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 100\r\n\r\n{\"succ";
    [[maybe_unused]] const ssize_t written = ::write(conn, reply.data(), reply.size());
    ::shutdown(conn, SHUT_WR);
    ::close(conn);
  }

  int fd_ = -1;
  int port_ = 0;
  std::thread thread_;
};

TEST_F(Feedback, AReplyCutShortIsAReadingError) {
  CutReplyServer cut;
  auto sent = submit_feedback({cut.base_url(), std::string(kKey)}, "bug", "x");
  ASSERT_FALSE(sent);
  EXPECT_TRUE(sent.error().starts_with("Invalid response: ")) << sent.error();
}

TEST_F(Feedback, MissingOrUnencryptedConfigurationSendsNothing) {
  answer(test::Reply::json(R"({"success":true})"));
  const std::string port = std::to_string(server.port());
  EXPECT_EQ(submit_feedback({"", std::string(kKey)}, "bug", "x").error(),
            "Feedback service is not configured.");
  EXPECT_EQ(submit_feedback({server.base_url(), ""}, "bug", "x").error(),
            "Feedback service is not configured.");
  for (const std::string& address :
       std::vector<std::string>{"http://example.com", "HTTP://feedback.example.com:80",
                                "ftp://127.0.0.1:" + port, "http://127.0.0.1@example.com",
                                "http://127.0.0.1.example.com", "127.0.0.1:" + port, "https://"}) {
    SCOPED_TRACE(address);
    EXPECT_EQ(submit_feedback({address, std::string(kKey)}, "bug", "x").error(),
              "Feedback service address must use HTTPS.");
  }
  EXPECT_EQ(server.request_count(), 0u);
  // Loopback may go unencrypted (the fake service), under any of its names.
  EXPECT_TRUE(submit_feedback({"http://localhost:" + port, std::string(kKey)}, "bug", "x"));
  EXPECT_TRUE(submit_feedback({"HTTP://127.0.0.1:" + port, std::string(kKey)}, "bug", "x"));
}

TEST_F(Feedback, TheEnvironmentOverridesTheBuildConfiguration) {
  answer(test::Reply::json(R"({"success":true})"));
  {
    test::ScopedEnv url("KAVREL_HOST_FEEDBACK", server.base_url() + "/");
    test::ScopedEnv key("KAVREL_FEEDBACK_KEY", std::string(kKey));
    EXPECT_EQ(feedback_config().service_url, server.base_url());
    EXPECT_EQ(feedback_config().service_key, kKey);
    ASSERT_TRUE(cmd_submit_feedback("feature", "dark mode"));
    EXPECT_EQ(server.requests()[0].header("Authorization"), "Bearer " + std::string(kKey));
  }
  {
    // A build without a service (the default) and no environment: nothing is sent.
    test::ScopedEnv url("KAVREL_HOST_FEEDBACK");
    test::ScopedEnv key("KAVREL_FEEDBACK_KEY");
    const FeedbackConfig built = feedback_config();
    if (built.service_url.empty() || built.service_key.empty()) {
      EXPECT_EQ(cmd_submit_feedback("bug", "x").error(), "Feedback service is not configured.");
    }
  }
  EXPECT_EQ(server.request_count(), 1u);
}

TEST_F(Feedback, TheKeyNeverReachesALogOrAnErrorText) {
  const std::string address = server.base_url();
  answer(test::Reply::html("<p>oops</p>", 500));
  std::vector<std::string> errors = {submit_feedback(config(), "bug", "x").error()};
  server.stop();
  errors.push_back(submit_feedback({address, std::string(kKey)}, "bug", "x").error());
  errors.push_back(submit_feedback({"http://example.com", std::string(kKey)}, "b", "x").error());
  for (const auto& error : errors) EXPECT_EQ(error.find(kKey), std::string::npos) << error;
  EXPECT_FALSE(logs.contains(kKey));
}

}  // namespace
}  // namespace kavrel::commands::testing
