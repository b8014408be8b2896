// A bare TCP server on 127.0.0.1 for replies the scripted fake server cannot make: it reads
// each request's head, writes the given bytes as they are, and then either keeps the
// connection open without sending more until the server stops, or closes it. Use it for
// "the reply head arrived, then the body stalled" (a reply with Content-Length larger than
// what is written, kept open), "the body was cut" (the same, closed: a broken body without
// any time limit involved) and "the connection closed without a reply" (no bytes, closed).
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace kavrel::test {

// What the server does with one connection once its request head is in.
struct RawAnswer {
  std::string bytes;
  // Close the connection after the bytes; otherwise keep it open until the server stops.
  bool then_close = false;
};

class RawHttpServer {
 public:
  // Every connection gets `raw_reply` and is kept open.
  explicit RawHttpServer(std::string raw_reply);
  // The n-th connection (from 0) gets answers[n], the last answer once they run out.
  explicit RawHttpServer(std::vector<RawAnswer> answers);
  ~RawHttpServer();
  RawHttpServer(const RawHttpServer&) = delete;
  RawHttpServer& operator=(const RawHttpServer&) = delete;

  // "http://127.0.0.1:PORT"
  std::string base_url() const;
  int port() const { return port_; }
  int connections() const { return connections_.load(); }

 private:
  void serve();

  std::vector<RawAnswer> answers_;
  int listen_fd_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::atomic<int> connections_{0};
  std::mutex mutex_;
  std::vector<int> open_fds_;
  std::thread thread_;
};

}  // namespace kavrel::test
