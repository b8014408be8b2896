// A fake of Google's token endpoint and Android Publisher on 127.0.0.1 for the end-to-end
// world: the token exchange, an edit opened, listings written, screenshots cleared and
// uploaded, the edit committed, every one answered as Google does when it goes well.
//
// It also answers GET /e2e/requests with what it received so far (the harness is not C++
// and reads the log over HTTP): [{"method", "path", "contentType", "bytes", "json"}], where
// "json" is the parsed body of a JSON request and "bytes" the size of any body (an upload's
// image). Its own /e2e/ requests are left out.
#pragma once

#include <string>

#include "support/fake_http_server.h"

namespace kavrel::test {

class FakePlayPublisher {
 public:
  FakePlayPublisher();

  // What goes into KAVREL_HOST_ANDROID_PUBLISHER; the token endpoint is base_url() + "/token".
  std::string base_url() const { return http_.base_url(); }

 private:
  FakeHttpServer http_;
};

}  // namespace kavrel::test
