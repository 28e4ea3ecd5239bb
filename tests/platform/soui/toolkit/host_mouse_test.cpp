// Hosts and the mouse: cursors, the caption, maximising, sizing limits, the resize border, the
// wheel, double clicks, leaving, mouse activation, icons, following the root's size, drop targets.
#include <gtest/gtest.h>
#include <ole2.h>

#include "SDriver.h"
#include "host_support.h"
#include "qx/clock.h"
#include "qx/faults.h"
#include "qx/mouse.h"
#include "qx/soui.h"
#include "qx/testing.h"
#include "untouched.h"

namespace toolkittest {
namespace {

// Takes the wheel and keeps the sum of its deltas.
class WheelWnd : public SWindow {
 public:
  SOUI_CLASS_NAME(WheelWnd, SWindow, L"wheelwnd")
 public:
  int sum = 0;

 protected:
  BOOL ProcessSwndMessage(UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lResult) override {
    if (uMsg == WM_MOUSEWHEEL) {
      sum += GET_WHEEL_DELTA_WPARAM(wParam);
      return TRUE;
    }
    return SWindow::ProcessSwndMessage(uMsg, wParam, lParam, lResult);
  }
};

// A host that never takes activation from a click, as popup menus do.
class NoActivateHost : public SHostWnd {
 public:
  BEGIN_MSG_MAP_EX(NoActivateHost)
  MESSAGE_HANDLER_EX(WM_MOUSEACTIVATE, OnMouseActivate)
  CHAIN_MSG_MAP(SHostWnd)
  END_MSG_MAP()
  LRESULT OnMouseActivate(UINT, WPARAM, LPARAM) { return MA_NOACTIVATE; }
};

class HostMouse : public HostTest {
 protected:
  void SetUp() override {
    qx::mouse::Reset();
    HostTest::SetUp();
    app_->RegisterWindowClass<WheelWnd>();
  }
  void TearDown() override {
    HostTest::TearDown();
    qx::mouse::Reset();
    qx::faults::Clear();
  }
  static RECT WindowRect(HWND h) {
    RECT r{};
    GetWindowRect(h, &r);
    return r;
  }
  static RECT WorkArea() {
    MONITORINFO mi{};
    mi.cbSize = sizeof(mi);
    GetMonitorInfoW(MonitorFromPoint(POINT{0, 0}, MONITOR_DEFAULTTOPRIMARY), &mi);
    return mi.rcWork;
  }
  qx::test::TempMachine machine_{qx::machine::Json{{"clock", {{"mode", "manual"}}}}};
};

bool SameRect(const RECT& a, const RECT& b) {
  return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

TEST_F(HostMouse, CursorAttributeGivesTheShapeOverTheWindow) {
  SHostWnd host;
  Show(host,
       "<window name='hand' pos='0,0' size='40,20' cursor='hand'/>"
       "<window name='ibeam' pos='50,0' size='40,20' cursor='IBeam'/>"
       "<window name='wait' pos='100,0' size='40,20' cursor='wait'/>"
       "<window name='cross' pos='150,0' size='40,20' cursor='cross'/>"
       "<window name='help' pos='200,0' size='40,20' cursor='help'/>"
       "<window name='sizewe' pos='250,0' size='40,20' cursor='sizewe'/>"
       "<window name='plain' pos='0,50' size='40,20'/>"
       "<window name='odd' pos='50,50' size='40,20' cursor='no-such'/>"
       "<window name='off' pos='100,50' size='40,20' cursor='hand' enable='0'/>"
       "<link name='link' pos='150,50' size='40,20'>help</link>");
  struct Case {
    const wchar_t* name;
    int shape;
  } cases[] = {{L"hand", 32649},   {L"ibeam", 32513}, {L"wait", 32514}, {L"cross", 32515}, {L"help", 32651},
               {L"sizewe", 32644}, {L"plain", 32512}, {L"odd", 32512},  {L"off", 32512},   {L"link", 32649}};
  for (const auto& c : cases) {
    qx::soui::MoveTo(Centre(host, c.name));
    EXPECT_EQ(qx::mouse::CursorId(GetCursor()), c.shape) << XmlU(c.name);
  }
}

TEST_F(HostMouse, CaptionDragMovesTheHostByTheCursorsDelta) {
  SHostWnd host;
  Show(host, "<caption name='cap' pos='0,0' size='400,40'><button name='b' pos='300,5' size='40,30'/></caption>");
  qx::soui::MoveTo(POINT{150, 120});
  qx::soui::Press();
  drv::PumpUntilIdle();
  qx::soui::MoveTo(POINT{180, 140});
  qx::soui::MoveTo(POINT{175, 150});
  qx::soui::Release();
  drv::PumpUntilIdle();
  EXPECT_TRUE(SameRect(WindowRect(host.m_hWnd), RECT{125, 130, 525, 430}));
  EXPECT_TRUE(Fired().empty());
  // A button on the caption is still a button.
  ASSERT_TRUE(drv::Click(L"b"));
  drv::PumpUntilIdle();
  EXPECT_EQ(Fired(), (Ev{{L"b", 8107}, {L"b", 10000}}));
  EXPECT_TRUE(SameRect(WindowRect(host.m_hWnd), RECT{125, 130, 525, 430}));
}

TEST_F(HostMouse, CaptionDoubleClickMaximisesAndRestoresOnlyResizableHosts) {
  for (bool resizable : {true, false}) {
    SHostWnd host;
    ShowXml(host, std::string("<SOUI width='400' height='300' resizable='") + (resizable ? "1" : "0") +
                      "'><root><caption name='cap' pos='0,0' size='400,40'/></root></SOUI>");
    qx::soui::DoubleClick(POINT{200, 110});
    drv::PumpUntilIdle();
    EXPECT_EQ(IsZoomed(host.m_hWnd) != FALSE, resizable);
    if (resizable) {
      EXPECT_TRUE(SameRect(WindowRect(host.m_hWnd), WorkArea()));
      RECT root = host.GetWindowRect();
      EXPECT_EQ(root.right, WorkArea().right - WorkArea().left);
      qx::clock::Advance(1000);
      qx::soui::DoubleClick(POINT{200, 10});
      drv::PumpUntilIdle();
      EXPECT_FALSE(IsZoomed(host.m_hWnd));
    }
    EXPECT_TRUE(SameRect(WindowRect(host.m_hWnd), RECT{100, 100, 500, 400}));
    qx::clock::Advance(1000);
  }
}

TEST_F(HostMouse, MaximiseFillsTheWorkAreaAndMinSizeIsScaled) {
  SHostWnd host;
  ShowXml(host, "<SOUI width='400' height='300' minsize='300dp,200dp'><root/></SOUI>");
  struct Case {
    int scale;
    POINT min;
  } cases[] = {{100, {300, 200}}, {150, {450, 300}}};
  for (const auto& c : cases) {
    host.SSendMessage(UM_SETSCALE, c.scale);
    MINMAXINFO mmi{};
    SendMessageW(host.m_hWnd, WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&mmi));
    EXPECT_EQ(mmi.ptMinTrackSize.x, c.min.x) << c.scale;
    EXPECT_EQ(mmi.ptMinTrackSize.y, c.min.y) << c.scale;
    EXPECT_EQ(mmi.ptMaxSize.x, WorkArea().right - WorkArea().left);
    EXPECT_EQ(mmi.ptMaxSize.y, WorkArea().bottom - WorkArea().top);
  }
  SendMessageW(host.m_hWnd, WM_SYSCOMMAND, SC_MAXIMIZE, 0);
  EXPECT_TRUE(SameRect(WindowRect(host.m_hWnd), WorkArea()));
}

TEST_F(HostMouse, ResizableMarginIsAResizeBorderDraggedWithinMinSize) {
  SHostWnd host;
  ShowXml(host, "<SOUI width='400' height='300' margin='10,10,10,10' resizable='1' minsize='300,200'><root/></SOUI>");
  struct Case {
    POINT pt;
    LRESULT hit;
  } cases[] = {{{105, 200}, HTLEFT},       {{495, 200}, HTRIGHT},       {{300, 105}, HTTOP},
               {{300, 395}, HTBOTTOM},     {{105, 105}, HTTOPLEFT},     {{495, 105}, HTTOPRIGHT},
               {{105, 395}, HTBOTTOMLEFT}, {{495, 395}, HTBOTTOMRIGHT}, {{300, 200}, HTCLIENT}};
  for (const auto& c : cases)
    EXPECT_EQ(SendMessageW(host.m_hWnd, WM_NCHITTEST, 0, MAKELPARAM(c.pt.x, c.pt.y)), c.hit) << c.pt.x << "," << c.pt.y;
  qx::soui::MoveTo(POINT{495, 200});
  EXPECT_EQ(qx::mouse::CursorId(GetCursor()), 32644);
  qx::soui::Press();
  drv::PumpUntilIdle();
  qx::soui::MoveTo(POINT{300, 200});
  qx::soui::Release();
  drv::PumpUntilIdle();
  EXPECT_TRUE(SameRect(WindowRect(host.m_hWnd), RECT{100, 100, 400, 400}));
  EXPECT_EQ(host.GetWindowRect().right, 300);

  SHostWnd fixed;
  ShowXml(fixed, "<SOUI width='400' height='300' margin='10,10,10,10'><root/></SOUI>", 600, 100);
  EXPECT_EQ(SendMessageW(fixed.m_hWnd, WM_NCHITTEST, 0, MAKELPARAM(605, 200)), HTCLIENT);
}

TEST_F(HostMouse, WheelGoesToTheHoveredWindowWithSendWheel2HoverElseToTheFocusedOne) {
  for (bool toHover : {true, false}) {
    SHostWnd host;
    ShowXml(host, std::string("<SOUI width='400' height='300' sendWheel2Hover='") + (toHover ? "1" : "0") +
                      "'><root><wheelwnd name='list' pos='0,0' size='200,200'><window name='row' pos='0,0' "
                      "size='200,20'/></wheelwnd><wheelwnd name='focused' pos='0,220' size='200,40'/></root></SOUI>");
    host.FindChildByName(L"focused")->SetFocus();
    qx::soui::MoveTo(Centre(host, L"row"));
    qx::soui::Wheel(-WHEEL_DELTA);
    qx::soui::Wheel(-WHEEL_DELTA);
    drv::PumpUntilIdle();
    // Unhandled by the row, the hovered wheel bubbles up to its list.
    EXPECT_EQ(static_cast<WheelWnd*>(host.FindChildByName(L"list"))->sum, toHover ? -2 * WHEEL_DELTA : 0);
    EXPECT_EQ(static_cast<WheelWnd*>(host.FindChildByName(L"focused"))->sum, toHover ? 0 : -2 * WHEEL_DELTA);
  }
}

TEST_F(HostMouse, DoubleClickIsASecondPressOfTheWindow) {
  SHostWnd host;
  Show(host, "<button name='b' pos='10,10' size='80,30'/><check name='c' pos='10,50' size='80,20'/>");
  qx::soui::DoubleClick(Centre(host, L"b"));
  drv::PumpUntilIdle();
  EXPECT_EQ(Fired(), (Ev{{L"b", 8107}, {L"b", 10000}, {L"b", 8107}, {L"b", 10000}}));
  qx::clock::Advance(1000);
  qx::soui::DoubleClick(Centre(host, L"c"));
  drv::PumpUntilIdle();
  EXPECT_FALSE(host.FindChildByName(L"c")->IsChecked());
}

TEST_F(HostMouse, LeavingTheHostEndsTheHover) {
  SHostWnd host;
  Show(host, "<window name='t' pos='0,0' size='400,300' trackMouseEvent='1'/>");
  qx::soui::MoveTo(POINT{200, 200});
  drv::PumpUntilIdle();
  EXPECT_TRUE(host.FindChildByName(L"t")->GetState() & WndState_Hover);
  qx::soui::MoveTo(POINT{1000, 900});
  drv::PumpUntilIdle();
  EXPECT_FALSE(host.FindChildByName(L"t")->GetState() & WndState_Hover);
  EXPECT_EQ(Fired(), (Ev{{L"t", 9000}, {L"t", 9001}}));
  // Back in: tracked again.
  qx::soui::MoveTo(POINT{200, 200});
  qx::soui::MoveTo(POINT{1000, 900});
  drv::PumpUntilIdle();
  EXPECT_EQ(Fired(), (Ev{{L"t", 9000}, {L"t", 9001}}));
}

TEST_F(HostMouse, NoActivateHostTakesClicksWithoutActivation) {
  SHostWnd main;
  Show(main, "<button name='m' pos='0,0' size='40,20'/>", 600, 100);
  NoActivateHost menu;
  ShowXml(menu, "<SOUI width='200' height='100'><root><button name='item' pos='0,0' size='200,30'/></root></SOUI>");
  SetForegroundWindow(main.m_hWnd);
  ASSERT_TRUE(drv::Click(L"item"));
  drv::PumpUntilIdle();
  EXPECT_EQ(Fired(), (Ev{{L"item", 8107}, {L"item", 10000}}));
  EXPECT_EQ(GetForegroundWindow(), main.m_hWnd);
  // An ordinary host is activated by the click.
  SetForegroundWindow(menu.m_hWnd);
  ASSERT_TRUE(drv::Click(L"m"));
  drv::PumpUntilIdle();
  EXPECT_EQ(GetForegroundWindow(), main.m_hWnd);
}

TEST_F(HostMouse, IconsOfTheLayoutGoToTheWindow) {
  SHostWnd host;
  ShowXml(host, "<SOUI width='100' height='100' bigIcon='ICON_LOGO:32' smallIcon='ICON_LOGO:16'><root/></SOUI>");
  struct Case {
    WPARAM kind;
    DWORD size;
  } cases[] = {{ICON_BIG, 32}, {ICON_SMALL, 16}};
  for (const auto& c : cases) {
    HICON icon = reinterpret_cast<HICON>(SendMessageW(host.m_hWnd, WM_GETICON, c.kind, 0));
    ASSERT_NE(icon, nullptr);
    ICONINFO info{};
    ASSERT_TRUE(GetIconInfo(icon, &info));
    BITMAP bm{};
    GetObjectW(info.hbmColor, sizeof(bm), &bm);
    EXPECT_EQ(static_cast<DWORD>(bm.bmWidth), c.size);
    DeleteObject(info.hbmColor);
    DeleteObject(info.hbmMask);
  }
}

TEST_F(HostMouse, MinusOneSizeFollowsTheRootOnEveryRelayoutAndScale) {
  SHostWnd host;
  ShowXml(host, "<SOUI><root><window name='w' pos='0,0' size='120dp,80dp'/></root></SOUI>", 100, 100, -1, -1);
  EXPECT_TRUE(SameRect(WindowRect(host.m_hWnd), RECT{100, 100, 220, 180}));
  host.FindChildByName(L"w")->SetAttribute(L"size", L"200dp,100dp", FALSE);
  drv::PumpUntilIdle();
  EXPECT_TRUE(SameRect(WindowRect(host.m_hWnd), RECT{100, 100, 300, 200}));
  SendMessageW(host.m_hWnd, UM_SETSCALE, 200, 0);
  EXPECT_EQ(host.GetScale(), 200);
  EXPECT_TRUE(SameRect(WindowRect(host.m_hWnd), RECT{100, 100, 500, 300}));
  // A given size stays.
  SHostWnd fixed;
  ShowXml(fixed, "<SOUI><root><window name='w' pos='0,0' size='120,80'/></root></SOUI>", 100, 100, 300, 300);
  fixed.FindChildByName(L"w")->SetAttribute(L"size", L"200,100", FALSE);
  drv::PumpUntilIdle();
  EXPECT_TRUE(SameRect(WindowRect(fixed.m_hWnd), RECT{100, 100, 400, 400}));
}

TEST_F(HostMouse, DropTargetRegistersAndRefusesDrops) {
  SHostWnd host;
  Show(host, "");
  IDropTarget* target = host.GetDropTarget();
  ASSERT_NE(target, nullptr);
  EXPECT_EQ(host.GetDropTarget(), target);
  DWORD effect = DROPEFFECT_COPY;
  EXPECT_EQ(target->DragEnter(nullptr, 0, POINTL{0, 0}, &effect), S_OK);
  EXPECT_EQ(effect, static_cast<DWORD>(DROPEFFECT_NONE));
  EXPECT_EQ(RegisterDragDrop(host.m_hWnd, target), S_OK);
  EXPECT_EQ(RevokeDragDrop(host.m_hWnd), S_OK);
  qx::faults::Add({{"call", "RegisterDragDrop"}, {"error", 0x8007000E}});
  EXPECT_EQ(RegisterDragDrop(host.m_hWnd, target), E_OUTOFMEMORY);
}

TEST_F(HostMouse, DropTargetHandsADragToTheTargetOfTheWindowUnderTheCursor) {
  LoggedDropTarget a, other;
  CAutoRefPtr<IDropTarget> dispatcher;
  {
    SHostWnd host;
    Show(host, "<window name='a' pos='0,0' size='100,100'/><window name='b' pos='100,0' size='100,100'/>");
    const SWND swndA = host.FindChildByName(L"a")->GetSwnd();
    EXPECT_TRUE(host.RegisterDragDrop(swndA, &a));
    EXPECT_FALSE(host.RegisterDragDrop(swndA, &other)) << "the first registration stays";
    EXPECT_FALSE(host.RegisterDragDrop(host.FindChildByName(L"b")->GetSwnd(), nullptr));
    EXPECT_EQ(a.refs, 2u);
    EXPECT_EQ(other.refs, 1u);
    dispatcher = host.GetDropTarget();
    const POINT ca = Centre(host, L"a"), cb = Centre(host, L"b");
    const POINTL overA{ca.x, ca.y}, overB{cb.x, cb.y};
    enum Call { kEnter, kOver, kLeave, kDrop };
    struct Step {
      const char* what;
      Call call;
      POINTL pt;
      const char* log;  // what a hears
      DWORD effect;
    } steps[] = {
        {"enters a", kEnter, overA, "enter", DROPEFFECT_COPY},
        {"stays on a", kOver, overA, "over", DROPEFFECT_COPY},
        {"moves onto b", kOver, overB, "leave", DROPEFFECT_NONE},
        {"stays on b", kOver, overB, "", DROPEFFECT_NONE},
        {"comes back to a", kOver, overA, "enter", DROPEFFECT_COPY},
        {"drops on a", kDrop, overA, "drop", DROPEFFECT_COPY},
        {"enters b", kEnter, overB, "", DROPEFFECT_NONE},
        {"drops on a straight from b", kDrop, overA, "enter drop", DROPEFFECT_COPY},
        {"enters a again", kEnter, overA, "enter", DROPEFFECT_COPY},
        {"leaves the host", kLeave, overA, "leave", qx::test::kUntouched},
    };
    for (const auto& s : steps) {
      SCOPED_TRACE(s.what);
      a.log.clear();
      DWORD effect = qx::test::kUntouched;
      HRESULT hr = s.call == kEnter  ? dispatcher->DragEnter(nullptr, 0, s.pt, &effect)
                   : s.call == kOver ? dispatcher->DragOver(0, s.pt, &effect)
                   : s.call == kDrop ? dispatcher->Drop(nullptr, 0, s.pt, &effect)
                                     : dispatcher->DragLeave();
      EXPECT_EQ(hr, S_OK);
      EXPECT_EQ(a.log, s.log);
      EXPECT_EQ(effect, s.effect);
    }
    EXPECT_EQ(other.log, "");
  }
  EXPECT_EQ(a.refs, 1u) << "the host lets its registrations go";
  DWORD effect = DROPEFFECT_COPY;
  EXPECT_EQ(dispatcher->DragEnter(nullptr, 0, POINTL{150, 150}, &effect), S_OK) << "outlives its host";
  EXPECT_EQ(effect, static_cast<DWORD>(DROPEFFECT_NONE));
}

}  // namespace
}  // namespace toolkittest
