/*
 * Answers chat-completion and model-list requests from a script, on top of the fake HTTP server.
 * The constructor registers a chat handler that leads each POST to next_chat_reply(), which picks
 * the reply, and a fixed reply for the model list. Received calls are not stored here: they are
 * read back from the HTTP server's log and parsed again on request.
 */
#include "support/fake_ai_server.h"

#include <utility>

namespace kavrel::test {
namespace {

// With exceptions off, a failed parse yields a discarded value, which is turned into null so that
// tests can compare it like ordinary JSON.
ChatCall to_call(const RecordedRequest& request) {
  ChatCall call;
  call.request = request;
  call.body = nlohmann::json::parse(request.body, nullptr, /*allow_exceptions=*/false);
  if (call.body.is_discarded()) call.body = nullptr;
  return call;
}

}  // namespace

std::string ChatCall::message(std::string_view role) const {
  // The body is const here, and the const operator[] must not be asked for a missing key, hence
  // contains() first.
  if (!body.is_object() || !body.contains("messages") || !body["messages"].is_array()) return {};
  for (const auto& m : body["messages"]) {
    // Content that is not a string, such as a list of parts, is passed over and the search goes on
    // to the next message.
    if (m.is_object() && m.value("role", "") == role && m.contains("content") &&
        m["content"].is_string()) {
      return m["content"].get<std::string>();
    }
  }
  return {};
}

// Trailing slashes go before the paths are built: "/v1/" becomes "/v1" and "/" becomes "", so no
// path gets a double slash.
FakeAiServer::FakeAiServer(std::string base_path) : base_path_(std::move(base_path)) {
  while (base_path_.ends_with('/')) base_path_.pop_back();
  http_.on_handler("POST", chat_path(),
                   [this](const RecordedRequest& request) { return next_chat_reply(request); });
  http_.on("GET", models_path(),
           Reply::json(R"({"object":"list","data":[{"id":"test-model","object":"model",)"
                       R"("created":1700000000,"owned_by":"test"}]})"));
}

std::string FakeAiServer::base_url() const { return http_.base_url() + base_path_; }

std::string FakeAiServer::completion_json(std::string_view content, std::optional<AiUsage> usage) {
  // The ordered type keeps the members in the order written here.
  nlohmann::ordered_json body = {
      {"id", "chatcmpl-test"},
      {"object", "chat.completion"},
      {"created", 1700000000},
      {"model", "test-model"},
      {"choices", nlohmann::ordered_json::array({nlohmann::ordered_json{
                      {"index", 0},
                      {"message", {{"role", "assistant"}, {"content", std::string(content)}}},
                      {"finish_reason", "stop"}}})},
  };
  if (usage) {
    body["usage"] = {{"prompt_tokens", usage->prompt_tokens},
                     {"completion_tokens", usage->completion_tokens},
                     {"total_tokens", usage->total_tokens}};
  }
  // dump() throws on text that is not valid UTF-8, so the content must be.
  return body.dump();
}

Reply FakeAiServer::completion(std::string_view content, std::optional<AiUsage> usage) {
  return Reply::json(completion_json(content, usage));
}

Reply FakeAiServer::error(int status, std::string_view message) {
  nlohmann::ordered_json body = {
      {"error", {{"message", std::string(message)}, {"type", "test_error"}, {"code", nullptr}}}};
  return Reply::json(body.dump(), status);
}

void FakeAiServer::push(Reply reply) {
  std::lock_guard lock(mutex_);
  queue_.push_back(std::move(reply));
}

void FakeAiServer::push_content(std::string_view content, std::optional<AiUsage> usage) {
  push(completion(content, usage));
}

void FakeAiServer::on_chat(ChatHandler handler) {
  std::lock_guard lock(mutex_);
  handler_ = std::move(handler);
}

void FakeAiServer::set_fallback(Reply reply) {
  std::lock_guard lock(mutex_);
  fallback_ = std::move(reply);
}

void FakeAiServer::set_models_reply(Reply reply) {
  // The newest matching route wins, so this overrides the one from the constructor.
  http_.on("GET", models_path(), std::move(reply));
}

// Runs on the HTTP server's worker threads, so concurrent calls take queued replies in the order
// they get the lock.
Reply FakeAiServer::next_chat_reply(const RecordedRequest& request) {
  ChatHandler handler;
  {
    std::lock_guard lock(mutex_);
    if (!handler_) {
      if (!queue_.empty()) {
        Reply reply = std::move(queue_.front());
        queue_.pop_front();
        return reply;
      }
      // The fallback is copied, not used up, and serves any number of calls.
      return fallback_ ? *fallback_ : completion("ok");
    }
    // A copy, so on_chat() may replace the handler while this call runs.
    handler = handler_;
  }
  // Outside the lock: a handler may take its time or call back into the server.
  return handler(to_call(request));
}

std::vector<ChatCall> FakeAiServer::chat_calls() const {
  std::vector<ChatCall> calls;
  // Selected by path alone, whatever the method or the reply was.
  for (const auto& request : http_.requests_to(chat_path())) calls.push_back(to_call(request));
  return calls;
}

std::size_t FakeAiServer::chat_count() const { return http_.request_count(chat_path()); }

std::vector<RecordedRequest> FakeAiServer::model_requests() const {
  return http_.requests_to(models_path());
}

std::size_t FakeAiServer::pending() const {
  std::lock_guard lock(mutex_);
  return queue_.size();
}

}  // namespace kavrel::test
