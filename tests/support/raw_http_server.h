// A bare TCP server on 127.0.0.1 for replies the scripted fake server cannot make: it reads
// each request's head, writes the given bytes as they are, and then keeps the connection
// open without sending more until the server stops. Use it for "the reply head arrived,
// then the body stalled" (a reply with Content-Length larger than what is written).
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace kavrel::test {

class RawHttpServer {
 public:
  explicit RawHttpServer(std::string raw_reply);
  ~RawHttpServer();
  RawHttpServer(const RawHttpServer&) = delete;
  RawHttpServer& operator=(const RawHttpServer&) = delete;

  // "http://127.0.0.1:PORT"
  std::string base_url() const;
  int port() const { return port_; }
  int connections() const { return connections_.load(); }

 private:
  void serve();

  std::string reply_;
  int listen_fd_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::atomic<int> connections_{0};
  std::mutex mutex_;
  std::vector<int> open_fds_;
  std::thread thread_;
};

}  // namespace kavrel::test
