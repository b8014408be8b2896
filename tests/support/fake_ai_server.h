// A scripted OpenAI-style endpoint on 127.0.0.1 for AI tests: POST {base}/chat/completions
// and GET {base}/models, built on FakeHttpServer.
//
//   kavrel::test::FakeAiServer ai;
//   ai.push_content("[\"fitness\", \"workout\"]");            // first chat call
//   ai.push(Reply::json("busy", 503));                        // second chat call
//   ai.on_chat([](const ChatCall& call) {                     // or answer per request
//     return FakeAiServer::completion(call.user().find("German") ? "Hallo" : "Hello");
//   });
//   AIConfig config{ai.base_url(), "sk-test", "test-model"};
//   ... run the code under test ...
//   auto calls = ai.chat_calls();   // every request, with its parsed body
//
// Chat replies come from, in this order: the handler set by on_chat, the queue filled by
// push (one per call), the fallback (by default a completion with the content "ok").
// Replies can carry any status, headers, a delay or hang (see Reply).
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/fake_http_server.h"

namespace kavrel::test {

// One chat-completion request as received.
struct ChatCall {
  RecordedRequest request;
  // The body parsed (null when it was not JSON).
  nlohmann::json body;

  // The content of the first message with that role ("" when there is none).
  std::string message(std::string_view role) const;
  std::string system() const { return message("system"); }
  std::string user() const { return message("user"); }
  std::optional<std::string> authorization() const { return request.header("Authorization"); }
};

struct AiUsage {
  std::uint64_t prompt_tokens = 10;
  std::uint64_t completion_tokens = 5;
  std::uint64_t total_tokens = 15;
};

class FakeAiServer {
 public:
  using ChatHandler = std::function<Reply(const ChatCall&)>;

  // Serves under `base_path` ("" for the root; "/v1" by default, like most providers).
  explicit FakeAiServer(std::string base_path = "/v1");
  FakeAiServer(const FakeAiServer&) = delete;
  FakeAiServer& operator=(const FakeAiServer&) = delete;

  // "http://127.0.0.1:PORT/v1": what goes into AIConfig::api_base_url.
  std::string base_url() const;
  std::string chat_path() const { return base_path_ + "/chat/completions"; }
  std::string models_path() const { return base_path_ + "/models"; }

  // A well-formed chat-completion body whose first choice holds `content`; without usage
  // the "usage" member is left out.
  static std::string completion_json(std::string_view content,
                                     std::optional<AiUsage> usage = AiUsage{});
  static Reply completion(std::string_view content, std::optional<AiUsage> usage = AiUsage{});
  // An OpenAI-style error body {"error":{"message":...}} with that status.
  static Reply error(int status, std::string_view message);

  // Queues replies for the next chat calls, one per call.
  void push(Reply reply);
  void push_content(std::string_view content, std::optional<AiUsage> usage = AiUsage{});
  // Answers every chat call while set (the queue is not used); nullptr removes it.
  void on_chat(ChatHandler handler);
  // The reply once the queue is empty.
  void set_fallback(Reply reply);
  // The reply of GET {base}/models (by default 200 with a one-model list).
  void set_models_reply(Reply reply);

  std::vector<ChatCall> chat_calls() const;
  std::size_t chat_count() const;
  std::vector<RecordedRequest> model_requests() const;
  // Replies still queued.
  std::size_t pending() const;

  FakeHttpServer& http() { return http_; }

 private:
  Reply next_chat_reply(const RecordedRequest& request);

  std::string base_path_;
  FakeHttpServer http_;
  mutable std::mutex mutex_;
  std::deque<Reply> queue_;
  std::optional<Reply> fallback_;
  ChatHandler handler_;
};

}  // namespace kavrel::test
