// Debian's picom compositing the test's display while it lives, as on a user's desktop: it blends
// translucent windows with what lies below them. The xrender backend, as Xvfb has no GL, and no
// configuration of the user's (no shadows, no fading).
#pragma once
#include <unistd.h>

#include <string>

#include <X11/Xlib.h>

#include "quiet_process.h"

namespace qx::test {

class Picom {
 public:
  Picom() : d_(XOpenDisplay(nullptr)), process_({"picom", "--backend", "xrender", "--config", "/dev/null"}) {
    for (int i = 0; d_ && process_.Pid() && i < 500 && !Running(); ++i) usleep(20000);
  }
  ~Picom() {
    if (d_) XCloseDisplay(d_);
  }
  Picom(const Picom&) = delete;
  Picom& operator=(const Picom&) = delete;

  // It owns the screen's compositing selection (_NET_WM_CM_S<screen>).
  bool Running() const {
    if (!d_ || !process_.Pid()) return false;
    const std::string name = "_NET_WM_CM_S" + std::to_string(DefaultScreen(d_));
    return XGetSelectionOwner(d_, XInternAtom(d_, name.c_str(), False)) != 0;
  }

 private:
  Display* d_;
  QuietProcess process_;
};

}  // namespace qx::test
