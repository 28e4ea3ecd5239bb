// The synthetic mouse at the window layer: message order, activation, capture, cursors,
// tracking, double clicks, the wheel, moving and sizing by the cursor, maximising, drop targets.
#include <gtest/gtest.h>
#include <ole2.h>
#include <windows.h>

#include <vector>

#include "host_files.h"
#include "qx/clock.h"
#include "qx/faults.h"
#include "qx/machine.h"
#include "qx/mouse.h"
#include "qx/testing.h"
#include "test_window.h"

using qx::test::MakeWindow;

namespace {

class Mouse : public ::testing::Test {
 protected:
  void SetUp() override { qx::mouse::Reset(); }
  void TearDown() override {
    Drain();
    qx::mouse::Reset();
    qx::faults::Clear();
  }
  static void Drain() {
    MSG m;
    while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&m);
  }
  // A shown window at the rectangle that logs the mouse's messages and answers WM_NCHITTEST
  // and WM_MOUSEACTIVATE as told.
  HWND Logged(RECT r, LRESULT hit = HTCLIENT, LRESULT activate = MA_ACTIVATE, DWORD style = 0) {
    HWND h = MakeWindow(
        [this, hit, activate](HWND w, UINT m, WPARAM wp, LPARAM lp) -> LRESULT {
          if ((m >= WM_MOUSEFIRST && m <= WM_MOUSELAST) || m == WM_NCHITTEST || m == WM_SETCURSOR ||
              m == WM_MOUSEACTIVATE || m == WM_MOUSELEAVE || m == WM_MOUSEHOVER || m == WM_CAPTURECHANGED ||
              (m >= WM_NCMOUSEMOVE && m <= WM_NCMBUTTONUP))
            log.push_back({w, m, wp, lp});
          if (m == WM_NCHITTEST) return hit;
          if (m == WM_MOUSEACTIVATE) return activate;
          if (m == WM_GETMINMAXINFO && onMinMax) onMinMax(reinterpret_cast<MINMAXINFO*>(lp));
          return DefWindowProcW(w, m, wp, lp);
        },
        L"", style);
    SetWindowPos(h, HWND_TOP, r.left, r.top, r.right - r.left, r.bottom - r.top, SWP_SHOWWINDOW);
    return h;
  }
  std::vector<UINT> Messages() {
    std::vector<UINT> out;
    for (auto& e : log) out.push_back(e.msg);
    log.clear();
    return out;
  }
  struct Entry {
    HWND hwnd;
    UINT msg;
    WPARAM wp;
    LPARAM lp;
  };
  std::vector<Entry> log;
  std::function<void(MINMAXINFO*)> onMinMax;
  qx::test::TempMachine machine_{qx::machine::Json{{"clock", {{"mode", "manual"}}}}};
};

TEST_F(Mouse, HitTestAndCursorComeBeforeEachMessageActivationFirstOnAnInactiveWindow) {
  HWND back = Logged(RECT{0, 0, 100, 100});
  HWND front = Logged(RECT{200, 0, 300, 100});
  ASSERT_EQ(GetForegroundWindow(), front);
  qx::mouse::Move(POINT{10, 10});
  Drain();
  EXPECT_EQ(Messages(), (std::vector<UINT>{WM_NCHITTEST, WM_SETCURSOR, WM_MOUSEMOVE}));
  qx::mouse::Press(qx::mouse::kLeft);
  Drain();
  qx::mouse::Release(qx::mouse::kLeft);
  Drain();
  EXPECT_EQ(Messages(), (std::vector<UINT>{WM_NCHITTEST, WM_MOUSEACTIVATE, WM_SETCURSOR, WM_LBUTTONDOWN, WM_NCHITTEST,
                                           WM_SETCURSOR, WM_LBUTTONUP}));
  EXPECT_EQ(GetForegroundWindow(), back);
  // Client coordinates, the button held in wParam.
  qx::clock::Advance(1000);
  qx::mouse::Press(qx::mouse::kLeft);
  Drain();
  ASSERT_EQ(log.back().msg, static_cast<UINT>(WM_LBUTTONDOWN));
  EXPECT_EQ(log.back().wp, static_cast<WPARAM>(MK_LBUTTON));
  EXPECT_EQ(log.back().lp, MAKELPARAM(10, 10));
  qx::mouse::Release(qx::mouse::kLeft);
  DestroyWindow(back);
  DestroyWindow(front);
}

