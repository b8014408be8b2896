/*
 * Adds the request log route to the server inside each publishing fake, rebuilding the JSON array
 * from the recorded requests on every call, so polling it shows the requests received so far.
 */
#include "play_publisher.h"

#include <nlohmann/json.hpp>

namespace kavrel::test {
namespace {

void serve_log(FakeHttpServer& http) {
  http.on_handler("GET", "/e2e/requests", [&http](const RecordedRequest&) {
    nlohmann::json log = nlohmann::json::array();
    for (const auto& r : http.requests()) {
      if (r.path.starts_with("/e2e/")) continue;
      const std::string type = r.header("Content-Type").value_or("");
      nlohmann::json entry = {{"method", r.method},
                              {"path", r.path},
                              {"query", r.query},
                              {"contentType", type},
                              {"bytes", r.body.size()}};
      if (type.starts_with("application/json"))
        entry["json"] = nlohmann::json::parse(r.body, nullptr, false);
      // The colour type sits at offset 25 of a PNG: 8 signature bytes, 8 of chunk length and type,
      // 4 of width, 4 of height, 1 of bit depth. The size check keeps that index in range.
      if (r.body.size() > 25 && r.body.starts_with("\x89PNG"))
        entry["pngColorType"] = static_cast<int>(static_cast<unsigned char>(r.body[25]));
      log.push_back(std::move(entry));
    }
    return Reply::json(log.dump());
  });
}

}  // namespace

FakePlayPublisher::FakePlayPublisher() { serve_log(play_.server()); }

FakeAppStorePublisher::FakeAppStorePublisher() { serve_log(apple_.server()); }

}  // namespace kavrel::test
