/*
 * Asks the chat endpoint for a screenshot template and returns the JSON text the model wrote. The
 * request is built and sent here directly, with one send and no retry loop. Two parses follow each
 * other: the response body gives the usage counts and the message text, and that text, once its
 * fences are off, must be JSON itself. Usage is logged before the message is examined, so a reply
 * that yields no usable template is still accounted for.
 */
#include "ai/screenshot_template.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <utility>

#include "ai/endpoint.h"
#include "ai/template_fill.h"
#include "db/database.h"
#include "json/json.h"
#include "net/http.h"
#include "text/text.h"

namespace kavrel::ai {
namespace {

// Placeholders: width, height, width, height, centre x, centre y.
constexpr std::string_view kSystemPrompt =
    "You are a screenshot template generator for app store listings. Generate a JSON template "
    "for a {}x{} screenshot. The JSON must have: name, width({}), height({}), and elements "
    "array. Element types: background (fill, opacity, gradient), text (content, x, y, width, "
    "height, fontSize, fontFamily, fontWeight, fontStyle, color, textAlign, opacity, rotation, "
    "letterSpacing, lineHeight, textDecoration), image (src:\"\", x, y, width, height, objectFit, "
    "opacity, rotation, borderRadius, borderWidth, borderColor, shadow, shadowColor, shadowBlur, "
    "shadowOffsetX, shadowOffsetY). x,y is CENTER of element. Canvas center is ({},{}). Use "
    "unique ids el_1, el_2, etc. Always start with a background element. Image src:\"\" shows as "
    "placeholder. Respond with ONLY valid JSON, no markdown fences, no explanation.";

// Kept as a double because a float 0.7 widened for the JSON number would become about 0.699999988.
constexpr double kTemperature = 0.7;

std::string system_prompt() {
  const std::string width = std::to_string(kTemplateWidth);
  const std::string height = std::to_string(kTemplateHeight);
  return fill_template(kSystemPrompt,
                       {width, height, width, height, std::to_string(kTemplateWidth / 2),
                        std::to_string(kTemplateHeight / 2)});
}

std::string request_body(const AIConfig& config, std::string_view prompt) {
  nlohmann::json body = nlohmann::json::object();
  nlohmann::json system = nlohmann::json::object();
  system["role"] = "system";
  system["content"] = system_prompt();
  nlohmann::json user = nlohmann::json::object();
  user["role"] = "user";
  // The prompt travels as a JSON string value, so quotes, braces and line breaks in it are escaped
  // on output and can't disturb the body.
  user["content"] = std::string(prompt);
  body["messages"] = nlohmann::json::array({std::move(system), std::move(user)});
  body["model"] = config.model_name;
  body["temperature"] = kTemperature;
  return json::to_compact(body);
}

// A count of the reply's usage: its value when that is a non-negative integer (saturated at
// the column's 32 bits), else 0.
std::uint32_t usage_count(const nlohmann::json& usage, std::string_view key) {
  if (!usage.is_object()) return 0;
  const auto it = usage.find(key);
  if (it == usage.end() || !it->is_number_integer()) return 0;
  // The integer test above is true for signed and unsigned values alike, so the unsigned ones are
  // split off first; a value beyond the signed 64-bit range would not survive the read below. A
  // count of 5000000000 is stored as 4294967295, and a fractional number such as 12.5 never gets
  // here and counts as 0.
  if (it->is_number_unsigned()) {
    return static_cast<std::uint32_t>(std::min<std::uint64_t>(
        it->get<std::uint64_t>(), std::numeric_limits<std::uint32_t>::max()));
  }
  const std::int64_t value = it->get<std::int64_t>();
  if (value < 0) return 0;
  return static_cast<std::uint32_t>(
      std::min<std::int64_t>(value, std::numeric_limits<std::uint32_t>::max()));
}

// Every level is checked before the next is entered, because lookups on a value of the wrong type
// are not valid. A gap anywhere gives an empty text, which ends as an error in
// generate_screenshot_template since it is not JSON.
std::string first_content(const nlohmann::json& body) {
  if (!body.is_object()) return {};
  const auto choices = body.find("choices");
  if (choices == body.end() || !choices->is_array() || choices->empty()) return {};
  const auto& choice = choices->front();
  if (!choice.is_object()) return {};
  const auto message = choice.find("message");
  if (message == choice.end() || !message->is_object()) return {};
  const auto content = message->find("content");
  if (content == message->end() || !content->is_string()) return {};
  return content->get<std::string>();
}

// Fences around the JSON, however often the model repeated them.
std::string_view without_fences(std::string_view text) {
  // Trimming first lets the tests see a fence behind leading line breaks. The "```json" form must
  // go before the bare one, or the word json would be left in front of the object. The result is a
  // view into the argument, so the caller has to keep that text alive.
  text = text::trim(text);
  while (text.starts_with("```json")) text.remove_prefix(7);
  while (text.starts_with("```")) text.remove_prefix(3);
  while (text.ends_with("```")) text.remove_suffix(3);
  return text::trim(text);
}

}  // namespace

std::expected<std::string, std::string> generate_screenshot_template(
    const AIConfig& config, std::string_view prompt, db::Database* database,
    std::chrono::milliseconds timeout) {
  net::ClientOptions client_options;
  client_options.timeout = timeout;
  client_options.max_body_bytes = detail::kMaxReplyBytes;
  auto client = net::Client::build(std::move(client_options));
  if (!client) return std::unexpected(client.error());

  net::Request request;
  request.method = net::Method::Post;
  request.url = endpoint_url(config.api_base_url, "/chat/completions");
  request.headers.add("Content-Type", "application/json");
  detail::add_authorization(request.headers, config);
  request.body = request_body(config, prompt);

  net::Result reply = client->send(request);
  if (!reply) return std::unexpected(detail::without_key(reply.error().message, config));
  // This parse covers the response envelope only. A JSON body without choices passes it and fails
  // later, when the empty message text is parsed.
  auto body = json::parse_reply(reply->body);
  if (!body) return std::unexpected(std::string("error decoding response body"));

  // The object test guards the lookup by key. A usage of null still counts as present and is
  // logged with three zeros.
  if (body->is_object() && body->contains("usage") && database != nullptr) {
    const auto& usage = (*body)["usage"];
    // Best effort: accounting never fails the template.
    (void)database->log_ai_usage(kScreenshotTemplateOperation, usage_count(usage, "prompt_tokens"),
                                 usage_count(usage, "completion_tokens"),
                                 usage_count(usage, "total_tokens"), config.model_name);
  }

  const std::string content = first_content(*body);
  // Tested on the whole message before it is parsed, so neither the returned template nor a parse
  // error is built from a text that fails this test.
  if (detail::echoes_key(content, config))
    return std::unexpected(std::string(detail::kEchoedKeyError));
  const std::string_view cleaned = without_fences(content);
  // The parsed value is thrown away because the parse serves as a syntax check. The caller gets
  // the model's own text, with its key order and spacing unchanged; members such as width or
  // elements are not examined.
  if (auto parsed = json::parse_reply(cleaned); !parsed) {
    return std::unexpected("AI returned invalid JSON: " + parsed.error());
  }
  return std::string(cleaned);
}

}  // namespace kavrel::ai
