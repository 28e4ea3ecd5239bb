// A plain HTTP listener on 127.0.0.1 that records each request's bytes and answers with
// scripted bytes: what the client puts on the wire, and how it reads what the wire brings.
#pragma once
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class RawListener {
 public:
  // One connection per reply, in order; each reply is sent as it stands, then the
  // connection is closed.
  explicit RawListener(std::vector<std::string> replies);
  ~RawListener();

  std::string url(const std::string& path = "/") const;
  // The requests received so far (head and body, as sent).
  std::vector<std::string> requests() const;

 private:
  void Serve();

  int fd_ = -1;
  int port_ = 0;
  std::vector<std::string> replies_;
  mutable std::mutex mutex_;
  std::vector<std::string> requests_;
  std::thread thread_;
};

// The value of each line of `request` named `name` (any case), in order.
std::vector<std::string> HeaderLines(const std::string& request, const std::string& name);