TEST_F(Mouse, MouseActivateAnswers) {
  struct Case {
    LRESULT answer;
    bool activates;
    bool delivered;
  } cases[] = {
      {MA_ACTIVATE, true, true},
      {MA_ACTIVATEANDEAT, true, false},
      {MA_NOACTIVATE, false, true},
      {MA_NOACTIVATEANDEAT, false, false},
  };
  for (const auto& c : cases) {
    HWND menu = Logged(RECT{0, 0, 100, 100}, HTCLIENT, c.answer);
    HWND owner = Logged(RECT{200, 0, 300, 100});
    log.clear();
    qx::mouse::Move(POINT{5, 5});
    qx::mouse::Press(qx::mouse::kLeft);
    qx::mouse::Release(qx::mouse::kLeft);
    Drain();
    bool down = false;
    for (auto& e : log) down = down || e.msg == WM_LBUTTONDOWN;
    EXPECT_EQ(down, c.delivered) << c.answer;
    EXPECT_EQ(GetForegroundWindow(), c.activates ? menu : owner) << c.answer;
    DestroyWindow(menu);
    DestroyWindow(owner);
    log.clear();
  }
}

// A popup that never takes the activation keeps the foreground where it was while its click
// still reaches it; a click on another top-level window of the process activates that one.
TEST_F(Mouse, ANoActivatePopupNeverBecomesForegroundButAnotherWindowsClickDoes) {
  HWND other = Logged(RECT{400, 0, 500, 100});
  HWND owner = Logged(RECT{200, 0, 300, 100});
  HWND popup = MakeWindow(
      [this](HWND w, UINT m, WPARAM wp, LPARAM lp) -> LRESULT {
        if (m == WM_LBUTTONDOWN || m == WM_MOUSEACTIVATE) log.push_back({w, m, wp, lp});
        return DefWindowProcW(w, m, wp, lp);
      },
      L"", WS_POPUP, nullptr, WS_EX_NOACTIVATE | WS_EX_TOOLWINDOW | WS_EX_TOPMOST);
  SetWindowPos(popup, HWND_TOPMOST, 0, 0, 100, 100, SWP_SHOWWINDOW | SWP_NOACTIVATE);
  ASSERT_EQ(GetForegroundWindow(), owner);
  EXPECT_NE(GetActiveWindow(), popup);
  log.clear();
  qx::mouse::Move(POINT{5, 5});
  qx::mouse::Press(qx::mouse::kLeft);
  qx::mouse::Release(qx::mouse::kLeft);
  Drain();
  EXPECT_EQ(Messages(), (std::vector<UINT>{WM_MOUSEACTIVATE, WM_LBUTTONDOWN}));
  EXPECT_EQ(GetForegroundWindow(), owner);
  EXPECT_NE(GetActiveWindow(), popup);
  qx::clock::Advance(1000);
  qx::mouse::Move(POINT{450, 50});
  qx::mouse::Press(qx::mouse::kLeft);
  qx::mouse::Release(qx::mouse::kLeft);
  Drain();
  EXPECT_EQ(GetForegroundWindow(), other);
  DestroyWindow(popup);
  DestroyWindow(owner);
  DestroyWindow(other);
}

TEST_F(Mouse, NonClientHitsGetNonClientMessagesInScreenCoordinates) {
  HWND w = Logged(RECT{50, 50, 150, 150}, HTBOTTOMRIGHT);
  qx::mouse::Move(POINT{149, 149});
  Drain();
  ASSERT_FALSE(log.empty());
  EXPECT_EQ(log.back().msg, static_cast<UINT>(WM_NCMOUSEMOVE));
  EXPECT_EQ(log.back().wp, static_cast<WPARAM>(HTBOTTOMRIGHT));
  EXPECT_EQ(log.back().lp, MAKELPARAM(149, 149));
  // The default cursor of a sizing border.
  EXPECT_EQ(qx::mouse::CursorId(GetCursor()), 32642);
  DestroyWindow(w);
}

