// Debian's openbox managing the test's display while it lives: the window manager of a user's
// desktop. Started on the display the environment names; gone, with our windows given back to
// the root, when it goes out of scope.
#pragma once
#include <unistd.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include "quiet_process.h"

namespace qx::test {

class Openbox {
 public:
  Openbox() : d_(XOpenDisplay(nullptr)), process_({"openbox", "--sm-disable"}) {
    for (int i = 0; d_ && process_.Pid() && i < 500 && !Running(); ++i) usleep(20000);
    if (Running()) AwaitManaging();
  }
  ~Openbox() {
    if (d_) XCloseDisplay(d_);
  }
  Openbox(const Openbox&) = delete;
  Openbox& operator=(const Openbox&) = delete;

  // It names itself on the root (_NET_SUPPORTING_WM_CHECK).
  bool Running() const { return d_ && process_.Pid() && Property(DefaultRootWindow(d_), "_NET_SUPPORTING_WM_CHECK"); }

  // Returns once openbox has handled everything the server had for it before the call (the
  // input given so far included): it answers a request for a window's frame extents in turn.
  // False after 10 s.
  bool CaughtUp() const {
    const ::Window probe = XCreateSimpleWindow(d_, DefaultRootWindow(d_), 0, 0, 10, 10, 0, 0, 0);
    XEvent e{};
    e.xclient.type = ClientMessage;
    e.xclient.window = probe;
    e.xclient.message_type = XInternAtom(d_, "_NET_REQUEST_FRAME_EXTENTS", False);
    e.xclient.format = 32;
    XSendEvent(d_, DefaultRootWindow(d_), False, SubstructureNotifyMask | SubstructureRedirectMask, &e);
    XSync(d_, False);
    bool answered = false;
    for (int i = 0; i < 500 && !answered; ++i) {
      answered = Property(probe, "_NET_FRAME_EXTENTS");
      if (!answered) usleep(20000);
    }
    XDestroyWindow(d_, probe);
    XSync(d_, False);
    return answered;
  }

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
  QuietProcess process_;
};

}  // namespace qx::test
