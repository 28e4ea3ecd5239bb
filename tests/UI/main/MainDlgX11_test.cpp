// The main window on a real display (Xvfb): the X window shows its back buffer pixel for pixel and
// carries the program's class and title. Skipped without QX_BACKEND=x11.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <thread>

#include "CleanCacheDlg.h"
#include "CustomTextDlg.h"
#include "ProtocolDlg.h"
#include "UDiskRenew/FormatTipDlg.h"
#include "main_support.h"
#include "openbox.h"
#include "picom.h"
#include "qx/soui.h"
#include "run_tool.h"
#include "vendor_modules.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace maintest {
namespace {

std::string Tool(const std::string& path, const std::vector<std::string>& args) {
  auto r = qx::test::RunProgram(path, args);
  EXPECT_EQ(r.exitCode, 0) << path << " " << r.err;
  return r.out + r.err;
}

class MainDlgX11Test : public MainWndTest {
 protected:
  void SetUp() override {
    if (std::string(qx::soui::BackendName()) != "x11") GTEST_SKIP() << "needs a display (QX_BACKEND=x11)";
    MainWndTest::SetUp();
    machine_.Set("modules", qx::test::MissingVendorModules(true));
  }
};

TEST_F(MainDlgX11Test, TheMainWindowOnX11IsItsBackBufferWithTheProgramsClassAndTitle) {
  CMainDlg* dlg = CMainDlg::CreateMainWindow();
  ASSERT_NE(dlg->m_hWnd, nullptr);
  ShowWindow(dlg->m_hWnd, SW_SHOW);
  drv::PumpUntilIdle();
  ASSERT_TRUE(qx::soui::AwaitShown(dlg->m_hWnd));
  drv::PumpUntilIdle();
  const unsigned long xid = qx::soui::XWindowOf(dlg->m_hWnd);
  char hex[24];
  snprintf(hex, sizeof(hex), "0x%lx", xid);
  const std::string props = Tool("/usr/bin/xprop", {"-id", hex});
  EXPECT_NE(props.find("_NET_WM_NAME(UTF8_STRING) = \"栖云重装助手\""), std::string::npos) << props;
  EXPECT_NE(props.find("WM_CLASS(STRING) = \"qxrenewsystem\", \"MainClsQXSysReNew\""), std::string::npos) << props;
  const std::string back = ::testing::TempDir() + "main_back.png", screen = ::testing::TempDir() + "main_x11.png";
  // The server may present the first frame a moment after the window maps.
  std::string differing;
  for (int i = 0; i < 50 && differing != "0"; ++i) {
    drv::PumpUntilIdle();
    ASSERT_TRUE(drv::Shot(dlg->m_hWnd, back));
    ASSERT_TRUE(qx::soui::XShot(dlg->m_hWnd, screen));
    differing = qx::test::RunProgram("/usr/bin/compare", {"-metric", "AE", back, screen, "null:"}).err;
    if (differing != "0") usleep(100000);
  }
  EXPECT_EQ(differing, "0");
}

// Pumps until done() holds, for up to 5 s of real time. The manual clock stays: moving it would
// run the main window's start-up timers (the welcome dialog) under the dialog looked at.
bool Settles(const std::function<bool()>& done) {
  for (int i = 0; i < 250; ++i) {
    drv::PumpUntilIdle();
    if (done()) return true;
    usleep(20000);
  }
  return false;
}

// A cleaner whose work waits until the test lets it go.
class HeldCleaner : public CleanCacheDlg {
 public:
  std::atomic<bool> go{false};

