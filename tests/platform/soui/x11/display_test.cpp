// Hosts on a real X display, checked from outside by the X tools (xprop, xwininfo, import).
#include <gtest/gtest.h>
#include <windows.h>

#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <thread>
#include <cstdlib>
#include <string>

#include "../../../support/run_tool.h"
#include "../toolkit/host_support.h"
#include "qx/debugout.h"
#include "qx/soui.h"

#include <X11/Xlib.h>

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
      "_MOTIF_WM_HINTS(_MOTIF_WM_HINTS) = 0x2, 0x0, 0x0, 0x0, 0x0",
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
      uMsg == WM_MOUSEWHEEL)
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
      {"typed text",
       {"type", "ok你"},
       {},
       {{WM_CHAR, L'o'}, {WM_CHAR, L'k'}, {WM_IME_STARTCOMPOSITION, 0}, {WM_CHAR, L'你'}, {WM_IME_ENDCOMPOSITION, 0}}},
      {"keys another client sends", {"key", "--window", xid, "a", "b"}, {}, {}},
      {"text another client sends", {"type", "--window", xid, "xy"}, {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    host.got.clear();
    Fired();
    // The host keeps reading while the tool runs, as for a user: a character typed on a keycode
    // mapped for the moment is looked up while the mapping holds.
    std::atomic<bool> done{false};
    const DWORD self = GetCurrentThreadId();
    std::thread tool([&] {
      Tool("/usr/bin/xdotool", c.args);
      done = true;
      PostThreadMessageW(self, WM_NULL, 0, 0);  // wakes the wait below
    });
    while (!done) {
      WaitMessage();
      drv::PumpUntilIdle();
    }
    tool.join();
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

}  // namespace
}  // namespace toolkittest