TEST_F(Mouse, DisabledWindowsGetNothing) {
  HWND w = Logged(RECT{0, 0, 100, 100});
  EnableWindow(w, FALSE);
  log.clear();
  qx::mouse::Move(POINT{5, 5});
  qx::mouse::Press(qx::mouse::kLeft);
  qx::mouse::Release(qx::mouse::kLeft);
  qx::mouse::Wheel(WHEEL_DELTA);
  Drain();
  EXPECT_TRUE(log.empty());
  DestroyWindow(w);
}

TEST_F(Mouse, CaptureTakesEverythingUntilReleased) {
  HWND a = Logged(RECT{0, 0, 100, 100});
  HWND b = Logged(RECT{200, 0, 300, 100});
  EXPECT_EQ(SetCapture(a), nullptr);
  EXPECT_EQ(GetCapture(), a);
  log.clear();
  qx::mouse::Move(POINT{250, 50});
  qx::mouse::Press(qx::mouse::kLeft);
  Drain();
  // No hit test or cursor query while captured; the point relative to the capture window.
  EXPECT_EQ(Messages(), (std::vector<UINT>{WM_MOUSEMOVE, WM_LBUTTONDOWN}));
  EXPECT_EQ(SetCapture(b), a);
  EXPECT_EQ(Messages(), (std::vector<UINT>{WM_CAPTURECHANGED}));
  EXPECT_TRUE(ReleaseCapture());
  EXPECT_EQ(GetCapture(), nullptr);
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0].hwnd, b);
  EXPECT_EQ(log[0].msg, static_cast<UINT>(WM_CAPTURECHANGED));
  log.clear();
  qx::mouse::Release(qx::mouse::kLeft);
  Drain();
  ASSERT_FALSE(log.empty());
  EXPECT_EQ(log.back().hwnd, b);
  SetCapture(a);
  DestroyWindow(a);
  EXPECT_EQ(GetCapture(), nullptr);
  EXPECT_EQ(SetCapture(reinterpret_cast<HWND>(0x1234)), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_WINDOW_HANDLE));
  DestroyWindow(b);
}

TEST_F(Mouse, SystemCursorsAreSharedAndReadable) {
  struct Case {
    LPCWSTR id;
    int number;
  } cases[] = {{IDC_ARROW, 32512},  {IDC_IBEAM, 32513},   {IDC_WAIT, 32514}, {IDC_CROSS, 32515}, {IDC_SIZEWE, 32644},
               {IDC_SIZENS, 32645}, {IDC_SIZEALL, 32646}, {IDC_HAND, 32649}, {IDC_HELP, 32651}};
  for (const auto& c : cases) {
    HCURSOR h = LoadCursorW(nullptr, c.id);
    ASSERT_NE(h, nullptr) << c.number;
    EXPECT_EQ(LoadCursorW(nullptr, c.id), h);
    EXPECT_EQ(qx::mouse::CursorId(h), c.number);
  }
  EXPECT_EQ(qx::mouse::CursorId(GetCursor()), 32512);
  HCURSOR hand = LoadCursorW(nullptr, IDC_HAND);
  EXPECT_EQ(qx::mouse::CursorId(SetCursor(hand)), 32512);
  EXPECT_EQ(GetCursor(), hand);
  EXPECT_EQ(SetCursor(nullptr), hand);
  EXPECT_EQ(GetCursor(), nullptr);
  EXPECT_EQ(LoadCursorW(nullptr, MAKEINTRESOURCEW(1)), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_RESOURCE_NAME_NOT_FOUND));
  EXPECT_EQ(LoadCursorW(nullptr, L"hand"), nullptr);
  EXPECT_EQ(qx::mouse::CursorId(nullptr), 0);
}

TEST_F(Mouse, CursorPositionFollowsTheMouse) {
  EXPECT_TRUE(SetCursorPos(12, 34));
  POINT pt{};
  EXPECT_TRUE(GetCursorPos(&pt));
  EXPECT_EQ(pt.x, 12);
  EXPECT_EQ(pt.y, 34);
  EXPECT_FALSE(GetCursorPos(nullptr));
}

