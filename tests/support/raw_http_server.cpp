#include "support/raw_http_server.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace kavrel::test {

RawHttpServer::RawHttpServer(std::string raw_reply) : reply_(std::move(raw_reply)) {
  listen_fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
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
  if (thread_.joinable()) thread_.join();
  std::lock_guard lock(mutex_);
  for (int fd : open_fds_) ::close(fd);
  if (listen_fd_ >= 0) ::close(listen_fd_);
}

std::string RawHttpServer::base_url() const { return "http://127.0.0.1:" + std::to_string(port_); }

void RawHttpServer::serve() {
  struct Conn {
    int fd;
    std::string head;
    bool answered = false;
  };
  std::vector<Conn> conns;
  while (!stop_) {
    std::vector<pollfd> fds;
    fds.push_back({listen_fd_, POLLIN, 0});
    for (const Conn& c : conns)
      fds.push_back({c.fd, static_cast<short>(c.answered ? 0 : POLLIN), 0});
    if (::poll(fds.data(), fds.size(), 20) <= 0) continue;
    if (fds[0].revents & POLLIN) {
      int fd = ::accept(listen_fd_, nullptr, nullptr);
      if (fd >= 0) {
        conns.push_back({fd, {}});
        ++connections_;
        std::lock_guard lock(mutex_);
        open_fds_.push_back(fd);
      }
    }
    for (std::size_t i = 1; i < fds.size() && i - 1 < conns.size(); ++i) {
      Conn& c = conns[i - 1];
      if (c.answered || !(fds[i].revents & POLLIN)) continue;
      char buf[4096];
      ssize_t n = ::recv(c.fd, buf, sizeof buf, 0);
      if (n <= 0) {
        c.answered = true;
        continue;
      }
      c.head.append(buf, static_cast<std::size_t>(n));
      if (c.head.find("\r\n\r\n") != std::string::npos) {
        ::send(c.fd, reply_.data(), reply_.size(), MSG_NOSIGNAL);
        c.answered = true;
      }
    }
  }
}

}  // namespace kavrel::test
