// Hosts on a real X display, checked from outside by the X tools (xprop, xwininfo, import).
#include <gtest/gtest.h>
#include <windows.h>
#include <imm.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <thread>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>

#include "../../../support/run_tool.h"
#include "../toolkit/host_support.h"
#include "qx/debugout.h"
#include "qx/draw.h"
#include "qx/soui.h"
#include "server_monitors.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xfixes.h>
#include <X11/keysym.h>

#include "../../../support/openbox.h"
#include "../../../support/picom.h"

namespace toolkittest {
namespace {

std::string Hex(unsigned long xid) {
  char text[24];
  snprintf(text, sizeof(text), "0x%lx", xid);
  return text;
}

std::string Tool(const std::string& path, const std::vector<std::string>& args) {
  auto r = qx::test::RunProgram(path, args);
  EXPECT_EQ(r.exitCode, 0) << path << " " << r.err;
  return r.out;
}

// xwininfo's "WxH+X+Y" and map state of a window.
std::string Geometry(unsigned long xid) {
  const std::string info = Tool("/usr/bin/xwininfo", {"-id", Hex(xid)});
  auto field = [&](const std::string& name) {
    size_t at = info.find(name);
    if (at == std::string::npos) return std::string("?");
    at += name.size();
    return info.substr(at, info.find('\n', at) - at);
  };
  return field("Width: ") + "x" + field("Height: ") + "+" + field("Absolute upper-left X:  ") + "+" +
         field("Absolute upper-left Y:  ") + " " + field("Map State: ");
}

// Differing pixels between two images, as ImageMagick counts them.
std::string DifferingPixels(const std::string& a, const std::string& b) {
  auto r = qx::test::RunProgram("/usr/bin/compare", {"-metric", "AE", a, b, "null:"});
  return r.err;
}

class DisplayTest : public HostTest {
 protected:
  void SetUp() override {
    if (std::string(qx::soui::BackendName()) != "x11") GTEST_SKIP() << "needs a display (QX_BACKEND=x11)";
    HostTest::SetUp();
  }
  unsigned long Shown(SHostWnd& host) {
    EXPECT_TRUE(qx::soui::AwaitShown(host.m_hWnd));
    return qx::soui::XWindowOf(host.m_hWnd);
  }
  // Runs an X tool while the host keeps reading, as for a user. Everything the server took
  // before it ended has been read on return.
  static void WhileReading(const std::vector<std::string>& args) {
    std::atomic<bool> done{false};
    const DWORD self = GetCurrentThreadId();
    std::thread tool([&] {
      Tool("/usr/bin/xdotool", args);
      done = true;
      PostThreadMessageW(self, WM_NULL, 0, 0);  // wakes the wait below
    });
    while (!done) {
      WaitMessage();
      drv::PumpUntilIdle();
    }
    tool.join();
    POINT at{};
    GetCursorPos(&at);
    ASSERT_TRUE(qx::soui::XMove(at));
    drv::PumpUntilIdle();
  }
};

// A second client of the display: the other programs, or a window manager, as the tests play them.
class OtherClient {
 public:
  OtherClient() : d_(XOpenDisplay(nullptr)) {}
  ~OtherClient() {
    if (d_) XCloseDisplay(d_);
  }
  Display* operator*() const { return d_; }
  Atom Name(const char* name) const { return XInternAtom(d_, name, False); }
  ::Window Root() const { return DefaultRootWindow(d_); }
  // The screen's pixel as this client reads it, 0x00RRGGBB.
  uint32_t RootPixel(int x, int y) const {
    XImage* image = XGetImage(d_, Root(), x, y, 1, 1, AllPlanes, ZPixmap);
    const uint32_t p = image ? static_cast<uint32_t>(XGetPixel(image, 0, 0) & 0xFFFFFF) : 0xDEAD;
    if (image) XDestroyImage(image);
    return p;
  }
  // The window that has the keyboard.
  ::Window Focused() const {
    ::Window w = 0;
    int revert = 0;
    XGetInputFocus(d_, &w, &revert);
    return w;
  }

 private:
  Display* d_;
};

// Gives a character the keyboard lacks a keycode of its own while it lives. xdotool would map one
// only while it types the character, and a host slowed by the load can read the key after that
// mapping is gone.
class SpareKey {
 public:
  SpareKey(Display* d, KeySym sym) : d_(d) {
    int min = 0, max = 0, per = 0;
    XDisplayKeycodes(d_, &min, &max);
    KeySym* syms = XGetKeyboardMapping(d_, static_cast<KeyCode>(min), max - min + 1, &per);
    for (int code = max; code >= min && !code_; --code) {
      const KeySym* row = syms + (code - min) * per;
      if (std::all_of(row, row + per, [](KeySym s) { return s == NoSymbol; })) code_ = code;
    }
    XFree(syms);
    if (code_) Map(sym);
  }
  ~SpareKey() {
    if (code_) Map(NoSymbol);
  }
  bool ok() const { return code_ != 0; }

