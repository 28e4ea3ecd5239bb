// A helper program of a desktop test (a window manager, a compositor, another program's window),
// started with its output dropped and ended with the test's use of it.
#pragma once
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <vector>

extern char** environ;

namespace qx::test {

class QuietProcess {
 public:
  // argv[0] is looked up on PATH.
  explicit QuietProcess(std::vector<const char*> argv) {
    argv.push_back(nullptr);
    posix_spawn_file_actions_t files;
    posix_spawn_file_actions_init(&files);
    posix_spawn_file_actions_addopen(&files, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&files, 2, "/dev/null", O_WRONLY, 0);
    if (posix_spawnp(&pid_, argv[0], &files, nullptr, const_cast<char**>(argv.data()), environ) != 0) pid_ = 0;
    posix_spawn_file_actions_destroy(&files);
  }
  ~QuietProcess() {
    if (!pid_) return;
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
  }
  QuietProcess(const QuietProcess&) = delete;
  QuietProcess& operator=(const QuietProcess&) = delete;

  // 0 when it did not start.
  pid_t Pid() const { return pid_; }

 private:
  pid_t pid_ = 0;
};

}  // namespace qx::test