TEST_F(Mouse, TrackingPostsLeaveOnceAndHoverAfterTheRest) {
  HWND a = Logged(RECT{0, 0, 100, 100});
  HWND b = Logged(RECT{200, 0, 300, 100});
  qx::mouse::Move(POINT{10, 10});
  TRACKMOUSEEVENT tme{sizeof(tme), TME_LEAVE | TME_HOVER, a, HOVER_DEFAULT};
  ASSERT_TRUE(TrackMouseEvent(&tme));
  TRACKMOUSEEVENT query{sizeof(query), TME_QUERY, nullptr, 0};
  ASSERT_TRUE(TrackMouseEvent(&query));
  EXPECT_EQ(query.hwndTrack, a);
  EXPECT_EQ(query.dwFlags, static_cast<DWORD>(TME_LEAVE | TME_HOVER));
  EXPECT_EQ(query.dwHoverTime, 400u);
  Drain();
  log.clear();
  qx::clock::Advance(399);
  Drain();
  EXPECT_TRUE(Messages().empty());
  qx::clock::Advance(1);
  Drain();
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0].msg, static_cast<UINT>(WM_MOUSEHOVER));
  EXPECT_EQ(log[0].lp, MAKELPARAM(10, 10));
  log.clear();
  qx::clock::Advance(1000);  // hover fires once
  Drain();
  EXPECT_TRUE(Messages().empty());
  qx::mouse::Move(POINT{250, 50});
  qx::mouse::Move(POINT{10, 10});
  Drain();
  int leaves = 0;
  for (auto& e : log) leaves += e.msg == WM_MOUSELEAVE && e.hwnd == a;
  EXPECT_EQ(leaves, 1);
  // A window the cursor is not over has left already.
  log.clear();
  TRACKMOUSEEVENT away{sizeof(away), TME_LEAVE, b, 0};
  ASSERT_TRUE(TrackMouseEvent(&away));
  Drain();
  EXPECT_EQ(Messages(), (std::vector<UINT>{WM_MOUSELEAVE}));
  TRACKMOUSEEVENT bad{sizeof(bad) - 1, TME_LEAVE, a, 0};
  EXPECT_FALSE(TrackMouseEvent(&bad));
  DestroyWindow(a);
  DestroyWindow(b);
}

TEST_F(Mouse, SecondPressWithinTimeAndBoxIsADoubleClick) {
  struct Case {
    UINT waitMs;
    POINT second;
    bool dbl;
  } cases[] = {
      {0, {20, 20}, true}, {500, {22, 18}, true}, {501, {20, 20}, false}, {0, {23, 20}, false}, {0, {20, 17}, false},
  };
  HWND w = Logged(RECT{0, 0, 100, 100});
  for (const auto& c : cases) {
    qx::clock::Advance(1000);  // forgets the last press
    qx::mouse::Move(POINT{20, 20});
    qx::mouse::Press(qx::mouse::kLeft);
    qx::mouse::Release(qx::mouse::kLeft);
    qx::clock::Advance(c.waitMs);
    qx::mouse::Move(c.second);
    qx::mouse::Press(qx::mouse::kLeft);
    qx::mouse::Release(qx::mouse::kLeft);
    Drain();
    std::vector<UINT> presses;
    for (auto& e : log)
      if (e.msg == WM_LBUTTONDOWN || e.msg == WM_LBUTTONDBLCLK) presses.push_back(e.msg);
    log.clear();
    EXPECT_EQ(presses, (std::vector<UINT>{WM_LBUTTONDOWN, c.dbl ? (UINT)WM_LBUTTONDBLCLK : (UINT)WM_LBUTTONDOWN}))
        << c.waitMs << " " << c.second.x << "," << c.second.y;
  }
  // A third quick press starts over.
  qx::clock::Advance(1000);
  for (int i = 0; i < 3; ++i) qx::mouse::Press(qx::mouse::kLeft), qx::mouse::Release(qx::mouse::kLeft);
  Drain();
  std::vector<UINT> presses;
  for (auto& e : log)
    if (e.msg == WM_LBUTTONDOWN || e.msg == WM_LBUTTONDBLCLK) presses.push_back(e.msg);
  EXPECT_EQ(presses, (std::vector<UINT>{WM_LBUTTONDOWN, WM_LBUTTONDBLCLK, WM_LBUTTONDOWN}));
  EXPECT_EQ(GetDoubleClickTime(), 500u);
  DestroyWindow(w);
}