 private:
  void Map(KeySym sym) {
    XChangeKeyboardMapping(d_, code_, 1, &sym, 1);
    XSync(d_, False);
  }
  Display* d_;
  int code_ = 0;
};

TEST_F(DisplayTest, HostsBecomeXWindowsWithTheirProperties) {
  SHostWnd host;
  ShowXml(host, "<SOUI title='栖云重装助手' width='300' height='200'><root/></SOUI>");
  const unsigned long xid = Shown(host);
  ASSERT_NE(xid, 0u);
  const std::string props = Tool("/usr/bin/xprop", {"-id", Hex(xid)});
  wchar_t cls[64] = {};
  GetClassNameW(host.m_hWnd, cls, 64);
  const std::string want[] = {
      "_NET_WM_NAME(UTF8_STRING) = \"栖云重装助手\"",
      "WM_CLASS(STRING) = \"qxrenewsystem\", \"" + XmlU(cls) + "\"",
      "_NET_WM_PID(CARDINAL) = " + std::to_string(getpid()),
      "_QX_HWND(CARDINAL) = " + std::to_string(reinterpret_cast<uintptr_t>(host.m_hWnd) & 0xFFFFFFFFu),
      "_NET_WM_WINDOW_TYPE(ATOM) = _NET_WM_WINDOW_TYPE_NORMAL",
      "WM_PROTOCOLS(ATOM): protocols  WM_DELETE_WINDOW, _NET_WM_PING",
      "_MOTIF_WM_HINTS(_MOTIF_WM_HINTS) = 0x3, 0x2c, 0x0, 0x0, 0x0",
  };
  for (const std::string& w : want) EXPECT_NE(props.find(w), std::string::npos) << w << "\n" << props;
  EXPECT_EQ(Geometry(xid), "300x200+100+100 IsViewable");

  SHostWnd owned;
  pugi::xml_document doc;
  ASSERT_TRUE(doc.load_string("<SOUI width='100' height='80'><root/></SOUI>"));
  ASSERT_TRUE(owned.InitFromXml(doc.child("SOUI")));
  ASSERT_NE(owned.Create(host.m_hWnd, 150, 150, 0, 0), nullptr);
  ShowWindow(owned.m_hWnd, SW_SHOW);
  const std::string ownedProps = Tool("/usr/bin/xprop", {"-id", Hex(Shown(owned))});
  EXPECT_NE(ownedProps.find("WM_TRANSIENT_FOR(WINDOW): window id # " + Hex(xid)), std::string::npos) << ownedProps;
  EXPECT_NE(ownedProps.find("_NET_WM_WINDOW_TYPE_DIALOG"), std::string::npos) << ownedProps;
}

// The X window shows the back buffer pixel for pixel: text, images, a nine-patch, rounded corners;
// again after a state change and after a resize.
TEST_F(DisplayTest, TheXWindowShowsTheBackBufferExactly) {
  SHostWnd host;
  ShowXml(host,
          "<SOUI width='320' height='220'><root colorBkgnd='#F0F4F8'>"
          "<text pos='10,10' size='200,24' text='栖云 Reinstall 0123'/>"
          "<check name='c' pos='10,40' size='120,24' text='I agree'/>"
          "<button pos='10,80' size='120,36' text='OK' colorBkgnd='#3366CC' colorText='#FFFFFF'/>"
          "<img pos='150,40' size='64,64' skin='ICON_LOGO'/>"
          "<window pos='150,120' size='150,80' colorBkgnd='#CC3333' borderRadius='12'/>"
          "</root></SOUI>");
  const unsigned long xid = Shown(host);
  ASSERT_NE(xid, 0u);
  const std::string back = ::testing::TempDir() + "x11_back.png", screen = ::testing::TempDir() + "x11_screen.png";
  struct Case {
    const char* what;
    std::function<void()> change;
  } cases[] = {
      {"first frame", [] {}},
      {"a state change", [] { ASSERT_TRUE(drv::Click(L"c")); }},
      {"a resize", [&] { SetWindowPos(host.m_hWnd, nullptr, 0, 0, 360, 240, SWP_NOMOVE | SWP_NOZORDER); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    c.change();
    drv::PumpUntilIdle();
    ASSERT_TRUE(drv::Shot(host.m_hWnd, back));
    ASSERT_TRUE(qx::soui::XShot(host.m_hWnd, screen));
    EXPECT_EQ(DifferingPixels(back, screen), "0");
    Tool("/usr/bin/import", {"-window", Hex(xid), screen});
    EXPECT_EQ(DifferingPixels(back, screen), "0");
  }
}

TEST_F(DisplayTest, GeometryAndShowStatesFollowTheLayer) {
  SHostWnd host;
  Show(host, "");
  const unsigned long xid = Shown(host);
  ASSERT_NE(xid, 0u);
  struct Case {
    const char* what;
    std::function<void()> change;
    const char* want;
    BOOL iconic;
  } cases[] = {
      {"SetWindowPos", [&] { SetWindowPos(host.m_hWnd, nullptr, 40, 60, 500, 320, SWP_NOZORDER); },
       "500x320+40+60 IsViewable", FALSE},
      {"MoveWindow", [&] { MoveWindow(host.m_hWnd, 200, 100, 300, 200, TRUE); }, "300x200+200+100 IsViewable", FALSE},
      {"SW_MINIMIZE", [&] { ShowWindow(host.m_hWnd, SW_MINIMIZE); }, "300x200+200+100 IsUnMapped", TRUE},
      {"SW_RESTORE", [&] { ShowWindow(host.m_hWnd, SW_RESTORE); }, "300x200+200+100 IsViewable", FALSE},
      {"SW_HIDE", [&] { ShowWindow(host.m_hWnd, SW_HIDE); }, "300x200+200+100 IsUnMapped", FALSE},
      {"SW_SHOW", [&] { ShowWindow(host.m_hWnd, SW_SHOW); }, "300x200+200+100 IsViewable", FALSE},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    c.change();
    drv::PumpUntilIdle();
    EXPECT_EQ(Geometry(xid), c.want);
    EXPECT_EQ(IsIconic(host.m_hWnd), c.iconic);
  }
}

// Records the input messages it gets.
class Recorder : public SHostWnd {
 public:
  std::vector<std::pair<UINT, WPARAM>> got;
  BEGIN_MSG_MAP_EX(Recorder)
  if (uMsg == WM_CHAR || uMsg == WM_IME_STARTCOMPOSITION || uMsg == WM_IME_ENDCOMPOSITION || uMsg == WM_LBUTTONDBLCLK ||
      uMsg == WM_MOUSEWHEEL || uMsg == WM_MBUTTONDOWN || uMsg == WM_MBUTTONUP)
    got.emplace_back(uMsg, uMsg == WM_MOUSEWHEEL ? static_cast<WPARAM>(static_cast<short>(HIWORD(wParam))) : wParam);
  CHAIN_MSG_MAP(SHostWnd)
  END_MSG_MAP()
};

// Input a user gives through the server (xdotool over XTest) reaches the layer as the driver's
// does; the same keys sent by another client with XSendEvent do not.
TEST_F(DisplayTest, ServerInputReachesTheLayerAndSentInputDoesNot) {
  Recorder host;
  Show(host, "<button name='b' pos='10,10' size='80,30'/>", 200, 200);
  const std::string xid = std::to_string(Shown(host));
  SetForegroundWindow(host.m_hWnd);
  const POINT inside{200 + 300, 200 + 200};
  // Everything the server took before this has been read once it returns.
  auto settle = [&] {
    ASSERT_TRUE(qx::soui::XMove(inside));
    drv::PumpUntilIdle();
  };
  using Got = std::vector<std::pair<UINT, WPARAM>>;
  struct Case {
    const char* what;
    std::vector<std::string> args;
    Ev events;
    Got messages;
  } cases[] = {
      {"a click", {"mousemove", "--sync", "250", "225", "click", "1"}, {{L"b", 8107}, {L"b", 10000}}, {}},
      {"a double click",
       {"mousemove", "--sync", "400", "350", "click", "--repeat", "2", "--delay", "50", "1"},
       {{L"", 8107}, {L"", 10000}, {L"", 8107}, {L"", 10000}},
       {{WM_LBUTTONDBLCLK, MK_LBUTTON}}},
      {"the wheel",
       {"click", "4", "click", "5"},
       {},
       {{WM_MOUSEWHEEL, 120}, {WM_MOUSEWHEEL, static_cast<WPARAM>(-120)}}},
      {"the middle button", {"click", "2"}, {}, {{WM_MBUTTONDOWN, MK_MBUTTON}, {WM_MBUTTONUP, 0}}},
      {"typed text",
       {"type", "ok你"},
       {},
       {{WM_CHAR, L'o'}, {WM_CHAR, L'k'}, {WM_IME_STARTCOMPOSITION, 0}, {WM_CHAR, L'你'}, {WM_IME_ENDCOMPOSITION, 0}}},
      {"keys another client sends", {"key", "--window", xid, "a", "b"}, {}, {}},
      {"text another client sends", {"type", "--window", xid, "xy"}, {}, {}},
  };
  OtherClient other;
  const SpareKey ni(*other, 0x1000000 + L'你');
  ASSERT_TRUE(ni.ok());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // xdotool sends to a window that has not the keyboard; the one that has it, it types to.
    if (c.args[1] == "--window") {
      XSetInputFocus(*other, PointerRoot, RevertToPointerRoot, CurrentTime);
      XSync(*other, False);
    }
    host.got.clear();
    Fired();
    WhileReading(c.args);
    settle();
    EXPECT_EQ(Fired(), c.events);
    EXPECT_EQ(host.got, c.messages);
  }
}

// The keyboard given to a host's X window from outside activates it in the layer.
TEST_F(DisplayTest, FocusFromOutsideActivatesTheHost) {
  SHostWnd first, second;
  Show(first, "", 50, 50);
  Show(second, "", 500, 50);
  const unsigned long xid = Shown(first);
  Shown(second);
  ASSERT_EQ(GetForegroundWindow(), second.m_hWnd);
  Tool("/usr/bin/xdotool", {"windowfocus", "--sync", std::to_string(xid)});
  EXPECT_TRUE(drv::WaitFor([&] { return GetForegroundWindow() == first.m_hWnd; }, 5000));
  EXPECT_EQ(GetActiveWindow(), first.m_hWnd);
  EXPECT_EQ(GetFocus(), first.m_hWnd);
}

// A drag on a caption moves its host: on a bare display the host follows the pointer itself,
// however fast the input comes; under a window manager the manager moves it
// (_NET_WM_MOVERESIZE), the press handed over, and a click afterwards is an ordinary click.
TEST_F(DisplayTest, ADragOnTheCaptionMovesTheHostWithOrWithoutAWindowManager) {
  auto moved = [&](SHostWnd& host, const RECT& before, unsigned long xid) {
    const RECT want{before.left + 120, before.top + 80, before.right + 120, before.bottom + 80};
    RECT now{};
    EXPECT_TRUE(drv::WaitFor(
        [&] {
          GetWindowRect(host.m_hWnd, &now);
          return now.left == want.left && now.top == want.top;
        },
        5000))
        << now.left << "," << now.top;
    EXPECT_EQ(Geometry(xid), "400x300+" + std::to_string(want.left) + "+" + std::to_string(want.top) + " IsViewable");
  };
  auto show = [&](SHostWnd& host, RECT* before) {
    Show(host, "<caption name='cap' pos='0,0,-0,40'/><button name='b' pos='10,100' size='80,30'/>", 300, 200);
    const unsigned long xid = Shown(host);
    SetForegroundWindow(host.m_hWnd);
    drv::PumpUntilIdle();
    GetWindowRect(host.m_hWnd, before);
    return xid;
  };
  {
    SCOPED_TRACE("no window manager");
    SHostWnd host;
    RECT before{};
    const unsigned long xid = show(host, &before);
    const POINT from{before.left + 150, before.top + 20}, to{from.x + 120, from.y + 80};
    // All at once: the release is read before the press's message runs.
    WhileReading({"mousemove", "--sync", std::to_string(from.x), std::to_string(from.y), "mousedown", "1", "mousemove",
                  "--sync", std::to_string(to.x), std::to_string(to.y), "mouseup", "1"});
    moved(host, before, xid);
  }
  qx::test::Openbox wm;
  ASSERT_TRUE(wm.Running()) << "openbox did not start (scripts/packages.txt)";
  SCOPED_TRACE("openbox");
  SHostWnd host;
  RECT before{};
  const unsigned long xid = show(host, &before);
  const POINT from{before.left + 150, before.top + 20};
  // The manager's grab is watched, not probed with a grab of our own: the manager tries once, and
  // a probe holding the pointer at that moment would make it give up.
  OtherClient other;
  XSelectInput(*other, xid, LeaveWindowMask);
  XSync(*other, False);
  ASSERT_TRUE(qx::soui::XMove(from));
  ASSERT_TRUE(qx::soui::XButton(1, true));
  // The pointer leaves the host for the manager's grab (the press's own grabs leave it where it is).
  EXPECT_TRUE(drv::WaitFor(
      [&] {
        XEvent e;
        while (XCheckTypedWindowEvent(*other, xid, LeaveNotify, &e))
          if (e.xcrossing.mode == NotifyGrab) return true;
        return false;
      },
      30000));
  // The manager holds it: another client cannot take it.
  const int grabbed = XGrabPointer(*other, other.Root(), False, ButtonReleaseMask, GrabModeAsync, GrabModeAsync, None,
                                   None, CurrentTime);
  if (grabbed == GrabSuccess) XUngrabPointer(*other, CurrentTime);
  XSync(*other, False);
  EXPECT_EQ(grabbed, AlreadyGrabbed);
  for (int step = 1; step <= 4; ++step) ASSERT_TRUE(qx::soui::XMove(POINT{from.x + 30 * step, from.y + 20 * step}));
  ASSERT_TRUE(qx::soui::XButton(1, false));
  moved(host, before, xid);
  Fired();
  RECT now{};
  GetWindowRect(host.m_hWnd, &now);
  ASSERT_TRUE(qx::soui::XClick(POINT{now.left + 50, now.top + 115}));
  Ev got;
  drv::WaitFor(
      [&] {
        for (const auto& e : Fired()) got.push_back(e);
        return got.size() >= 2;
      },
      5000);
  EXPECT_EQ(got, (Ev{{L"b", 8107}, {L"b", 10000}}));
}

// Another client closes through WM_DELETE_WINDOW: a plain host closes, a dialog does not; any
// other client message is dropped. A ping answered to the root marks that the host has read
// everything sent before it.
TEST_F(DisplayTest, OtherClientsReachHostsOnlyThroughTheWindowProtocols) {
  Display* other = XOpenDisplay(nullptr);
  ASSERT_NE(other, nullptr);
  const ::Window root = DefaultRootWindow(other);
  XSelectInput(other, root, SubstructureNotifyMask);
  auto send = [&](unsigned long xid, const char* type, const char* protocol) {
    XEvent e{};
    e.xclient.type = ClientMessage;
    e.xclient.window = xid;
    e.xclient.message_type = XInternAtom(other, type, False);
    e.xclient.format = 32;
    e.xclient.data.l[0] = static_cast<long>(XInternAtom(other, protocol, False));
    XSendEvent(other, xid, False, NoEventMask, &e);
    XSync(other, False);
  };
  auto pinged = [&] {
    XEvent e;
    return XCheckTypedWindowEvent(other, root, ClientMessage, &e) == True;
  };
  SHostWnd host;
  Show(host, "");
  const unsigned long xid = Shown(host);
  Dialog dialog;
  dialog.Layout();
  dialog.onInit = [](Dialog* d) { PostMessageW(d->m_hWnd, WM_APP + 3, 0, 0); };
  dialog.onApp3 = [&](Dialog* d) {
    send(Shown(*d), "WM_PROTOCOLS", "WM_DELETE_WINDOW");
    send(xid, "_QX_OTHER", "WM_DELETE_WINDOW");
    send(xid, "WM_PROTOCOLS", "_NET_WM_PING");
    EXPECT_TRUE(drv::WaitFor(pinged, 5000));
    drv::PumpUntilIdle();
    EXPECT_TRUE(IsWindow(d->m_hWnd));
    EXPECT_TRUE(IsWindow(host.m_hWnd));
    d->EndDialog(IDOK);
  };
  EXPECT_EQ(dialog.DoModal(host.m_hWnd), IDOK);
  send(xid, "WM_PROTOCOLS", "WM_DELETE_WINDOW");
  EXPECT_TRUE(drv::WaitFor([&] { return !IsWindow(host.m_hWnd); }, 5000));
  XCloseDisplay(other);
}

// TranslateMessage gives what the display's layout gives for the press, not the US table's: a
// key whose Shift level is another character than on a US keyboard.
TEST_F(DisplayTest, TranslatedCharactersComeFromTheDisplaysLayout) {
  Recorder host;
  Show(host, "", 200, 200);
  Shown(host);
  SetForegroundWindow(host.m_hWnd);
  OtherClient other;
  const KeyCode two = XKeysymToKeycode(*other, XK_2);
  ASSERT_NE(two, 0);
  int per = 0;
  KeySym* was = XGetKeyboardMapping(*other, two, 1, &per);
  KeySym layout[] = {XK_2, XK_quotedbl};  // as on a British keyboard
  XChangeKeyboardMapping(*other, two, 2, layout, 1);
  XSync(*other, False);
  host.got.clear();
  WhileReading({"key", "shift+2", "2"});
  XChangeKeyboardMapping(*other, two, per, was, 1);
  XFree(was);
  XSync(*other, False);
  EXPECT_EQ(host.got, (std::vector<std::pair<UINT, WPARAM>>{{WM_CHAR, L'"'}, {WM_CHAR, L'2'}}));
}

// The layer's foreground follows the display's keyboard focus both ways: another client taking
// it leaves none of ours in front, and SetForegroundWindow gives it back to the host's window.
TEST_F(DisplayTest, ForegroundAndTheDisplaysFocusFollowEachOther) {
  SHostWnd host;
  Show(host, "");
  const unsigned long xid = Shown(host);
  ASSERT_EQ(GetForegroundWindow(), host.m_hWnd);
  OtherClient other;
  EXPECT_TRUE(drv::WaitFor([&] { return other.Focused() == xid; }, 5000));
  const ::Window theirs = XCreateSimpleWindow(*other, other.Root(), 600, 600, 50, 50, 0, 0, 0);
  XMapWindow(*other, theirs);
  XSync(*other, False);
  XSetInputFocus(*other, theirs, RevertToParent, CurrentTime);
  XSync(*other, False);
  EXPECT_TRUE(drv::WaitFor([&] { return GetForegroundWindow() == nullptr; }, 5000));
  EXPECT_EQ(GetActiveWindow(), nullptr);
  SetForegroundWindow(host.m_hWnd);
  EXPECT_TRUE(drv::WaitFor([&] { return other.Focused() == xid; }, 5000));
  EXPECT_EQ(GetForegroundWindow(), host.m_hWnd);
  XDestroyWindow(*other, theirs);
  XSync(*other, False);
}

// A window waiting for its dialog stays the foreground when the keyboard comes to the dialog (the
// dialog takes it in its place): a focus event of the dialog read after the waiting window was
// made the foreground (a menu over it does so) changes nothing.
TEST_F(DisplayTest, TheKeyboardComingToTheDialogAWindowWaitsForLeavesThatWindowTheForeground) {
  SHostWnd owner, dialog;
  Show(owner, "", 50, 50);
  Shown(owner);
  pugi::xml_document doc;
  ASSERT_TRUE(doc.load_string("<SOUI width='200' height='100'><root/></SOUI>"));
  ASSERT_TRUE(dialog.InitFromXml(doc.child("SOUI")));
  ASSERT_NE(dialog.Create(owner.m_hWnd, WS_POPUP, 0, 500, 50, 200, 100), nullptr);
  ShowWindow(dialog.m_hWnd, SW_SHOW);
  EnableWindow(owner.m_hWnd, FALSE);
  const unsigned long xid = Shown(dialog);
  OtherClient other;
  ASSERT_TRUE(drv::WaitFor([&] { return other.Focused() == xid && GetForegroundWindow() == dialog.m_hWnd; }, 5000));
  // The keyboard leaves the dialog and comes back; the thread reads it only after it has made the
  // owner the foreground.
  XSetInputFocus(*other, other.Root(), RevertToParent, CurrentTime);
  XSetInputFocus(*other, xid, RevertToParent, CurrentTime);
  XSync(*other, False);
  SetForegroundWindow(owner.m_hWnd);
  drv::PumpUntilIdle();
  EXPECT_EQ(other.Focused(), xid);
  EXPECT_EQ(GetForegroundWindow(), owner.m_hWnd);
  EnableWindow(owner.m_hWnd, TRUE);
}

// The server stacks our windows as the layer does: a topmost window stays above one activated
// after it.
TEST_F(DisplayTest, TheServersStackingFollowsTheLayersZOrder) {
  SHostWnd low, top;
  Show(low, "", 50, 50);
  Show(top, "", 100, 100);
  const unsigned long lowId = Shown(low), topId = Shown(top);
  SetWindowPos(top.m_hWnd, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
  SetForegroundWindow(low.m_hWnd);
  drv::PumpUntilIdle();
  OtherClient other;
  auto stacked = [&] {  // bottom first
    ::Window root = 0, parent = 0, *children = nullptr;
    unsigned count = 0;
    std::vector<unsigned long> ours;
    if (!XQueryTree(*other, other.Root(), &root, &parent, &children, &count)) return ours;
    for (unsigned i = 0; i < count; ++i)
      if (children[i] == lowId || children[i] == topId) ours.push_back(children[i]);
    XFree(children);
    return ours;
  };
  const std::vector<unsigned long> want{lowId, topId};
  EXPECT_TRUE(drv::WaitFor([&] { return stacked() == want; }, 5000));
}

// Under a window manager (played here by a second client that names itself as one and listens on
// the root) the host asks it: activation, the topmost state and minimising; what it does to our
// windows (iconify, move and size) reaches the layer.
TEST_F(DisplayTest, AWindowManagerIsAskedAndHeard) {
  OtherClient wm;
  const ::Window check = XCreateSimpleWindow(*wm, wm.Root(), 0, 0, 1, 1, 0, 0, 0);
  const Atom supporting = wm.Name("_NET_SUPPORTING_WM_CHECK");
  for (::Window on : {wm.Root(), check})
    XChangeProperty(*wm, on, supporting, XA_WINDOW, 32, PropModeReplace, reinterpret_cast<const unsigned char*>(&check),
                    1);
  XSelectInput(*wm, wm.Root(), SubstructureNotifyMask);
  XSync(*wm, False);
  struct Gone {
    OtherClient& wm;
    Atom supporting;
    ~Gone() {
      XDeleteProperty(*wm, wm.Root(), supporting);
      XSync(*wm, False);
    }
  } gone{wm, supporting};
  SHostWnd first, second;
  Show(first, "", 50, 50);
  Show(second, "", 500, 50);
  const unsigned long firstId = Shown(first), secondId = Shown(second);
  // The next client message on the root: type, window and first two data words.
  auto asked = [&](const char* type, unsigned long window, long l0, long l1) {
    const Atom want = wm.Name(type);
    bool seen = false;
    EXPECT_TRUE(drv::WaitFor(
        [&] {
          XEvent e;
          while (XCheckTypedEvent(*wm, ClientMessage, &e))
            if (e.xclient.message_type == want && e.xclient.window == window)
              seen = seen || (e.xclient.data.l[0] == l0 && (l1 < 0 || e.xclient.data.l[1] == l1));
          return seen;
        },
        5000))
        << type;
  };
  SetForegroundWindow(first.m_hWnd);
  asked("_NET_ACTIVE_WINDOW", firstId, 1, -1);
  SetWindowPos(second.m_hWnd, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
  asked("_NET_WM_STATE", secondId, 1, static_cast<long>(wm.Name("_NET_WM_STATE_ABOVE")));
  ShowWindow(second.m_hWnd, SW_MINIMIZE);
  asked("WM_CHANGE_STATE", secondId, IconicState, -1);
  EXPECT_TRUE(IsIconic(second.m_hWnd));

  // The manager iconifies the first window, then moves and sizes it back on the screen.
  const long iconic[] = {IconicState, 0};
  XUnmapWindow(*wm, firstId);
  XChangeProperty(*wm, firstId, wm.Name("WM_STATE"), wm.Name("WM_STATE"), 32, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(iconic), 2);
  XSync(*wm, False);
  EXPECT_TRUE(drv::WaitFor([&] { return IsIconic(first.m_hWnd) == TRUE; }, 5000));
  ShowWindow(first.m_hWnd, SW_RESTORE);
  XEvent moved{};
  moved.xconfigure.type = ConfigureNotify;
  moved.xconfigure.event = moved.xconfigure.window = firstId;
  moved.xconfigure.x = 300, moved.xconfigure.y = 220, moved.xconfigure.width = 420, moved.xconfigure.height = 310;
  XSendEvent(*wm, firstId, False, StructureNotifyMask, &moved);
  XSync(*wm, False);
  RECT r{};
  EXPECT_TRUE(drv::WaitFor(
      [&] {
        GetWindowRect(first.m_hWnd, &r);
        return r.left == 300;
      },
      5000));
  EXPECT_EQ(r.top, 220);
  EXPECT_EQ(r.right - r.left, 420);
  EXPECT_EQ(r.bottom - r.top, 310);
}

// The layer's monitors are the server's, asked again each time; the work area is the window
// manager's _NET_WORKAREA on each monitor, else the machine's task-bar rule.
TEST_F(DisplayTest, MonitorsAndWorkAreasAreTheServers) {
  SHostWnd host;
  Show(host, "");
  Shown(host);
  struct Mon {
    RECT rect, work;
    DWORD flags;
  };
  auto monitors = [] {
    std::vector<Mon> all;
    EnumDisplayMonitors(
        nullptr, nullptr,
        [](HMONITOR h, HDC, LPRECT, LPARAM data) {
          MONITORINFO mi{};
          mi.cbSize = sizeof(mi);
          EXPECT_TRUE(GetMonitorInfoW(h, &mi));
          reinterpret_cast<std::vector<Mon>*>(data)->push_back(Mon{mi.rcMonitor, mi.rcWork, mi.dwFlags});
          return TRUE;
        },
        reinterpret_cast<LPARAM>(&all));
    return all;
  };
  auto same = [](const RECT& a, const RECT& b) {
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
  };
  const RECT screen{0, 0, 1920, 1080}, left{0, 0, 1000, 1080}, right{1000, 0, 1920, 1080};
  std::vector<Mon> one = monitors();
  ASSERT_EQ(one.size(), 1u) << "Xvfb's one screen";
  EXPECT_TRUE(same(one[0].rect, screen));
  EXPECT_TRUE(same(one[0].work, RECT{0, 0, 1920, 1040})) << "no window manager: the task-bar rule";
  EXPECT_EQ(one[0].flags, DWORD{MONITORINFOF_PRIMARY});
  {
    ServerMonitors two{{left, right}};
    std::vector<Mon> both = monitors();
    ASSERT_EQ(both.size(), 2u);
    EXPECT_TRUE(same(both[0].rect, left));
    EXPECT_EQ(both[0].flags, DWORD{MONITORINFOF_PRIMARY});
    EXPECT_TRUE(same(both[1].rect, right));
    EXPECT_EQ(both[1].flags, 0u);
    MONITORINFO mi{};
    mi.cbSize = sizeof(mi);
    ASSERT_TRUE(GetMonitorInfoW(MonitorFromPoint(POINT{1500, 10}, MONITOR_DEFAULTTONULL), &mi));
    EXPECT_TRUE(same(mi.rcMonitor, right));

    // A window manager's work area, cut to each monitor.
    OtherClient wm;
    const ::Window check = XCreateSimpleWindow(*wm, wm.Root(), 0, 0, 1, 1, 0, 0, 0);
    const Atom supporting = wm.Name("_NET_SUPPORTING_WM_CHECK"), workArea = wm.Name("_NET_WORKAREA");
    for (::Window on : {wm.Root(), check})
      XChangeProperty(*wm, on, supporting, XA_WINDOW, 32, PropModeReplace,
                      reinterpret_cast<const unsigned char*>(&check), 1);
    const long area[] = {0, 30, 1920, 1020};
    XChangeProperty(*wm, wm.Root(), workArea, XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(area), 4);
    XSync(*wm, False);
    both = monitors();
    ASSERT_EQ(both.size(), 2u);
    EXPECT_TRUE(same(both[0].work, RECT{0, 30, 1000, 1050}));
    EXPECT_TRUE(same(both[1].work, RECT{1000, 30, 1920, 1050}));
    XDeleteProperty(*wm, wm.Root(), supporting);
    XDeleteProperty(*wm, wm.Root(), workArea);
    XSync(*wm, False);
  }
  one = monitors();
  ASSERT_EQ(one.size(), 1u) << "the test's monitors are gone again";
  EXPECT_TRUE(same(one[0].rect, screen));
}

// Another client destroying a host's X window destroys the layer's window (WM_DESTROY) with one
// debug-output line; the other hosts go on.
TEST_F(DisplayTest, AnXWindowDestroyedFromOutsideDestroysTheLayersWindow) {
  class Counting : public SHostWnd {
   public:
    BOOL ProcessWindowMessage(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lResult, DWORD id) override {
      if (uMsg == WM_DESTROY) ++destroyed;
      return SHostWnd::ProcessWindowMessage(hWnd, uMsg, wParam, lParam, lResult, id);
    }
    int destroyed = 0;
  };
  std::vector<std::wstring> lines;
  const int listening = qx::debugout::Listen([&](const std::wstring& text) {
    if (text.find(L"destroyed from outside") != std::wstring::npos) lines.push_back(text);
  });
  Counting host, other;
  Show(host, "", 50, 50);
  Show(other, "", 500, 50);
  const unsigned long xid = Shown(host);
  Shown(other);
  const HWND hwnd = host.m_hWnd;
  {
    OtherClient killer;
    XDestroyWindow(*killer, xid);
    XSync(*killer, False);
  }
  EXPECT_TRUE(drv::WaitFor([&] { return !IsWindow(hwnd); }, 5000));
  EXPECT_EQ(host.destroyed, 1);
  EXPECT_EQ(lines.size(), 1u);
  qx::debugout::Unlisten(listening);
  EXPECT_EQ(other.destroyed, 0);
  EXPECT_TRUE(IsWindowVisible(other.m_hWnd)) << "the other host goes on";
  SetWindowPos(other.m_hWnd, nullptr, 520, 60, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
  drv::PumpUntilIdle();
  EXPECT_EQ(Geometry(qx::soui::XWindowOf(other.m_hWnd)), "400x300+520+60 IsViewable");
}

// Another client resizing the host's window (no manager) relays it out; our own moves coming
// back from the server change nothing.
TEST_F(DisplayTest, ASizeGivenFromOutsideReachesTheLayer) {
  SHostWnd host;
  Show(host, "");
  const unsigned long xid = Shown(host);
  for (int i = 0; i < 3; ++i) MoveWindow(host.m_hWnd, 100 + 10 * i, 100, 400, 300, TRUE);
  Tool("/usr/bin/xdotool", {"windowsize", "--sync", std::to_string(xid), "333", "222"});
  RECT r{};
  EXPECT_TRUE(drv::WaitFor(
      [&] {
        GetWindowRect(host.m_hWnd, &r);
        return r.right - r.left == 333;
      },
      5000));
  EXPECT_EQ(r.bottom - r.top, 222);
  EXPECT_EQ(r.left, 120);
  EXPECT_EQ(Geometry(xid), "333x222+120+100 IsViewable");
}

// The cursor the layer sets over a host is the X window's, named by its cursor font shape.
TEST_F(DisplayTest, CursorsAreTheXCursorFontsNamedShapes) {
  SHostWnd host;
  ShowXml(host,
          "<SOUI width='300' height='200' resizable='1' margin='4,4,4,4'><root>"
          "<link name='l' pos='20,20' size='100,24' text='a link'/></root></SOUI>");
  Shown(host);
  OtherClient other;
  int major = 5, minor = 0;
  XFixesQueryVersion(*other, &major, &minor);
  struct Case {
    const char* what;
    POINT at;
    const char* name;
  } cases[] = {
      {"over a link", {100 + 40, 100 + 30}, "hand2"},
      {"on a resizable edge", {100 + 299, 100 + 100}, "sb_h_double_arrow"},
      {"elsewhere", {100 + 150, 100 + 150}, "left_ptr"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(qx::soui::XMove(c.at));
    drv::PumpUntilIdle();
    std::string name;
    EXPECT_TRUE(drv::WaitFor(
        [&] {
          XFixesCursorImage* image = XFixesGetCursorImage(*other);
          name = image && image->name ? image->name : "";
          if (image) XFree(image);
          return name == c.name;
        },
        5000))
        << name;
  }
}

// A translucent host without a compositor: its opaque pixels show in their colour, the
// transparent ones show the (black) root below.
TEST_F(DisplayTest, ATranslucentHostIsCutOutWithoutACompositor) {
  SHostWnd host;
  ShowXml(host,
          "<SOUI width='200' height='100' translucent='1'><root>"
          "<window pos='0,0' size='100,100' colorBkgnd='#2080C0'/></root></SOUI>",
          300, 300);
  Shown(host);
  OtherClient other;
  auto rootPixel = [&](int x, int y) { return other.RootPixel(x, y); };
  // Read through another connection: the host's last copy may still be on its way.
  EXPECT_TRUE(drv::WaitFor([&] { return rootPixel(300 + 50, 300 + 50) == 0x2080C0u; }, 5000));
  EXPECT_EQ(rootPixel(300 + 150, 300 + 50), 0x000000u);
}

// Without a compositor a translucent host is drawn over a copy of what lies below it, as the
// headless screen composes it: a mask dims its owner, the owner's repaints show through, and an
// opaque panel on the mask stands out from it.
TEST_F(DisplayTest, ATranslucentHostShowsWhatLiesBelowItWithoutACompositor) {
  SHostWnd owner, mask;
  ShowXml(owner,
          "<SOUI width='300' height='200'><root colorBkgnd='#FFFFFF'>"
          "<window name='block' pos='0,0' size='100,200' colorBkgnd='#2080C0'/></root></SOUI>",
          200, 200);
  Shown(owner);
  ShowXml(mask,
          "<SOUI width='300' height='200' translucent='1'><root>"
          "<window pos='0,0,-0,-0' colorBkgnd='#33333388'/>"
          "<window pos='200,50' size='50,50' colorBkgnd='#333333'/></root></SOUI>",
          200, 200);
  Shown(mask);
  OtherClient other;
  auto rootPixel = [&](int x, int y) { return other.RootPixel(x, y); };
  // The headless screen's blend of the mask's pixel over the owner's.
  auto blend = [&](int x, int y) {
    const uint32_t m = drv::Pixel(mask.m_hWnd, x, y), o = drv::Pixel(owner.m_hWnd, x, y), a = m >> 24;
    uint32_t out = 0;
    for (int shift = 0; shift < 24; shift += 8)
      out |= ((((m >> shift) & 0xFF) * a + ((o >> shift) & 0xFF) * (255 - a) + 127) / 255) << shift;
    return out;
  };
  // Within a few levels per channel: the premultiplied buffer rounds once more.
  auto near = [](uint32_t a, uint32_t b) {
    for (int shift = 0; shift < 24; shift += 8)
      if (std::abs(static_cast<int>((a >> shift) & 0xFF) - static_cast<int>((b >> shift) & 0xFF)) > 3) return false;
    return true;
  };
  const POINT white{250, 20}, blue{50, 20}, panel{225, 75};
  ASSERT_EQ(blend(white.x, white.y), 0x929292u) << "the toolkit's mask colour over white";
  EXPECT_TRUE(
      drv::WaitFor([&] { return near(rootPixel(200 + white.x, 200 + white.y), blend(white.x, white.y)); }, 5000))
      << std::hex << rootPixel(200 + white.x, 200 + white.y);
  EXPECT_TRUE(near(rootPixel(200 + blue.x, 200 + blue.y), blend(blue.x, blue.y)))
      << std::hex << rootPixel(200 + blue.x, 200 + blue.y);
  EXPECT_EQ(rootPixel(200 + panel.x, 200 + panel.y), 0x333333u);

  // The owner repaints under the mask: the mask shows the new picture.
  owner.FindChildByName(L"block")->SetAttribute(L"colorBkgnd", L"#C04020", FALSE);
  drv::PumpUntilIdle();
  ASSERT_EQ(drv::Pixel(owner.m_hWnd, blue.x, blue.y) & 0xFFFFFF, 0xC04020u);
  EXPECT_TRUE(drv::WaitFor([&] { return near(rootPixel(200 + blue.x, 200 + blue.y), blend(blue.x, blue.y)); }, 5000))
      << std::hex << rootPixel(200 + blue.x, 200 + blue.y);
}

// Pixels of a 32-bit window that are not its host's buffer: its premultiplied pixels made
// straight again, as the buffer's are read.
int PixelsNotTheBuffers(const OtherClient& other, unsigned long xid, HWND host, int width, int height) {
  XImage* image =
      XGetImage(*other, xid, 0, 0, static_cast<unsigned>(width), static_cast<unsigned>(height), AllPlanes, ZPixmap);
  if (!image) return -1;
  int count = 0;
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      const uint32_t shown = static_cast<uint32_t>(XGetPixel(image, x, y));
      uint32_t straight = 0;
      qx::draw::Unpremultiply(&shown, &straight, 1);
      count += straight != drv::Pixel(host, x, y);
    }
  XDestroyImage(image);
  return count;
}

// Where a translucent host draws nothing the clicks reach what lies below, as they pass a layered
// window's transparent pixels on Windows, and its shape follows what it draws: on a bare display
// (its outline is cut out) and on a desktop of openbox with picom compositing (a 32-bit window
// whose input region is cut out, holding the host's buffer exactly, alpha and all: the clear
// pixels, the opaque box, a strip of one translucent colour as a mask has).
TEST_F(DisplayTest, ClicksPassWhereATranslucentHostDrawsNothing) {
  for (const bool composited : {false, true}) {
    SCOPED_TRACE(composited ? "openbox and picom" : "a bare display");
    std::unique_ptr<qx::test::Openbox> wm;
    std::unique_ptr<qx::test::Picom> compositor;
    if (composited) {
      wm = std::make_unique<qx::test::Openbox>();
      ASSERT_TRUE(wm->Running()) << "openbox did not start (scripts/packages.txt)";
      compositor = std::make_unique<qx::test::Picom>();
      ASSERT_TRUE(compositor->Running()) << "picom did not start (scripts/packages.txt)";
    }
    SHostWnd below, top;
    Show(below, "<window name='under' pos='0,0,-0,-0'/>", 300, 300);
    Shown(below);
    ShowXml(top,
            "<SOUI width='400' height='300' translucent='1'><root>"
            "<window name='box' pos='100,100' size='100,80' colorBkgnd='#2080C0'/>"
            "<window name='shade' pos='0,250' size='400,50' colorBkgnd='#33333388'/></root></SOUI>",
            300, 300);
    const unsigned long xid = Shown(top);
    const std::string info = Tool("/usr/bin/xwininfo", {"-id", Hex(xid)});
    EXPECT_NE(info.find(composited ? "Depth: 32" : "Depth: 24"), std::string::npos) << info;
    // A click on the window below activates and raises it: the host goes back on top after each.
    auto click = [&](int x, int y) {
      Fired();
      WhileReading({"mousemove", "--sync", std::to_string(x), std::to_string(y), "click", "1"});
      const Ev got = Fired();
      SetForegroundWindow(top.m_hWnd);
      drv::PumpUntilIdle();
      if (wm) {
        EXPECT_TRUE(wm->CaughtUp());
      }
      return got.empty() ? std::wstring(L"(none)") : got.front().first;
    };
    EXPECT_EQ(click(300 + 20, 300 + 20), L"under") << "nothing drawn there";
    EXPECT_EQ(click(300 + 150, 300 + 140), L"box");
    top.FindChildByName(L"box")->SetAttribute(L"pos", L"250,150", FALSE);
    drv::PumpUntilIdle();
    EXPECT_EQ(click(300 + 152, 300 + 142), L"under") << "the box has gone from there";
    EXPECT_EQ(click(300 + 300, 300 + 190), L"box");
    if (composited) {
      OtherClient other;
      ASSERT_EQ(drv::Pixel(top.m_hWnd, 150, 275), 0x88333333u);
      EXPECT_TRUE(drv::WaitFor([&] { return PixelsNotTheBuffers(other, xid, top.m_hWnd, 400, 300) == 0; }, 5000))
          << PixelsNotTheBuffers(other, xid, top.m_hWnd, 400, 300);
    }
  }
}

// A host's first frame goes with its map, and a host hidden or destroyed leaves the screen at
// once: the screen shows both before the thread reads the display again (a dialog closed and the
// next one opened run on without reading it).
TEST_F(DisplayTest, AHostComesAndGoesOnTheScreenWithoutItsThreadReadingTheDisplay) {
  SHostWnd owner;
  ShowXml(owner, "<SOUI width='300' height='200'><root colorBkgnd='#2080C0'/></SOUI>", 200, 200);
  Shown(owner);
  OtherClient other;
  // What another client reads once the server has handled our requests.
  auto screen = [&] {
    EXPECT_TRUE(qx::soui::XSyncDisplay());
    return other.RootPixel(300, 290);
  };
  const struct {
    const char* what;
    bool translucent, destroyed;
  } cases[] = {
      {"opaque, hidden", false, false},
      {"opaque, destroyed", false, true},
      {"translucent, hidden", true, false},
      {"translucent, destroyed", true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The translucent one draws a panel on nothing, as the dialogs do.
    const std::string layout = c.translucent ? "<SOUI width='120' height='100' translucent='1'><root>"
                                               "<window pos='10,10,-10,-10' colorBkgnd='#C04020'/></root></SOUI>"
                                             : "<SOUI width='120' height='100'><root colorBkgnd='#C04020'/></SOUI>";
    SHostWnd top;
    pugi::xml_document doc;
    ASSERT_TRUE(doc.load_string(layout.c_str()));
    ASSERT_TRUE(top.InitFromXml(doc.child("SOUI")));
    ASSERT_NE(top.Create(nullptr, 240, 240, 0, 0), nullptr);
    ShowWindow(top.m_hWnd, SW_SHOWNOACTIVATE);
    EXPECT_EQ(screen(), 0xC04020u) << "shown with its map";
    // On the screen for certain, whatever the line above found.
    ASSERT_TRUE(qx::soui::AwaitShown(top.m_hWnd));
    drv::PumpUntilIdle();
    ASSERT_TRUE(drv::WaitFor([&] { return screen() == 0xC04020u; }, 5000));
    if (c.destroyed)
      top.DestroyWindow();
    else
      ShowWindow(top.m_hWnd, SW_HIDE);
    EXPECT_EQ(screen(), 0x2080C0u) << "gone at once";
    if (!c.destroyed) top.DestroyWindow();
    drv::PumpUntilIdle();
  }
}

// A window manager (openbox) is told that a host whose layout is not resizable has one size, and
// offers neither a resize nor a maximise for it; a resizable one keeps both. Fullscreen, which
// openbox offers to any window, a fixed one takes back: it stays where it was.
TEST_F(DisplayTest, AFixedHostHasOneSizeForTheWindowManager) {
  qx::test::Openbox wm;
  ASSERT_TRUE(wm.Running()) << "openbox did not start (scripts/packages.txt)";
  SHostWnd fixed, sizable;
  ShowXml(fixed, "<SOUI width='400' height='300'><root/></SOUI>", 100, 100);
  ShowXml(sizable, "<SOUI width='400' height='300' resizable='1'><root/></SOUI>", 600, 100);
  const std::string fixedId = Hex(Shown(fixed)), sizableId = Hex(Shown(sizable));
  auto actions = [&](const std::string& id) {
    std::string got;
    EXPECT_TRUE(drv::WaitFor(
        [&] {
          got = Tool("/usr/bin/xprop", {"-id", id, "_NET_WM_ALLOWED_ACTIONS"});
          return got.find("_NET_WM_ACTION_MOVE") != std::string::npos;
        },
        5000))
        << got;
    return got;
  };
  const std::string fixedActions = actions(fixedId), sizableActions = actions(sizableId);
  EXPECT_EQ(fixedActions.find("_NET_WM_ACTION_RESIZE"), std::string::npos) << fixedActions;
  EXPECT_EQ(fixedActions.find("_NET_WM_ACTION_MAXIMIZE"), std::string::npos) << fixedActions;
  EXPECT_NE(sizableActions.find("_NET_WM_ACTION_RESIZE"), std::string::npos) << sizableActions;
  EXPECT_NE(sizableActions.find("_NET_WM_ACTION_MAXIMIZE_HORZ"), std::string::npos) << sizableActions;
  const std::string hints = Tool("/usr/bin/xprop", {"-id", fixedId, "WM_NORMAL_HINTS"});
  EXPECT_NE(hints.find("program specified minimum size: 400 by 300"), std::string::npos) << hints;
  EXPECT_NE(hints.find("program specified maximum size: 400 by 300"), std::string::npos) << hints;
  // The program itself still sizes it (a scale change): its one size follows.
  SetWindowPos(fixed.m_hWnd, nullptr, 0, 0, 600, 450, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  drv::PumpUntilIdle();
  EXPECT_TRUE(drv::WaitFor([&] { return Geometry(std::stoul(fixedId, nullptr, 16)).rfind("600x450+", 0) == 0; }, 5000))
      << Geometry(std::stoul(fixedId, nullptr, 16));
  RECT r{};
  GetWindowRect(fixed.m_hWnd, &r);
  EXPECT_EQ(r.right - r.left, 600);

  // As `wmctrl -b add,fullscreen` asks it.
  OtherClient other;
  XEvent e{};
  e.xclient.type = ClientMessage;
  e.xclient.window = std::stoul(fixedId, nullptr, 16);
  e.xclient.message_type = other.Name("_NET_WM_STATE");
  e.xclient.format = 32;
  e.xclient.data.l[0] = 1;
  e.xclient.data.l[1] = static_cast<long>(other.Name("_NET_WM_STATE_FULLSCREEN"));
  XSendEvent(*other, other.Root(), False, SubstructureNotifyMask | SubstructureRedirectMask, &e);
  XSync(*other, False);
  ASSERT_TRUE(wm.CaughtUp());
  std::string state;
  EXPECT_TRUE(drv::WaitFor(
      [&] {
        state = Tool("/usr/bin/xprop", {"-id", fixedId, "_NET_WM_STATE"});
        return state.find("FULLSCREEN") == std::string::npos;
      },
      5000))
      << state;
  ASSERT_TRUE(wm.CaughtUp());
  EXPECT_TRUE(drv::WaitFor(
      [&] {
        GetWindowRect(fixed.m_hWnd, &r);
        return r.left == 100 && r.top == 100;
      },
      5000))
      << r.left << "," << r.top;
  EXPECT_EQ(Geometry(std::stoul(fixedId, nullptr, 16)), "600x450+100+100 IsViewable");
}

// The input method's spot follows the caret the product gives the composition window.
TEST_F(DisplayTest, TheInputMethodsSpotFollowsTheCompositionWindow) {
  SHostWnd host;
  Show(host, "");
  Shown(host);
  POINT spot{};
  if (!qx::soui::XImeSpot(host.m_hWnd, &spot)) GTEST_SKIP() << "no input method context on this display";
  HIMC himc = ImmGetContext(host.m_hWnd);
  COMPOSITIONFORM form{CFS_POINT, {30, 40}, {}};
  ASSERT_TRUE(ImmSetCompositionWindow(himc, &form));
  ASSERT_TRUE(qx::soui::XImeSpot(host.m_hWnd, &spot));
  EXPECT_EQ(spot.x, 30);
  EXPECT_EQ(spot.y, 40);
  CANDIDATEFORM candidate{0, CFS_EXCLUDE, {50, 60}, {}};
  ASSERT_TRUE(ImmSetCandidateWindow(himc, &candidate));
  ASSERT_TRUE(qx::soui::XImeSpot(host.m_hWnd, &spot));
  EXPECT_EQ(spot.x, 50);
  ImmReleaseContext(host.m_hWnd, himc);
}

// Hears the end of a session.
class SessionHost : public SHostWnd {
 public:
  std::vector<WPARAM> ended;
  BEGIN_MSG_MAP_EX(SessionHost)
  if (uMsg == WM_ENDSESSION) ended.push_back(wParam);
  CHAIN_MSG_MAP(SHostWnd)
  END_MSG_MAP()
};

// Run by the next test in a program of its own on a display of its own, which it kills under a
// shown host: the session ends as a logout ends it. Every window hears WM_ENDSESSION; the shown
// one is closed, as a user would close it; the hidden one stays for the program to end. With
// QX_TEST_LOSE_DISPLAY=clipboard a text was copied first: the clipboard's own connection to the
// server goes too, and the program goes on all the same.
class DisplayLoss : public DisplayTest {
 protected:
  void SetUp() override {
    if (!getenv("QX_TEST_LOSE_DISPLAY")) GTEST_SKIP() << "run on a display of its own by the next test";
    DisplayTest::SetUp();
  }
};

TEST_F(DisplayLoss, TheSessionEndsAndTheShownWindowCloses) {
  SessionHost shown, hidden;
  Show(shown, "<check name='c' pos='10,10' size='120,24' text='I agree'/>");
  ASSERT_NE(Shown(shown), 0u);
  pugi::xml_document doc;
  ASSERT_TRUE(doc.load_string("<SOUI width='100' height='100'><root/></SOUI>"));
  ASSERT_TRUE(hidden.InitFromXml(doc.child("SOUI")));
  ASSERT_NE(hidden.Create(nullptr, 0, 0, 0, 0), nullptr);
  const HWND closing = shown.m_hWnd;
  const std::u16string text = u"copied";
  const bool copied = std::string(getenv("QX_TEST_LOSE_DISPLAY")) == "clipboard";
  if (copied) {
    ASSERT_TRUE(OpenClipboard(shown.m_hWnd));
    ASSERT_TRUE(EmptyClipboard());
    HGLOBAL h = GlobalAlloc(GMEM_MOVEABLE, (text.size() + 1) * sizeof(char16_t));
    memcpy(GlobalLock(h), text.c_str(), (text.size() + 1) * sizeof(char16_t));
    GlobalUnlock(h);
    ASSERT_TRUE(SetClipboardData(CF_UNICODETEXT, h));
    ASSERT_TRUE(CloseClipboard());
  }
  // The server's lock file names its process.
  const std::string display = getenv("DISPLAY");
  std::ifstream lock("/tmp/.X" + display.substr(display.find(':') + 1) + "-lock");
  pid_t server = 0;
  ASSERT_TRUE(lock >> server);
  ASSERT_EQ(kill(server, SIGKILL), 0);
  EXPECT_TRUE(drv::WaitFor([&] { return !IsWindow(closing); }, 5000));
  EXPECT_EQ(shown.ended, std::vector<WPARAM>{TRUE});
  EXPECT_EQ(hidden.ended, std::vector<WPARAM>{TRUE});
  EXPECT_TRUE(IsWindow(hidden.m_hWnd));
  // What is left goes on headless.
  EXPECT_EQ(std::string(qx::soui::BackendName()), "x11");
  EXPECT_EQ(qx::soui::XWindowOf(hidden.m_hWnd), 0u);
  EXPECT_TRUE(drv::Shot(hidden.m_hWnd, OwnTempFile("lost.png")));
  if (!copied) return;
  // The copied text stays the process's own.
  ASSERT_TRUE(OpenClipboard(nullptr));
  HANDLE h = GetClipboardData(CF_UNICODETEXT);
  EXPECT_EQ(h ? std::u16string(static_cast<const char16_t*>(GlobalLock(h))) : u"<none>", text);
  if (h) GlobalUnlock(h);
  CloseClipboard();
}

TEST_F(DisplayTest, TheSessionEndsWhenTheDisplayIsLost) {
  char self[4096] = {};
  ASSERT_GT(readlink("/proc/self/exe", self, sizeof(self) - 1), 0);
  for (const char* lose : {"1", "clipboard"}) {
    SCOPED_TRACE(lose);
    auto r = qx::test::RunProgram("/usr/bin/xvfb-run",
                                  {"-a", "-s", "-screen 0 640x480x24", self, "--gtest_filter=DisplayLoss.*"},
                                  {std::string("QX_TEST_LOSE_DISPLAY=") + lose, "QX_BACKEND=x11"});
    // xvfb-run's own status fails on the server it can no longer stop: the program's report counts.
    EXPECT_NE(r.err.find("display lost; the session ends"), std::string::npos) << r.err;
    EXPECT_NE(r.out.find("[  PASSED  ] 1 test"), std::string::npos) << r.out << r.err;
  }
}

}  // namespace
}  // namespace toolkittest
