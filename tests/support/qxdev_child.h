// A `qxdev` child process (or another program of build/bin) whose output is read line by line;
// killed when it goes out of scope.
#pragma once
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "test_paths.h"

extern char** environ;

namespace qx::test {

class QxdevChild {
 public:
  explicit QxdevChild(std::vector<std::string> args) : QxdevChild("qxdev", std::move(args)) {}
  // `env`: entries added to this process's environment (the first of a name wins).
  QxdevChild(const std::string& program, std::vector<std::string> args, std::vector<std::string> env = {}) {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) return;
    std::vector<std::string> argv{qx::test::BinDir() + "/" + program};
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<char*> raw;
    for (auto& a : argv) raw.push_back(a.data());
    raw.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
    for (char** e = environ; *e; ++e) env.push_back(*e);
    std::vector<char*> envp;
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    posix_spawn(&pid_, raw[0], &actions, nullptr, raw.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    close(fds[1]);
    out_ = fdopen(fds[0], "r");
  }
  ~QxdevChild() {
    Kill();
    if (out_) fclose(out_);
  }
  QxdevChild(const QxdevChild&) = delete;
  QxdevChild& operator=(const QxdevChild&) = delete;

  // The next line it prints ("" once it ended).
  std::string Line() {
    char buffer[512];
    if (!out_ || !std::fgets(buffer, sizeof buffer, out_)) return "";
    std::string line = buffer;
    if (!line.empty() && line.back() == '\n') line.pop_back();
    return line;
  }
  // Lines up to the first that starts with `prefix` (that one included; all, if it never comes).
  std::vector<std::string> LinesUntil(const std::string& prefix) {
    std::vector<std::string> lines;
    for (std::string line = Line(); !line.empty(); line = Line()) {
      lines.push_back(line);
      if (line.rfind(prefix, 0) == 0) break;
    }
    return lines;
  }
  void Kill() {
    if (pid_ <= 0) return;
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
    pid_ = 0;
  }
  // Its exit code (-1 when a signal ended it).
  int Wait() {
    int status = 0;
    waitpid(pid_, &status, 0);
    pid_ = 0;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  // Its exit code once it ended within `ms` of real time; -2 (and killed) when it did not.
  int WaitAtMost(int ms) {
    for (int waited = 0; pid_ > 0; waited += 20) {
      int status = 0;
      if (waitpid(pid_, &status, WNOHANG) == pid_) {
        pid_ = 0;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
      }
      if (waited >= ms) break;
      usleep(20000);
    }
    Kill();
    return -2;
  }
  pid_t Pid() const { return pid_; }

 private:
  pid_t pid_ = 0;
  FILE* out_ = nullptr;
};

}  // namespace qx::test
