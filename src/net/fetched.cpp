/*
 * Sends a request through the client and sorts its outcome by whether the final reply head
 * arrived.
 */
#include "net/fetched.h"

#include <utility>

#include "text/text.h"

namespace kavrel::net {

std::string Fetched::text() const { return text::from_utf8_lossy(body); }

Fetched fetch(const Client& client, const Request& request) {
  Fetched out;
  auto reply = client.send(request);
  if (!reply) {
    if (!reply.error().head_received) {
      out.transport_error = std::move(reply.error().message);
      return out;
    }
    // The head did arrive, so its status is kept while the body stays empty.
    out.status = reply.error().status;
    out.body_error = std::move(reply.error().message);
    return out;
  }
  out.status = reply->status;
  out.body = std::move(reply->body);
  return out;
}

}  // namespace kavrel::net