// Each button has its own messages and key bit, in and off the client area; a quick second
// press of the same button is its double click.
TEST_F(Mouse, EachButtonHasItsOwnMessagesAndKeyBit) {
  struct Case {
    const char* what;
    qx::mouse::Button button;
    LRESULT hit;
    UINT down, dbl, up;
    WPARAM key;
  } cases[] = {
      {"left", qx::mouse::kLeft, HTCLIENT, WM_LBUTTONDOWN, WM_LBUTTONDBLCLK, WM_LBUTTONUP, MK_LBUTTON},
      {"right", qx::mouse::kRight, HTCLIENT, WM_RBUTTONDOWN, WM_RBUTTONDBLCLK, WM_RBUTTONUP, MK_RBUTTON},
      {"middle", qx::mouse::kMiddle, HTCLIENT, WM_MBUTTONDOWN, WM_MBUTTONDBLCLK, WM_MBUTTONUP, MK_MBUTTON},
      {"left off the client", qx::mouse::kLeft, HTCAPTION, WM_NCLBUTTONDOWN, WM_NCLBUTTONDBLCLK, WM_NCLBUTTONUP,
       HTCAPTION},
      {"middle off the client", qx::mouse::kMiddle, HTCAPTION, WM_NCMBUTTONDOWN, WM_NCMBUTTONDOWN, WM_NCMBUTTONUP,
       HTCAPTION},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    HWND w = Logged(RECT{0, 0, 100, 100}, c.hit);
    qx::clock::Advance(1000);
    qx::mouse::Move(POINT{20, 20});
    Drain();
    log.clear();
    for (int i = 0; i < 2; ++i) qx::mouse::Press(c.button), qx::mouse::Release(c.button);
    Drain();
    std::vector<std::pair<UINT, WPARAM>> got;
    for (auto& e : log)
      if (e.hwnd == w && e.msg != WM_NCHITTEST && e.msg != WM_SETCURSOR && e.msg != WM_MOUSEACTIVATE)
        got.emplace_back(e.msg, e.wp);
    log.clear();
    // In the client area wParam holds the buttons down (none after the release); off it, the hit.
    const WPARAM released = c.hit == HTCLIENT ? 0 : c.key;
    EXPECT_EQ(got, (std::vector<std::pair<UINT, WPARAM>>{
                       {c.down, c.key}, {c.up, released}, {c.dbl, c.key}, {c.up, released}}));
    DestroyWindow(w);
  }
}

// A real display names the window under the pointer: it gets the input even where the layer's
// z-order has another one, and none of ours gets any while it names none.
TEST_F(Mouse, TheDisplaysWindowUnderThePointerTakesThePlaceOfTheZOrder) {
  HWND below = Logged(RECT{0, 0, 100, 100});
  HWND above = Logged(RECT{0, 0, 100, 100});
  qx::mouse::MoveOver(POINT{10, 10}, below);
  TRACKMOUSEEVENT t{sizeof(t), TME_LEAVE, below, 0};
  ASSERT_TRUE(TrackMouseEvent(&t));
  qx::mouse::Press(qx::mouse::kLeft);
  qx::mouse::Release(qx::mouse::kLeft);
  Drain();
  std::vector<HWND> targets;
  for (auto& e : log)
    if (e.msg == WM_LBUTTONDOWN || e.msg == WM_LBUTTONUP) targets.push_back(e.hwnd);
  EXPECT_EQ(targets, (std::vector<HWND>{below, below}));
  log.clear();
  qx::mouse::MoveOver(POINT{20, 20}, nullptr);
  qx::mouse::Press(qx::mouse::kLeft);
  qx::mouse::Release(qx::mouse::kLeft);
  Drain();
  EXPECT_EQ(Messages(), (std::vector<UINT>{WM_MOUSELEAVE}));
  POINT at{};
  GetCursorPos(&at);
  EXPECT_EQ(at.x, 20);
  DestroyWindow(above);
  DestroyWindow(below);
}