 protected:
  std::vector<wchar_t> FixedDriveLetters() override {
    while (!go) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    return {};
  }
};

// Lets the cleaner go when the steps end, however they end (a failed assertion too).
struct LetGo {
  HeldCleaner& cleaner;
  ~LetGo() { cleaner.go = true; }
};

// The screen's pixel at a point, read as any other client would.
uint32_t ScreenPixel(POINT pt) {
  Display* d = XOpenDisplay(nullptr);
  if (!d) return 0xDEAD;
  XImage* image = XGetImage(d, DefaultRootWindow(d), pt.x, pt.y, 1, 1, AllPlanes, ZPixmap);
  const uint32_t p = image ? static_cast<uint32_t>(XGetPixel(image, 0, 0) & 0xFFFFFF) : 0xDEAD;
  if (image) XDestroyImage(image);
  XCloseDisplay(d);
  return p;
}

// Straight 0xAARRGGBB over an opaque pixel, as the headless screen composes them.
uint32_t Over(uint32_t src, uint32_t dst) {
  const uint32_t a = src >> 24;
  uint32_t out = 0;
  for (int shift = 0; shift < 24; shift += 8)
    out |= ((((src >> shift) & 0xFF) * a + ((dst >> shift) & 0xFF) * (255 - a) + 127) / 255) << shift;
  return out;
}

int Distance(uint32_t a, uint32_t b) {
  int most = 0;
  for (int shift = 0; shift < 24; shift += 8)
    most = std::max(most, std::abs(static_cast<int>((a >> shift) & 0xFF) - static_cast<int>((b >> shift) & 0xFF)));
  return most;
}

// A user's desktop: a bare display, or openbox with picom compositing the translucent windows.
class MainDlgX11DesktopTest : public MainDlgX11Test, public ::testing::WithParamInterface<bool> {
 protected:
  void SetUp() override {
    MainDlgX11Test::SetUp();
    if (IsSkipped() || !GetParam()) return;
    wm_ = std::make_unique<qx::test::Openbox>();
    ASSERT_TRUE(wm_->Running()) << "openbox did not start (scripts/packages.txt)";
    compositor_ = std::make_unique<qx::test::Picom>();
    ASSERT_TRUE(compositor_->Running()) << "picom did not start (scripts/packages.txt)";
  }
  void TearDown() override {
    MainDlgX11Test::TearDown();
    compositor_.reset();
    wm_.reset();
  }
  std::unique_ptr<qx::test::Openbox> wm_;
  std::unique_ptr<qx::test::Picom> compositor_;
};

INSTANTIATE_TEST_SUITE_P(Desktops, MainDlgX11DesktopTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           return std::string(info.param ? "OpenboxAndPicom" : "Bare");
                         });

// The cleaner's mask dims the main window as the headless screen does, and its dark panel stands
// out from the mask: drawn over a copy of what lies below on a bare display, blended by the
// compositor on a composited one.
TEST_P(MainDlgX11DesktopTest, TheMaskDimsTheMainWindowOnX11AndTheCleanersPanelStandsOut) {
  CMainDlg* dlg = CMainDlg::CreateMainWindow();
  ASSERT_NE(dlg->m_hWnd, nullptr);
  ShowWindow(dlg->m_hWnd, SW_SHOW);
  drv::PumpUntilIdle();
  ASSERT_TRUE(qx::soui::AwaitShown(dlg->m_hWnd));
  HeldCleaner cleaner;
  RECT main{};
  GetWindowRect(dlg->m_hWnd, &main);
  bool looked = false;
  drv::OnModal(L"LAYOUT:XML_CLEAN_CACHE_TIP", {[&] {
                 const LetGo letGo{cleaner};
                 SDlgBase* tip = cleaner.GetDialog();
                 ASSERT_NE(tip->GetMask(), nullptr);
                 const HWND mask = tip->GetMask()->m_hWnd;
                 ASSERT_TRUE(qx::soui::AwaitShown(tip->m_hWnd));
                 // A point of the main window's page and the panel's centre, in screen coordinates.
                 const POINT page{main.left + 600, main.top + 300};
                 RECT panel = tip->FindChildByName(L"wnd_clean_cache_tip")->GetWindowRect();
                 RECT at{};
                 GetWindowRect(tip->m_hWnd, &at);
                 const POINT centre{at.left + (panel.left + panel.right) / 2, at.top + panel.top + 4};
                 auto dimmed = [&](POINT pt) {
                   return Over(drv::Pixel(mask, pt.x - main.left, pt.y - main.top),
                               drv::Pixel(dlg->m_hWnd, pt.x - main.left, pt.y - main.top));
                 };
                 EXPECT_TRUE(Settles([&] { return Distance(ScreenPixel(page), dimmed(page)) <= 3; }))
                     << std::hex << ScreenPixel(page) << " for " << dimmed(page);
                 const uint32_t shown =
                     Over(drv::Pixel(tip->m_hWnd, centre.x - at.left, centre.y - at.top), dimmed(centre));
                 EXPECT_TRUE(Settles([&] { return Distance(ScreenPixel(centre), shown) <= 3; }))
                     << std::hex << ScreenPixel(centre) << " for " << shown;
                 EXPECT_GT(Distance(ScreenPixel(centre), dimmed(centre)), 40) << "the panel stands out";
                 looked = true;
               }});
  EXPECT_EQ(cleaner.DoModal(dlg->m_hWnd), 1);
  EXPECT_TRUE(looked);
}

