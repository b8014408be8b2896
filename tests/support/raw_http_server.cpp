/*
 * Runs a small TCP server on one background thread that polls the listening socket and every open
 * connection. The constructor binds and starts the thread; the loop accepts, collects each request
 * up to its blank line, sends the scripted bytes and then holds or shuts the connection. The
 * connection list belongs to that thread alone, while the open descriptors are also kept under the
 * mutex for the destructor to close.
 */
#include "support/raw_http_server.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>

namespace kavrel::test {

RawHttpServer::RawHttpServer(std::string raw_reply)
    : RawHttpServer(std::vector<RawAnswer>{{std::move(raw_reply), false}}) {}

RawHttpServer::RawHttpServer(std::vector<RawAnswer> answers) : answers_(std::move(answers)) {
  // An empty list becomes one default answer, no bytes and kept open, so the index taken from
  // size() - 1 in serve() stays valid.
  if (answers_.empty()) answers_.push_back({});
  listen_fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Port 0 lets the system pick a free port, which getsockname reads back below, so servers
  // running side by side don't collide.
  addr.sin_port = 0;
  if (listen_fd_ < 0 || ::bind(listen_fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      ::listen(listen_fd_, 16) != 0) {
    ADD_FAILURE() << "RawHttpServer: cannot listen on 127.0.0.1";
    return;
  }
  socklen_t len = sizeof addr;
  ::getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&addr), &len);
  port_ = ntohs(addr.sin_port);
  thread_ = std::thread([this] { serve(); });
}

RawHttpServer::~RawHttpServer() {
  stop_ = true;
  // The thread must end before the descriptors are closed, since it still polls and reads them.
  if (thread_.joinable()) thread_.join();
  std::lock_guard lock(mutex_);
  for (int fd : open_fds_) ::close(fd);
  if (listen_fd_ >= 0) ::close(listen_fd_);
}

std::string RawHttpServer::base_url() const { return "http://127.0.0.1:" + std::to_string(port_); }

void RawHttpServer::serve() {
  struct Conn {
    int fd;
    std::size_t index;  // in the order of acceptance
    std::string head;
    bool answered = false;
    bool closing = false;  // answered, sending side shut: read until the client closes
  };
  std::vector<Conn> conns;
  std::size_t accepted = 0;
  while (!stop_) {
    std::vector<pollfd> fds;
    fds.push_back({listen_fd_, POLLIN, 0});
    for (const Conn& c : conns)
      fds.push_back({c.fd, static_cast<short>(c.answered && !c.closing ? 0 : POLLIN), 0});
    // The 20 ms limit lets an idle loop notice stop_ soon after it is set.
    if (::poll(fds.data(), fds.size(), 20) <= 0) continue;
    if (fds[0].revents & POLLIN) {
      int fd = ::accept(listen_fd_, nullptr, nullptr);
      if (fd >= 0) {
        conns.push_back({fd, accepted++, {}});
        ++connections_;
        std::lock_guard lock(mutex_);
        open_fds_.push_back(fd);
      }
    }
    std::vector<int> finished;
    // Entry i of fds belongs to connection i - 1, as entry 0 is the listener. A connection
    // accepted in this round has no entry yet and waits for the next one.
    for (std::size_t i = 1; i < fds.size() && i - 1 < conns.size(); ++i) {
      Conn& c = conns[i - 1];
      if (!(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      if (c.answered && !c.closing) continue;
      char buf[4096];
      ssize_t n = ::recv(c.fd, buf, sizeof buf, 0);
      if (c.closing) {
        // Closing only once the client has read everything and closed its side: closing
        // with unread bytes would reset the connection and lose the answer.
        if (n <= 0) finished.push_back(c.fd);
        continue;
      }
      if (n <= 0) {
        c.answered = true;
        continue;
      }
      c.head.append(buf, static_cast<std::size_t>(n));
      if (c.head.find("\r\n\r\n") != std::string::npos) {
        // With two answers, connections 0, 1 and 2 get answers 0, 1 and 1.
        const RawAnswer& answer = answers_[std::min(c.index, answers_.size() - 1)];
        if (!answer.bytes.empty())
          ::send(c.fd, answer.bytes.data(), answer.bytes.size(), MSG_NOSIGNAL);
        c.answered = true;
        if (answer.then_close) {
          ::shutdown(c.fd, SHUT_WR);
          c.closing = true;
        }
      }
    }
    // Removal waits until the loop above is done, because erasing there would shift the
    // connections against their poll entries.
    for (int fd : finished) {
      std::erase_if(conns, [fd](const Conn& c) { return c.fd == fd; });
      std::lock_guard lock(mutex_);
      std::erase(open_fds_, fd);
      ::close(fd);
    }
  }
}

}  // namespace kavrel::test