TEST_F(Mouse, WheelGoesToTheWindowUnderTheCursorWithScreenPoint) {
  HWND w = Logged(RECT{50, 50, 150, 150});
  qx::mouse::Move(POINT{60, 70});
  qx::mouse::Wheel(-WHEEL_DELTA);
  Drain();
  ASSERT_FALSE(log.empty());
  EXPECT_EQ(log.back().msg, static_cast<UINT>(WM_MOUSEWHEEL));
  EXPECT_EQ(GET_WHEEL_DELTA_WPARAM(log.back().wp), -WHEEL_DELTA);
  EXPECT_EQ(log.back().lp, MAKELPARAM(60, 70));
  DestroyWindow(w);
}

TEST_F(Mouse, MoveCommandFollowsTheCursorUntilRelease) {
  HWND w = Logged(RECT{100, 100, 300, 200});
  qx::mouse::Move(POINT{150, 110});
  qx::mouse::Press(qx::mouse::kLeft);
  Drain();
  SendMessageW(w, WM_SYSCOMMAND, SC_MOVE | HTCAPTION, 0);
  log.clear();
  qx::mouse::Move(POINT{170, 140});
  qx::mouse::Move(POINT{190, 150});
  RECT r{};
  GetWindowRect(w, &r);
  EXPECT_EQ(r.left, 140);
  EXPECT_EQ(r.top, 140);
  EXPECT_EQ(r.right - r.left, 200);
  qx::mouse::Release(qx::mouse::kLeft);
  qx::mouse::Move(POINT{250, 170});
  Drain();
  GetWindowRect(w, &r);
  EXPECT_EQ(r.left, 140);
  // The moves of the drag and its release were the move's own.
  for (auto& e : log) EXPECT_NE(e.msg, static_cast<UINT>(WM_LBUTTONUP));
  // Without the button held, nothing follows.
  SendMessageW(w, WM_SYSCOMMAND, SC_MOVE | HTCAPTION, 0);
  qx::mouse::Move(POINT{260, 170});
  GetWindowRect(w, &r);
  EXPECT_EQ(r.left, 140);
  DestroyWindow(w);
}

TEST_F(Mouse, PressOnCaptionOrBorderMovesOrSizesWithinTheTrackingLimits) {
  struct Case {
    LRESULT hit;
    POINT from, to;
    RECT want;
  } cases[] = {
      {HTCAPTION, {150, 105}, {160, 125}, {110, 120, 310, 220}},
      {HTRIGHT, {299, 150}, {349, 150}, {100, 100, 350, 200}},
      {HTLEFT, {100, 150}, {250, 150}, {180, 100, 300, 200}},         // stops at the minimum width 120
      {HTBOTTOMRIGHT, {299, 199}, {319, 139}, {100, 100, 320, 160}},  // minimum height 60
      {HTTOP, {150, 100}, {150, 90}, {100, 90, 300, 200}},
  };
  onMinMax = [](MINMAXINFO* mmi) { mmi->ptMinTrackSize = POINT{120, 60}; };
  for (const auto& c : cases) {
    HWND w = Logged(RECT{100, 100, 300, 200}, c.hit);
    qx::mouse::Move(c.from);
    qx::mouse::Press(qx::mouse::kLeft);
    Drain();
    qx::mouse::Move(c.to);
    qx::mouse::Release(qx::mouse::kLeft);
    Drain();
    RECT r{};
    GetWindowRect(w, &r);
    EXPECT_EQ(r.left, c.want.left) << c.hit;
    EXPECT_EQ(r.top, c.want.top) << c.hit;
    EXPECT_EQ(r.right, c.want.right) << c.hit;
    EXPECT_EQ(r.bottom, c.want.bottom) << c.hit;
    DestroyWindow(w);
    log.clear();
  }
}