// Wiping a stick as the user on a bare display does it: the confirmation's 确定, then the
// preparation dialog. The closed confirmation has left the screen when the preparation opens, and
// the preparation's first frame, its panel on the screen, comes before its loop serves anything:
// its worker ends at once here (the stick has gone), and that end is what its loop serves first.
TEST_F(MainDlgX11Test, OnX11AClosedDialogHasLeftAndTheNextOnesFirstFrameComesBeforeItsWork) {
  CMainDlg* dlg = CMainDlg::CreateMainWindow();
  ShowWindow(dlg->m_hWnd, SW_SHOW);
  drv::PumpUntilIdle();
  ASSERT_TRUE(qx::soui::AwaitShown(dlg->m_hWnd));
  RECT main{};
  GetWindowRect(dlg->m_hWnd, &main);
  // A point of its 确定, in screen coordinates.
  POINT button{};
  {
    CustomTextDlg confirm(L"提示", L"确定", L"取消", 320, 204);
    confirm.AddLine(L"该操作将删除所选U盘[16.00GB]的全部文件,");
    drv::OnModal(L"LAYOUT:XML_DLG_CUSTOM_TEXT", {[&] {
                   SDlgBase* box = confirm.GetDialog();
                   const RECT rc = box->FindChildByName(L"btn_confirm")->GetWindowRect();
                   const POINT local{rc.left + 4, (rc.top + rc.bottom) / 2};  // off its text
                   button = local;
                   ClientToScreen(box->m_hWnd, &button);
                   // On the screen for certain before the click, whatever the display does.
                   ASSERT_TRUE(Settles(
                       [&] { return ScreenPixel(button) == (drv::Pixel(box->m_hWnd, local.x, local.y) & 0xFFFFFF); }));
                   EXPECT_TRUE(drv::Click(L"btn_confirm"));
                 }});
    ASSERT_EQ(confirm.DoModal(dlg->m_hWnd), 1);
  }
  // Gone, its mask too, before the thread goes on to the next dialog.
  ASSERT_TRUE(qx::soui::XSyncDisplay());
  EXPECT_EQ(ScreenPixel(button), drv::Pixel(dlg->m_hWnd, button.x - main.left, button.y - main.top) & 0xFFFFFF)
      << "the confirmation has left the screen";
  UsbDeviceInfo gone;
  gone.DriveIndex = 0x80 + 9;
  gone.DisplayName = "16.00GB | QX USB Flash Disk USB Device";
  gone.Size = 16008609792ull;
  FormatTipDlg format(gone, false, false);
  SDlgBase* box = format.GetDialog();
  // The panel's pixel on the screen when the dialog's first frame was noted.
  std::optional<uint32_t> panelAtFrame;
  struct Observing {
    ~Observing() { SOUI::internal::FrameObserver() = nullptr; }
  } observing;
  SOUI::internal::FrameObserver() = [&](HWND hwnd) {
    if (hwnd != box->m_hWnd) return;
    const RECT strip = box->FindChildByName(L"text_show_tip")->GetParent()->GetWindowRect();
    POINT pt{strip.left + 6, (strip.top + strip.bottom) / 2};
    ClientToScreen(hwnd, &pt);
    panelAtFrame = ScreenPixel(pt);
  };
  bool looked = false;
  drv::OnModal(L"LAYOUT:XML_FORMAT_TIP", {}, nullptr, [&] {
    looked = true;
    ASSERT_NE(box->GetMask(), nullptr);
    const HWND mask = box->GetMask()->m_hWnd;
    const uint32_t dimmed = Over(drv::Pixel(mask, button.x - main.left, button.y - main.top),
                                 drv::Pixel(dlg->m_hWnd, button.x - main.left, button.y - main.top));
    EXPECT_LE(Distance(ScreenPixel(button), dimmed), 3)
        << "the confirmation has left: " << std::hex << ScreenPixel(button) << " for " << dimmed;
    ASSERT_TRUE(panelAtFrame.has_value()) << "no first frame yet";
    EXPECT_EQ(*panelAtFrame, 0x333333u) << "the first frame shows the panel";
  });
  EXPECT_EQ(format.DoModal(dlg->m_hWnd), 2);
  EXPECT_EQ(format.GetResult(), ERROR_DEV_NOT_EXIST);
  EXPECT_TRUE(looked);
}

