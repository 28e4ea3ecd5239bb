// Debian's openbox managing the test's display while it lives: the window manager of a user's
// desktop. Started on the display the environment names; gone, with our windows given back to
// the root, when it goes out of scope.
#pragma once
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>

extern char** environ;

namespace qx::test {

class Openbox {
 public:
  Openbox() : d_(XOpenDisplay(nullptr)) {
    const char* argv[] = {"openbox", "--sm-disable", nullptr};
    posix_spawn_file_actions_t files;
    posix_spawn_file_actions_init(&files);
    posix_spawn_file_actions_addopen(&files, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&files, 2, "/dev/null", O_WRONLY, 0);
    if (!d_ || posix_spawnp(&pid_, "openbox", &files, nullptr, const_cast<char**>(argv), environ) != 0) pid_ = 0;
    posix_spawn_file_actions_destroy(&files);
    for (int i = 0; pid_ && i < 500 && !Running(); ++i) usleep(20000);
    if (Running()) AwaitManaging();
  }
  ~Openbox() {
    if (pid_) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
    }
    if (d_) XCloseDisplay(d_);
  }
  Openbox(const Openbox&) = delete;
  Openbox& operator=(const Openbox&) = delete;

  // It names itself on the root (_NET_SUPPORTING_WM_CHECK).
  bool Running() const { return pid_ && Property(DefaultRootWindow(d_), "_NET_SUPPORTING_WM_CHECK"); }

 private:
  bool Property(::Window on, const char* name) const {
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    const bool found = XGetWindowProperty(d_, on, XInternAtom(d_, name, False), 0, 1, False, AnyPropertyType, &type,
                                          &format, &count, &after, &data) == Success &&
                       count >= 1;
    if (data) XFree(data);
    return found;
  }
  // It names itself before it has started: a window mapped meanwhile may be dropped. A probe of
  // its own is mapped until it manages it (WM_STATE), for up to 10 s.
  void AwaitManaging() {
    const ::Window probe = XCreateSimpleWindow(d_, DefaultRootWindow(d_), 0, 0, 10, 10, 0, 0, 0);
    for (int i = 0; i < 500 && !Property(probe, "WM_STATE"); ++i) {
      if (i % 50 == 0) {
        XUnmapWindow(d_, probe);
        XMapWindow(d_, probe);
      }
      XSync(d_, False);
      usleep(20000);
    }
    XDestroyWindow(d_, probe);
    XSync(d_, False);
  }

  Display* d_;
  pid_t pid_ = 0;
};

}  // namespace qx::test
