#include "maker_server.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "run_tool.h"
#include "test_paths.h"

extern char** environ;

namespace qx::test {
namespace {

using Clock = std::chrono::steady_clock;

// Reads the server's first `count` lines from `fd`, waiting until `deadline`.
std::vector<std::string> FirstLines(int fd, size_t count, Clock::time_point deadline) {
  std::string line;
  while (static_cast<size_t>(std::count(line.begin(), line.end(), '\n')) < count) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    pollfd p{fd, POLLIN, 0};
    if (left.count() <= 0 || poll(&p, 1, static_cast<int>(left.count())) <= 0) break;
    char buf[256];
    ssize_t n = read(fd, buf, sizeof buf);
    if (n <= 0) break;
    line.append(buf, static_cast<size_t>(n));
  }
  std::vector<std::string> lines;
  std::istringstream in(line);
  for (std::string one; lines.size() < count && std::getline(in, one);) lines.push_back(one);
  lines.resize(count);
  return lines;
}

// The exit code of `pid`, or -1 when it did not end normally before `deadline`.
int ExitCode(pid_t pid, Clock::time_point deadline) {
  while (Clock::now() < deadline) {
    int status = 0;
    if (waitpid(pid, &status, WNOHANG) == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return -2;
}

}  // namespace

MakerServer::MakerServer(const std::string& listen, const std::string& tls, const std::string& http) {
  std::string base = std::filesystem::temp_directory_path().string() + "/qxmaker-XXXXXX";
  if (!mkdtemp(base.data())) throw std::runtime_error("mkdtemp failed");
  dir_ = base;
  tls_ = tls.empty() ? dir_ + "/tls" : tls;
  std::filesystem::create_directories(files_dir());

  int out[2];
  if (pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  std::string program = qx::test::BinDir() + "/maker-server";
  std::vector<std::string> args = {program, "--data", dir_, "--listen", listen, "--tls", tls_};
  if (!http.empty()) args.insert(args.end(), {"--http", http});
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  int rc = posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  close(out[1]);
  if (rc != 0) {
    close(out[0]);
    throw std::runtime_error("cannot start " + program);
  }
  std::vector<std::string> lines = FirstLines(out[0], http.empty() ? 1 : 2, Clock::now() + std::chrono::seconds(10));
  close(out[0]);
  const std::string& line = lines[0];
  const std::string prefix = "listening ", plain = "http ";
  if (line.rfind(prefix, 0) != 0 || (!http.empty() && lines[1].rfind(plain, 0) != 0)) {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
    pid_ = -1;
    throw std::runtime_error("maker-server did not start: \"" + line + "\"");
  }
  url_ = line.substr(prefix.size());
  if (!http.empty()) http_url_ = lines[1].substr(plain.size());
}

MakerServer::~MakerServer() {
  stop();
  std::error_code ec;
  std::filesystem::remove_all(dir_, ec);
}

int MakerServer::stop(int signal) {
  if (pid_ <= 0) return -1;
  kill(pid_, signal);
  int code = ExitCode(pid_, Clock::now() + std::chrono::seconds(5));
  if (code == -2) {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
    code = -1;
  }
  pid_ = -1;
  return code;
}

std::vector<nlohmann::json> MakerServer::log() const {
  std::vector<nlohmann::json> entries;
  std::ifstream in(dir_ + "/requests.log");
  std::string line;
  while (std::getline(in, line))
    if (!line.empty()) entries.push_back(nlohmann::json::parse(line, nullptr, false));
  return entries;
}

nlohmann::json MakerServer::await_log(const std::function<bool(const nlohmann::json&)>& match) const {
  auto deadline = Clock::now() + std::chrono::seconds(10);
  do {
    auto entries = log();
    for (auto it = entries.rbegin(); it != entries.rend(); ++it)
      if (match(*it)) return *it;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  } while (Clock::now() < deadline);
  return nullptr;
}

nlohmann::json MakerServer::await_log_target(const std::string& target) const {
  return await_log([&](const nlohmann::json& e) { return e.value("target", "") == target; });
}

std::string MakerServer::put_file(const std::string& name, const std::string& bytes) const {
  std::string path = files_dir() + "/" + name;
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return path;
}

void MakerServer::put_data(const std::string& name, const std::string& bytes) const {
  std::ofstream(dir_ + "/" + name, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

nlohmann::json MakerServer::keys() const {
  std::ifstream in(dir_ + "/keys.json");
  return nlohmann::json::parse(in, nullptr, false);
}

ToolResult MakerServer::curl(const std::vector<std::string>& args) const {
  std::vector<std::string> all = {"-s", "--cacert", ca_file()};
  all.insert(all.end(), args.begin(), args.end());
  return RunProgram("/usr/bin/curl", all);
}

std::string AccountsFile(const std::string& phone, const std::string& password, const std::string& uid) {
  auto r = RunProgram("/usr/bin/python3",
                      {"-c",
                       "import hashlib,json,sys; s=bytes.fromhex('00112233445566778899aabbccddeeff'); "
                       "k=hashlib.pbkdf2_hmac('sha256', sys.stdin.buffer.read(), s, 1000); "
                       "print(json.dumps({sys.argv[1]: {'u_id': sys.argv[2], 'nickname': 'n', 'salt': s.hex(), "
                       "'iterations': 1000, 'hash': k.hex()}}))",
                       phone, uid},
                      {}, password);
  if (r.exitCode != 0) throw std::runtime_error("python3: " + r.err);
  return r.out;
}

void InstallProduct(const std::string& machineRoot, const MakerServer* server, const std::string& sid) {
  std::vector<std::string> args = {"install", machineRoot, "--sid", sid};
  if (server) args.insert(args.end(), {"--server", server->url(), "--server-data", server->data_dir()});
  ToolResult r = RunTool("qxmachine", args);
  if (r.exitCode != 0) throw std::runtime_error("qxmachine install failed: " + r.err);
}

std::string RandomBytes(size_t size, unsigned seed) {
  std::mt19937 gen(seed);
  std::string bytes(size, '\0');
  for (auto& b : bytes) b = static_cast<char>(gen());
  return bytes;
}

}  // namespace qx::test