// Which of our windows has the display's keyboard (0: none of them).
unsigned long FocusedXWindow() {
  Display* d = XOpenDisplay(nullptr);
  if (!d) return 0;
  ::Window to = 0;
  int revert = 0;
  XGetInputFocus(d, &to, &revert);
  XCloseDisplay(d);
  return to;
}

std::string Hex(unsigned long xid) {
  char hex[24];
  snprintf(hex, sizeof(hex), "0x%lx", xid);
  return hex;
}

// Where a window is on the screen, as another client sees it.
POINT XPlace(unsigned long xid) {
  Display* d = XOpenDisplay(nullptr);
  POINT at{-1, -1};
  int x = 0, y = 0;
  ::Window child = 0;
  if (d && XTranslateCoordinates(d, xid, DefaultRootWindow(d), 0, 0, &x, &y, &child)) at = POINT{x, y};
  if (d) XCloseDisplay(d);
  return at;
}

// The window manager's stacking of the windows given, bottom first (_NET_CLIENT_LIST_STACKING);
// with none given, of all the windows it manages.
std::vector<unsigned long> Stacking(const std::vector<unsigned long>& of = {}) {
  std::vector<unsigned long> order;
  Display* d = XOpenDisplay(nullptr);
  if (!d) return order;
  Atom type = 0;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  if (XGetWindowProperty(d, DefaultRootWindow(d), XInternAtom(d, "_NET_CLIENT_LIST_STACKING", False), 0, 1024, False,
                         XA_WINDOW, &type, &format, &count, &after, &data) == Success &&
      format == 32)
    for (unsigned long i = 0; i < count; ++i) {
      const unsigned long w = reinterpret_cast<::Window*>(data)[i];
      if (of.empty() || std::find(of.begin(), of.end(), w) != of.end()) order.push_back(w);
    }
  if (data) XFree(data);
  XCloseDisplay(d);
  return order;
}

std::string Hexes(const std::vector<unsigned long>& xids) {
  std::string text;
  for (unsigned long xid : xids) text += Hex(xid) + " ";
  return text;
}

// The server takes the move before the click. (xdotool's --sync would wait for a move that never
// comes when the pointer is there already.)
void ClickAt(POINT at) {
  Tool("/usr/bin/xdotool", {"mousemove", std::to_string(at.x), std::to_string(at.y), "click", "1"});
}

