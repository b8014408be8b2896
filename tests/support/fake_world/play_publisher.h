// The publishing fakes of the end-to-end world (support/fake_publishers.h: Google's token
// endpoint and Android Publisher, and App Store Connect, each holding what the real API
// holds), with a request log for a harness that is not C++.
//
// Each answers GET /e2e/requests with what it received so far:
// [{"method", "path", "query", "contentType", "bytes", "json", "pngColorType"}], where "json"
// is the parsed body of a JSON request, "bytes" the size of any body (an upload's image) and
// "pngColorType" the colour type in a PNG body's header (2 is RGB without alpha). Its own
// /e2e/ requests are left out.
#pragma once

#include <string>

#include "support/fake_publishers.h"

namespace kavrel::test {

class FakePlayPublisher {
 public:
  FakePlayPublisher();

  // What goes into KAVREL_HOST_ANDROID_PUBLISHER; the token endpoint is base_url() + "/token".
  std::string base_url() const { return play_.base_url(); }

 private:
  FakeGooglePlayPublisher play_;
};

class FakeAppStorePublisher {
 public:
  FakeAppStorePublisher();

  // What goes into KAVREL_HOST_APP_STORE_CONNECT.
  std::string base_url() const { return apple_.base_url(); }

 private:
  FakeAppStoreConnect apple_;
};

}  // namespace kavrel::test
