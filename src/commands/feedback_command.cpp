// Feedback from the settings page to the maker's hosted service.
#include <sys/utsname.h>

#include <chrono>
#include <cstdlib>

#include "commands/settings_page_commands.h"
#include "json/record.h"
#include "logging/log.h"
#include "net/hosts.h"
#include "net/http.h"
#include "text/text.h"

// Build configuration (see CMakeLists.txt); empty unless the build was given values.
#ifndef KAVREL_FEEDBACK_URL
#define KAVREL_FEEDBACK_URL ""
#endif
#ifndef KAVREL_FEEDBACK_KEY
#define KAVREL_FEEDBACK_KEY ""
#endif
#ifndef KAVREL_APP_VERSION
#define KAVREL_APP_VERSION "0.1.0"
#endif

namespace kavrel::commands {

namespace {

constexpr std::string_view kLogTarget = "kavrel::commands";
// The answer when no client could be built or no part of a reply arrived; the actual cause goes
// only to the log.
constexpr std::string_view kUnreachable =
    "Unable to submit feedback. Please check your internet connection.";
constexpr auto kTimeout = std::chrono::seconds(30);
// Connecting has its own shorter limit, so an address that doesn't respond needn't use up the full
// 30 seconds.
constexpr auto kConnectTimeout = std::chrono::seconds(10);

struct FeedbackResult {
  // Starts as false, so feedback counts as accepted only when decoding the reply sets it to true.
  bool success = false;
};

std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

// The bearer key goes only to an address whose traffic is encrypted, or that never leaves
// the machine (the tests' fake service).
bool acceptable_address(std::string_view url) {
  const std::string lower = ascii_lower(url);
  if (lower.starts_with("https://")) return lower.size() > 8;
  if (!lower.starts_with("http://")) return false;
  std::string_view authority = std::string_view(lower).substr(7);
  authority = authority.substr(0, authority.find_first_of("/?#"));
  // Text before an "@" is user information, not the host: "localhost:80@example" names the host
  // "example", yet the cut at the colon below would yield "localhost".
  if (authority.find('@') != std::string_view::npos) return false;
  std::string_view host = authority;
  if (host.starts_with("[")) {
    // An IPv6 host holds colons itself, so it is cut after its bracket: "[::1]:8080" gives
    // "[::1]". Without a closing bracket, npos + 1 wraps to 0, the host becomes empty and the
    // comparison refuses it.
    host = host.substr(0, host.find(']') + 1);
  } else {
    host = host.substr(0, host.find(':'));
  }
  // Compares the whole host, so a longer name that merely begins with "localhost" doesn't pass.
  return host == "127.0.0.1" || host == "localhost" || host == "[::1]";
}

}  // namespace

}  // namespace kavrel::commands

// Has to be declared before submit_feedback decodes a FeedbackResult, which is why the command
// namespace is closed above and opened again below.
template <>
struct kavrel::json::Record<kavrel::commands::FeedbackResult> {
  static constexpr std::string_view name = "FeedbackResult";
  static constexpr auto fields =
      std::make_tuple(field("success", &kavrel::commands::FeedbackResult::success));
};

namespace kavrel::commands {

// The address comes from the host table first and the build second; the key comes from the
// environment first and the build second. Either may end up empty, which submit_feedback reports
// as not configured.
FeedbackConfig feedback_config() {
  FeedbackConfig config;
  config.service_url = net::host(net::HostName::Feedback);
  if (config.service_url.empty()) config.service_url = KAVREL_FEEDBACK_URL;
  // The path is appended directly to this text, so an address gives the same request with or
  // without trailing slashes.
  while (!config.service_url.empty() && config.service_url.back() == '/') {
    config.service_url.pop_back();
  }
  const char* key = std::getenv(std::string(kFeedbackKeyEnv).c_str());
  // A variable that is set but empty counts as unset, so the build's key is used.
  config.service_key = key != nullptr && *key != '\0' ? std::string(key) : KAVREL_FEEDBACK_KEY;
  return config;
}

// Gives for example "linux x86_64": the system name is lowered, the machine name is kept. If uname
// fails, a fixed text stands in, so the feedback can still be sent.
std::string os_info() {
  struct utsname names {};
  if (::uname(&names) != 0) return "linux unknown";
  return ascii_lower(names.sysname) + " " + names.machine;
}

// Both configuration checks come before the client and the request are built, so the key enters a
// request only after acceptable_address has passed the address.
SettingsReply submit_feedback(const FeedbackConfig& config, std::string_view feedback_type,
                              std::string_view message) {
  if (config.service_url.empty() || config.service_key.empty()) {
    return std::unexpected(std::string("Feedback service is not configured."));
  }
  if (!acceptable_address(config.service_url)) {
    return std::unexpected(std::string("Feedback service address must use HTTPS."));
  }

  json::OrderedJson body = json::OrderedJson::object();
  body["feedback_type"] = std::string(feedback_type);
  body["message"] = std::string(message);
  body["app_version"] = KAVREL_APP_VERSION;
  body["os_info"] = os_info();

  auto client = net::Client::build({.timeout = kTimeout, .connect_timeout = kConnectTimeout});
  if (!client) {
    LOG_WARN(kLogTarget, "Feedback not sent", logging::debug_field("error", client.error()));
    return std::unexpected(std::string(kUnreachable));
  }
  net::Request request;
  request.method = net::Method::Post;
  request.url = config.service_url + std::string(kFeedbackPath);
  request.headers.set("Authorization", "Bearer " + config.service_key);
  request.headers.set("Content-Type", "application/json");
  request.body = json::to_compact(body);

  auto reply = client->send(request);
  if (!reply) {
    LOG_WARN(kLogTarget, "Feedback not sent", logging::debug_field("error", reply.error().message));
    // A reply that began to arrive but broke off is a reading failure, not a lost connection.
    if (reply.error().head_received) {
      return std::unexpected("Invalid response: " + reply.error().message);
    }
    return std::unexpected(std::string(kUnreachable));
  }
  // Only the body decides: the service may answer success with an error status.
  auto result = json::decode_text<FeedbackResult>(reply->body);
  // A body that isn't the expected JSON, such as an HTML error page, ends here whatever its HTTP
  // status.
  if (!result) return std::unexpected("Parse error: " + result.error());
  if (!result->success) return std::unexpected(std::string("Feedback submission failed."));
  return json::OrderedJson(nullptr);
}

// The configuration is gathered anew for each call rather than kept from an earlier one.
SettingsReply cmd_submit_feedback(std::string_view feedback_type, std::string_view message) {
  return submit_feedback(feedback_config(), feedback_type, message);
}

}  // namespace kavrel::commands