// Under a window manager (openbox) a dialog's mask is no window of its own: it takes no keyboard,
// asks for no attention, has no move of its own, stays off task bars and pagers and belongs to the
// main window; the dialog has the keyboard when it opens, after a click on the dimmed area and
// after the main window comes back from its icon (openbox gives it: the dialog is modal); a close
// of the mask is the dialog's own close (the agreement ends as by its ×: declined).
TEST_F(MainDlgX11Test, TheMaskOnX11TakesNoFocusAndItsCloseIsTheDialogs) {
  qx::test::Openbox wm;
  ASSERT_TRUE(wm.Running()) << "openbox did not start (scripts/packages.txt)";
  CMainDlg* dlg = CMainDlg::CreateMainWindow();
  ShowWindow(dlg->m_hWnd, SW_SHOW);
  SetForegroundWindow(dlg->m_hWnd);
  drv::PumpUntilIdle();
  ASSERT_TRUE(qx::soui::AwaitShown(dlg->m_hWnd));
  const unsigned long mainId = qx::soui::XWindowOf(dlg->m_hWnd);
  ProtocolDlg agreement(L"Win 10 专业版");
  bool looked = false;
  drv::OnModal(L"LAYOUT:XML_DLG_PROTOCOL", {[&] {
                 SDlgBase* box = agreement.GetDialog();
                 ASSERT_NE(box->GetMask(), nullptr);
                 const HWND mask = box->GetMask()->m_hWnd;
                 ASSERT_TRUE(qx::soui::AwaitShown(box->m_hWnd));
                 const unsigned long maskId = qx::soui::XWindowOf(mask), boxId = qx::soui::XWindowOf(box->m_hWnd);
                 const std::string props = Tool("/usr/bin/xprop", {"-id", Hex(maskId)});
                 EXPECT_NE(props.find("Client accepts input or input focus: False"), std::string::npos) << props;
                 EXPECT_NE(props.find("_NET_WM_STATE_SKIP_TASKBAR"), std::string::npos) << props;
                 EXPECT_NE(props.find("_NET_WM_STATE_SKIP_PAGER"), std::string::npos) << props;
                 EXPECT_NE(props.find("WM_TRANSIENT_FOR(WINDOW): window id # " + Hex(mainId)), std::string::npos)
                     << props;
                 auto focused = [&](const char* when) {
                   EXPECT_TRUE(Settles([&] { return FocusedXWindow() == boxId; }))
                       << when << ": " << Hex(FocusedXWindow()) << " has the keyboard, not " << Hex(boxId);
                 };
                 focused("opened");
                 auto asksNothing = [&](const char* when) {
                   const std::string state = Tool("/usr/bin/xprop", {"-id", Hex(maskId), "_NET_WM_STATE"});
                   EXPECT_EQ(state.find("DEMANDS_ATTENTION"), std::string::npos) << when << ": " << state;
                 };
                 asksNothing("opened");
                 const std::string actions = Tool("/usr/bin/xprop", {"-id", Hex(maskId), "_NET_WM_ALLOWED_ACTIONS"});
                 EXPECT_EQ(actions.find("_NET_WM_ACTION_MOVE"), std::string::npos) << actions;
                 // An Alt+drag on it moves nothing.
                 RECT dimmed{};
                 GetWindowRect(mask, &dimmed);
                 const POINT grip{dimmed.left + 40, dimmed.top + 120}, placed = XPlace(maskId);
                 // In steps that openbox takes one by one, as a hand's: it starts a move on the first.
                 auto step = [&](const std::vector<std::string>& args) {
                   Tool("/usr/bin/xdotool", args);
                   EXPECT_TRUE(wm.CaughtUp());
                 };
                 step({"mousemove", "--sync", std::to_string(grip.x), std::to_string(grip.y), "keydown", "alt",
                       "mousedown", "1"});
                 for (int i = 1; i <= 3; ++i)
                   step({"mousemove", std::to_string(grip.x + 30 * i), std::to_string(grip.y + 20 * i)});
                 step({"mouseup", "1", "keyup", "alt"});
                 const POINT dragged = XPlace(maskId);
                 EXPECT_TRUE(dragged.x == placed.x && dragged.y == placed.y) << dragged.x << "," << dragged.y;
                 ClickAt(grip);
                 focused("a click on the dimmed area");
                 Tool("/usr/bin/xdotool", {"windowminimize", "--sync", std::to_string(mainId)});
                 drv::PumpUntilIdle();
                 Tool("/usr/bin/xdotool", {"windowactivate", std::to_string(mainId)});
                 focused("restored");
                 asksNothing("restored");
                 // A window manager's close, as openbox sends it.
                 Display* d = XOpenDisplay(nullptr);
                 XEvent e{};
                 e.xclient.type = ClientMessage;
                 e.xclient.window = maskId;
                 e.xclient.message_type = XInternAtom(d, "WM_PROTOCOLS", False);
                 e.xclient.format = 32;
                 e.xclient.data.l[0] = static_cast<long>(XInternAtom(d, "WM_DELETE_WINDOW", False));
                 XSendEvent(d, maskId, False, NoEventMask, &e);
                 XCloseDisplay(d);
                 looked = true;
               }});
  EXPECT_EQ(agreement.DoModal(dlg->m_hWnd), 8) << "declined, as by its ×";
  EXPECT_TRUE(looked);
  EXPECT_TRUE(IsWindowEnabled(dlg->m_hWnd));
}