TEST_F(Mouse, MaximiseAsksMinMaxInfoAndRestoreGoesBack) {
  HWND w = Logged(RECT{100, 100, 300, 200});
  MINMAXINFO seen{};
  onMinMax = [&](MINMAXINFO* mmi) {
    seen = *mmi;
    mmi->ptMaxPosition = POINT{10, 20};
    mmi->ptMaxSize = POINT{800, 600};
  };
  SendMessageW(w, WM_SYSCOMMAND, SC_MAXIMIZE, 0);
  // The defaults offered are the monitor's work area.
  EXPECT_EQ(seen.ptMaxSize.x, 1920);
  EXPECT_EQ(seen.ptMaxPosition.x, 0);
  RECT r{};
  GetWindowRect(w, &r);
  EXPECT_EQ(r.left, 10);
  EXPECT_EQ(r.top, 20);
  EXPECT_EQ(r.right, 810);
  EXPECT_EQ(r.bottom, 620);
  EXPECT_TRUE(IsZoomed(w));
  SendMessageW(w, WM_SYSCOMMAND, SC_RESTORE, 0);
  GetWindowRect(w, &r);
  EXPECT_EQ(r.left, 100);
  EXPECT_EQ(r.right, 300);
  DestroyWindow(w);
}

TEST_F(Mouse, DoubleClickOnACaptionMaximisesOnlyWithAMaximiseBox) {
  for (DWORD style : {static_cast<DWORD>(WS_MAXIMIZEBOX), DWORD{0}}) {
    HWND w = Logged(RECT{100, 100, 300, 200}, HTCAPTION, MA_ACTIVATE, style);
    qx::clock::Advance(1000);
    qx::mouse::Move(POINT{150, 105});
    for (int i = 0; i < 2; ++i) qx::mouse::Press(qx::mouse::kLeft), qx::mouse::Release(qx::mouse::kLeft);
    Drain();
    EXPECT_EQ(IsZoomed(w) != FALSE, style != 0);
    DestroyWindow(w);
  }
}

TEST_F(Mouse, IconsAreKeptPerKind) {
  HWND w = MakeWindow();
  HICON big = reinterpret_cast<HICON>(0x40), small = reinterpret_cast<HICON>(0x80);
  EXPECT_EQ(SendMessageW(w, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(big)), 0);
  EXPECT_EQ(SendMessageW(w, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(small)), 0);
  EXPECT_EQ(SendMessageW(w, WM_GETICON, ICON_BIG, 0), reinterpret_cast<LRESULT>(big));
  EXPECT_EQ(SendMessageW(w, WM_SETICON, ICON_SMALL, 0), reinterpret_cast<LRESULT>(small));
  DestroyWindow(w);
}

struct CountedTarget : IDropTarget {
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++refs; }
  ULONG STDMETHODCALLTYPE Release() override { return --refs; }
  HRESULT STDMETHODCALLTYPE DragEnter(IDataObject*, DWORD, POINTL, DWORD*) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE DragOver(DWORD, POINTL, DWORD*) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE DragLeave() override { return S_OK; }
  HRESULT STDMETHODCALLTYPE Drop(IDataObject*, DWORD, POINTL, DWORD*) override { return S_OK; }
  ULONG refs = 1;
};

TEST_F(Mouse, DropTargetRegistrationIsRecordedAndCanBeMadeToFail) {
  HWND w = MakeWindow();
  CountedTarget target;
  struct Case {
    HWND hwnd;
    IDropTarget* target;
    HRESULT want;
  } cases[] = {
      {w, &target, S_OK},
      {w, &target, DRAGDROP_E_ALREADYREGISTERED},
      {nullptr, &target, DRAGDROP_E_INVALIDHWND},
      {w, nullptr, E_INVALIDARG},
  };
  for (const auto& c : cases) EXPECT_EQ(RegisterDragDrop(c.hwnd, c.target), c.want);
  EXPECT_EQ(target.refs, 2u);
  EXPECT_EQ(RevokeDragDrop(w), S_OK);
  EXPECT_EQ(target.refs, 1u);
  EXPECT_EQ(RevokeDragDrop(w), DRAGDROP_E_NOTREGISTERED);
  qx::faults::Add({{"call", "RegisterDragDrop"}, {"error", 8}});
  EXPECT_EQ(RegisterDragDrop(w, &target), HRESULT_FROM_WIN32(8));
  auto lines = hostfs::JsonLines("out/dragdrop.jsonl");
  ASSERT_EQ(lines.size(), 7u);
  EXPECT_EQ(lines[0]["call"], "RegisterDragDrop");
  EXPECT_EQ(lines[0]["result"], 0);
  EXPECT_EQ(lines[6]["result"], static_cast<uint32_t>(HRESULT_FROM_WIN32(8)));
  DestroyWindow(w);
}

}  // namespace
