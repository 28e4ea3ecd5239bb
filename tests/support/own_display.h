// An X server of the test's own (Xvfb on a display number it picks itself), maybe with a desktop
// on it, for a program that is to lose its display as a logout takes it away; killed when it goes
// out of scope.
#pragma once
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include <X11/Xlib.h>

extern char** environ;

namespace qx::test {

class OwnDisplay {
 public:
  OwnDisplay() {
    int fds[2];
    if (pipe(fds) != 0) return;
    const std::string fd = std::to_string(fds[1]);
    const char* argv[] = {"Xvfb",         "-displayfd", fd.c_str(), "-screen", "0",
                          "1920x1080x24", "-nolisten",  "tcp",      nullptr};
    posix_spawn_file_actions_t files;
    posix_spawn_file_actions_init(&files);
    posix_spawn_file_actions_addclose(&files, fds[0]);
    posix_spawn_file_actions_addopen(&files, 2, "/dev/null", O_WRONLY, 0);
    if (posix_spawnp(&pid_, "Xvfb", &files, nullptr, const_cast<char**>(argv), environ) != 0) pid_ = 0;
    posix_spawn_file_actions_destroy(&files);
    close(fds[1]);
    // It writes its number once it takes clients.
    std::string number;
    pollfd p{fds[0], POLLIN, 0};
    char c = 0;
    while (pid_ && poll(&p, 1, 30000) == 1 && read(fds[0], &c, 1) == 1 && c != '\n') number += c;
    close(fds[0]);
    if (!number.empty()) name_ = ":" + number;
  }
  ~OwnDisplay() { End(); }
  OwnDisplay(const OwnDisplay&) = delete;
  OwnDisplay& operator=(const OwnDisplay&) = delete;

  // ":N", empty when the server did not start.
  const std::string& Name() const { return name_; }
  // The server goes at once, as at a logout. A graceful end (SIGTERM) closes its clients in turn,
  // as a display manager ends it: a window manager's and a compositor's first, which shows every
  // window of the program again (a flood of exposures) just before its own connection closes.
  void End(bool graceful = false) {
    if (pid_ <= 0) return;
    kill(pid_, graceful ? SIGTERM : SIGKILL);
    waitpid(pid_, nullptr, 0);
    pid_ = 0;
    for (pid_t& p : desktop_) {
      kill(p, SIGKILL);  // gone with their server already, as a rule
      waitpid(p, nullptr, 0);
    }
    desktop_.clear();
  }

  // A user's desktop on it: Debian's openbox managing the windows and picom compositing them; true
  // once both have taken the screen (10 s at most).
  bool StartDesktop() {
    Display* d = XOpenDisplay(name_.c_str());
    if (!d) return false;
    const Window root = DefaultRootWindow(d);
    const bool ok = Start({"openbox", "--sm-disable"},
                          [&] {
                            Atom type = 0;
                            int format = 0;
                            unsigned long count = 0, after = 0;
                            unsigned char* data = nullptr;
                            XGetWindowProperty(d, root, XInternAtom(d, "_NET_SUPPORTING_WM_CHECK", False), 0, 1, False,
                                               AnyPropertyType, &type, &format, &count, &after, &data);
                            if (data) XFree(data);
                            return count == 1;
                          }) &&
                    Start({"picom", "--backend", "xrender", "--config", "/dev/null"},
                          [&] { return XGetSelectionOwner(d, XInternAtom(d, "_NET_WM_CM_S0", False)) != 0; });
    XCloseDisplay(d);
    return ok;
  }

 private:
  // A client of the server, with it as its display; true once `ready` holds.
  template <typename Ready>
  bool Start(std::vector<std::string> args, Ready ready) {
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<std::string> env = {"DISPLAY=" + name_};
    for (char** e = environ; *e; ++e)
      if (strncmp(*e, "DISPLAY=", 8) != 0) env.push_back(*e);
    std::vector<char*> envp;
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    posix_spawn_file_actions_t files;
    posix_spawn_file_actions_init(&files);
    posix_spawn_file_actions_addopen(&files, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&files, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    const bool spawned = posix_spawnp(&pid, argv[0], &files, nullptr, argv.data(), envp.data()) == 0;
    posix_spawn_file_actions_destroy(&files);
    if (!spawned) return false;
    desktop_.push_back(pid);
    for (int i = 0; i < 500; ++i, usleep(20000))
      if (ready()) return true;
    return false;
  }

  pid_t pid_ = 0;
  std::string name_;
  std::vector<pid_t> desktop_;  // openbox and picom
};

}  // namespace qx::test
