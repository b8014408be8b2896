#include "play_publisher.h"

#include <nlohmann/json.hpp>

namespace kavrel::test {

FakePlayPublisher::FakePlayPublisher() {
  http_.on("POST", "/token", Reply::json(R"({"access_token":"ya29.e2e","expires_in":3599})"));
  http_.on_regex("POST", "/androidpublisher/v3/applications/[^/]+/edits",
                 Reply::json(R"({"id":"edit-1"})"));
  http_.on_regex("PUT", "/androidpublisher/v3/applications/[^/]+/edits/[^/]+/listings/[^/]+",
                 Reply::json("{}"));
  http_.on_regex("DELETE", ".*/phoneScreenshots", Reply::json(R"({"deleted":[]})"));
  http_.on_prefix("POST", "/upload/", Reply::json(R"({"image":{}})"));
  http_.on_regex("POST", "/androidpublisher/v3/applications/[^/]+/edits/[^/]+:commit",
                 Reply::json(R"({"id":"edit-1"})"));
  http_.on_handler("GET", "/e2e/requests", [this](const RecordedRequest&) {
    nlohmann::json log = nlohmann::json::array();
    for (const auto& r : http_.requests()) {
      if (r.path.starts_with("/e2e/")) continue;
      const std::string type = r.header("Content-Type").value_or("");
      nlohmann::json entry = {
          {"method", r.method}, {"path", r.path}, {"contentType", type}, {"bytes", r.body.size()}};
      if (type.starts_with("application/json"))
        entry["json"] = nlohmann::json::parse(r.body, nullptr, false);
      log.push_back(std::move(entry));
    }
    return Reply::json(log.dump());
  });
}

}  // namespace kavrel::test
