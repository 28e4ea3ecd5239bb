#include "raw_listener.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <strings.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>

namespace {

// Reads one request: the head, then a Content-Length body or a chunked body.
std::string ReadRequest(int fd) {
  std::string data;
  char buf[65536];
  auto more = [&] {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, 10000) <= 0) return false;
    ssize_t n = read(fd, buf, sizeof buf);
    if (n <= 0) return false;
    data.append(buf, static_cast<size_t>(n));
    return true;
  };
  size_t head;
  while ((head = data.find("\r\n\r\n")) == std::string::npos)
    if (!more()) return data;
  head += 4;
  auto length = HeaderLines(data.substr(0, head), "Content-Length");
  if (!length.empty()) {
    size_t want = head + std::stoull(length[0]);
    while (data.size() < want && more()) {
    }
  } else if (!HeaderLines(data.substr(0, head), "Transfer-Encoding").empty()) {
    while (data.find("\r\n0\r\n\r\n", head - 2) == std::string::npos && more()) {
    }
  }
  return data;
}

}  // namespace

std::vector<std::string> HeaderLines(const std::string& request, const std::string& name) {
  std::vector<std::string> values;
  size_t end = request.find("\r\n\r\n");
  size_t start = request.find("\r\n");
  while (start != std::string::npos && start < end) {
    start += 2;
    size_t eol = request.find("\r\n", start);
    std::string line = request.substr(start, eol - start);
    if (line.size() > name.size() && line[name.size()] == ':' &&
        strncasecmp(line.c_str(), name.c_str(), name.size()) == 0) {
      size_t value = line.find_first_not_of(' ', name.size() + 1);
      values.push_back(value == std::string::npos ? "" : line.substr(value));
    }
    start = eol;
  }
  return values;
}

RawListener::RawListener(std::vector<std::string> replies) : replies_(std::move(replies)) {
  fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  if (fd_ < 0 || bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || listen(fd_, 8) != 0 ||
      getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len) != 0)
    throw std::runtime_error("cannot listen on 127.0.0.1");
  port_ = ntohs(addr.sin_port);
  thread_ = std::thread(&RawListener::Serve, this);
}

RawListener::~RawListener() {
  shutdown(fd_, SHUT_RDWR);
  thread_.join();
  close(fd_);
}

std::string RawListener::url(const std::string& path) const {
  return "http://127.0.0.1:" + std::to_string(port_) + path;
}

std::vector<std::string> RawListener::requests() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return requests_;
}

void RawListener::Serve() {
  for (const auto& reply : replies_) {
    int conn = accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (conn < 0) return;
    std::string request = ReadRequest(conn);
    {
      std::lock_guard<std::mutex> lock(mutex_);
      requests_.push_back(request);
    }
    for (size_t sent = 0; sent < reply.size();) {
      ssize_t n = send(conn, reply.data() + sent, reply.size() - sent, MSG_NOSIGNAL);
      if (n <= 0) break;
      sent += static_cast<size_t>(n);
    }
    shutdown(conn, SHUT_WR);
    close(conn);
  }
}
