// Test fixture: the maker's server (build/bin/maker-server) on loopback, in a folder of its own.
// One server per test suite: make it in SetUpTestSuite, drop it in TearDownTestSuite.
#pragma once
#include <sys/types.h>

#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "run_tool.h"

namespace qx::test {

class MakerServer {
 public:
  // Starts the server on `listen` with a new data folder (files/ made, tls/ made by the server,
  // or `tls` when given), with a plain-HTTP listener on `http` when given, and waits up to 10 s
  // for its lines; throws std::runtime_error when they do not come.
  explicit MakerServer(const std::string& listen = "127.0.0.1:0", const std::string& tls = "",
                       const std::string& http = "");
  // stop(); the data folder is removed.
  ~MakerServer();
  MakerServer(const MakerServer&) = delete;
  MakerServer& operator=(const MakerServer&) = delete;

  const std::string& url() const { return url_; }            // https://HOST:PORT, no slash at the end
  const std::string& http_url() const { return http_url_; }  // http://HOST:PORT/ or empty
  std::string ca_file() const { return tls_ + "/ca.pem"; }
  const std::string& tls_dir() const { return tls_; }
  std::string files_dir() const { return dir_ + "/files"; }
  const std::string& data_dir() const { return dir_; }
  pid_t pid() const { return pid_; }
  // Sends `signal` and waits for the end, with SIGKILL after 5 s; answers the exit code, or -1
  // when it had to be killed (or was stopped before).
  int stop(int signal = 15);

  // The request log so far, one object per request.
  std::vector<nlohmann::json> log() const;
  // The last log entry that `match` accepts, waiting up to 10 s for the server to write it
  // (it writes after the client has its answer); null when none comes.
  nlohmann::json await_log(const std::function<bool(const nlohmann::json&)>& match) const;
  nlohmann::json await_log_target(const std::string& target) const;

  // Writes files_dir()/<name> with `bytes` and answers its path.
  std::string put_file(const std::string& name, const std::string& bytes) const;
  // Writes data_dir()/<name> (catalogue.json, drivers.json, ...), read by the server per request.
  void put_data(const std::string& name, const std::string& bytes) const;
  // keys.json: "app_key" and "sign_key".
  nlohmann::json keys() const;
  // curl -s with the server's CA, then `args`.
  ToolResult curl(const std::vector<std::string>& args) const;

 private:
  std::string dir_;
  std::string tls_;
  std::string url_;
  std::string http_url_;
  pid_t pid_ = -1;
};

// qxmachine install: the product's data folder on the machine at `machineRoot`, with config.ini
// ([App] sid) and, with a server, service.ini naming it, its keys and its CA. Throws
// std::runtime_error when qxmachine fails.
void InstallProduct(const std::string& machineRoot, const MakerServer* server, const std::string& sid = "001");

// A JSON-lines file (the server's stats.jsonl, crashes.jsonl, ...): one object per line; an
// unreadable line is a discarded value.
inline std::vector<nlohmann::json> JsonLines(const std::string& path) {
  std::vector<nlohmann::json> lines;
  std::ifstream in(path);
  for (std::string line; std::getline(in, line);) lines.push_back(nlohmann::json::parse(line, nullptr, false));
  return lines;
}

// accounts.json with one phone account whose password Python hashed (salted PBKDF2-SHA256), not
// the server's code.
std::string AccountsFile(const std::string& phone, const std::string& password, const std::string& uid);

// `size` bytes that differ from one call to the next (a fixed generator: tests repeat).
std::string RandomBytes(size_t size, unsigned seed);

// The fixture `Base` with one server for its whole suite, made before the first test and stopped
// after the last.
template <class Base>
class OnMakerServer : public Base {
 protected:
  static void SetUpTestSuite() { server_ = new MakerServer(); }
  static void TearDownTestSuite() {
    delete server_;
    server_ = nullptr;
  }
  static inline MakerServer* server_ = nullptr;
};

}  // namespace qx::test