// Under a window manager (openbox, picom compositing) the main window, its mask and the dialog
// come forward together and in that order, as an owner and its owned windows do on Windows: after
// a click on another program and then on the dimmed area, after Alt+Tab from the other program
// and after a click on the dialog; and the dialog has the keyboard.
TEST_F(MainDlgX11Test, TheMainWindowItsMaskAndTheDialogComeForwardTogetherOnX11) {
  qx::test::Openbox wm;
  ASSERT_TRUE(wm.Running()) << "openbox did not start (scripts/packages.txt)";
  qx::test::Picom compositor;
  ASSERT_TRUE(compositor.Running()) << "picom did not start (scripts/packages.txt)";
  CMainDlg* dlg = CMainDlg::CreateMainWindow();
  ShowWindow(dlg->m_hWnd, SW_SHOW);
  SetForegroundWindow(dlg->m_hWnd);
  drv::PumpUntilIdle();
  ASSERT_TRUE(qx::soui::AwaitShown(dlg->m_hWnd));
  RECT main{};
  GetWindowRect(dlg->m_hWnd, &main);
  HeldCleaner cleaner;
  bool looked = false;
  drv::OnModal(
      L"LAYOUT:XML_CLEAN_CACHE_TIP", {[&] {
        const LetGo letGo{cleaner};
        SDlgBase* tip = cleaner.GetDialog();
        ASSERT_NE(tip->GetMask(), nullptr);
        ASSERT_TRUE(qx::soui::AwaitShown(tip->m_hWnd));
        const unsigned long ours[] = {qx::soui::XWindowOf(dlg->m_hWnd), qx::soui::XWindowOf(tip->GetMask()->m_hWnd),
                                      qx::soui::XWindowOf(tip->m_hWnd)};
        // Another program's window over the main window's lower right edge, clear of the
        // dialog; a click on its part outside the main window raises it.
        const POINT other{main.right - 100, main.bottom - 160};
        qx::test::QuietProcess xmessage({"xmessage", "-geometry",
                                         ("260x80+" + std::to_string(other.x) + "+" + std::to_string(other.y)).c_str(),
                                         "another program"});
        unsigned long otherId = 0;
        ASSERT_TRUE(Settles([&] {
          for (unsigned long w : Stacking())
            if (std::find(std::begin(ours), std::end(ours), w) == std::end(ours)) otherId = w;
          return otherId != 0;
        })) << "xmessage did not show";
        const std::vector<unsigned long> together{otherId, ours[0], ours[1], ours[2]};
        RECT panel = tip->FindChildByName(L"wnd_clean_cache_tip")->GetWindowRect(), at{};
        GetWindowRect(tip->m_hWnd, &at);
        struct Case {
          const char* what;
          std::function<void()> back;
        } cases[] = {
            {"a click on the dimmed area",
             [&] {
               ClickAt(POINT{main.left + 40, main.top + 120});
             }},
            {"Alt+Tab",
             [&] {
               Tool("/usr/bin/xdotool", {"key", "alt+Tab"});
             }},
            {"a click on the dialog",
             [&] {
               ClickAt(POINT{at.left + (panel.left + panel.right) / 2, at.top + panel.top + 4});
             }},
        };
        for (const Case& c : cases) {
          SCOPED_TRACE(c.what);
          // Below its title bar, where two clicks in a row maximise it.
          ClickAt(POINT{other.x + 200, other.y + 40});
          ASSERT_TRUE(Settles([&] { return Stacking(together).back() == otherId; }))
              << "the other program is not on top: " << Hexes(Stacking(together));
          c.back();
          EXPECT_TRUE(Settles([&] { return Stacking(together) == together; }))
              << Hexes(Stacking(together)) << "for " << Hexes(together);
          EXPECT_TRUE(Settles([&] { return FocusedXWindow() == ours[2]; }))
              << Hex(FocusedXWindow()) << " has the keyboard";
        }
        looked = true;
      }});
  EXPECT_EQ(cleaner.DoModal(dlg->m_hWnd), 1);
  EXPECT_TRUE(looked);
}

}  // namespace
}  // namespace maintest
