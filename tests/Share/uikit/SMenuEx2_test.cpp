// The product's popup menu on headless hosts: placement on the 1920 x 1080 monitor, the loop's
// keys, clicks, hover timer (manual clock) and endings, the owner's messages, editing, and the
// root's and items' sizes and states.
#include "uikit/SMenuEx2.h"

#include <gtest/gtest.h>
#include <pthread.h>
#include <time.h>

#include <thread>

#include "SDriver.h"
#include "host_support.h"
#include "qx/clock.h"
#include "qx/mouse.h"
#include "qx/soui.h"
#include "qx/testing.h"
#include "uikit/SMenuExItem2.h"
#include "uikit/SMenuExRoot2.h"
#include "uikit/SMenuExSep2.h"
#include "uikit/UiKit.h"

namespace toolkittest {
namespace {

// Rows of 32 px: open 1, check 4, a 1-px separator, disabled 5, "More" (21, 22), about 6, a button.
const char kMenu[] =
    "<menuRoot2 colorBkgnd='#F5F5F5' itemHeight='32'>"
    "<menuItem2 name='open' id='1' hotKey='o'>Open</menuItem2>"
    "<menuItem2 name='check' id='4' hotKey='Check'>Check</menuItem2>"
    "<sep2/>"
    "<menuItem2 name='off' id='5' enable='0'>Disabled</menuItem2>"
    "<menuItem2 name='more' hotKey='m'>More<menuItem2 name='s21' id='21'>First</menuItem2>"
    "<menuItem2 name='s22' id='22'>Second</menuItem2></menuItem2>"
    "<menuItem2 name='about' id='6' hotKey='O'>About</menuItem2>"
    "<menuItem2 name='zero'>No id</menuItem2>"
    "<button name='menu_btn'>Button</button>"
    "</menuRoot2>";

// Logs what a menu sends its owner.
class MenuOwner : public SHostWnd {
 public:
  std::vector<WPARAM> commands;
  std::vector<std::pair<SMenuEx2*, LPARAM>> popups;
  int events = 0;
  std::vector<UINT> other;  // messages of other windows' clicks
  BEGIN_MSG_MAP_EX(MenuOwner)
  if (uMsg == WM_COMMAND) commands.push_back(wParam);
  if (uMsg == WM_INITMENUPOPUP) popups.emplace_back(reinterpret_cast<SMenuEx2*>(wParam), lParam);
  if (uMsg == UM_MENUEVENT) ++events;
  if (uMsg == WM_LBUTTONDOWN) other.push_back(uMsg);
  CHAIN_MSG_MAP(SHostWnd)
  END_MSG_MAP()
};

class MenuTest : public HostTest {
 protected:
  void SetUp() override {
    qx::mouse::Reset();
    HostTest::SetUp();
    RegisterUiKit(app_.get());
    Show(owner_, "");
  }
  void TearDown() override {
    HostTest::TearDown();
    qx::mouse::Reset();
  }
  void Load(SMenuEx2& menu, const char* xml = kMenu) {
    pugi::xml_document doc;
    ASSERT_TRUE(doc.load_string(xml));
    ASSERT_TRUE(menu.LoadFromNode(doc.first_child(), owner_.m_hWnd));
  }
  // Tracks the menu with the steps run inside its loop; a last step ends a menu still open with
  // 99, so a fault shows as that command instead of a hang.
  int Track(SMenuEx2& menu, UINT flags, std::vector<std::function<void()>> steps, int x = 500, int y = 200,
            int scale = 100) {
    steps.push_back([] { SMenuEx2::EndMenu(99); });
    drv::RunSteps(std::move(steps));
    int r = menu.TrackPopupMenu(flags, x, y, owner_.m_hWnd, scale);
    drv::ClearSteps();
    return r;
  }
  static std::function<void()> Key(UINT vk, UINT mods = 0) {
    return [vk, mods] {
      drv::Key(vk, mods);
      drv::PumpUntilIdle();
    };
  }
  static std::function<void()> Click(const wchar_t* name) {
    return [name] {
      EXPECT_TRUE(drv::Click(name)) << XmlU(name);
      drv::PumpUntilIdle();
      qx::clock::Advance(600);  // no double click with the next one
    };
  }
  static POINT ScreenCentre(SWindow* w) {
    RECT rc = w->GetWindowRect();
    POINT pt{(rc.left + rc.right) / 2, (rc.top + rc.bottom) / 2};
    ClientToScreen(drv::HostOf(w)->m_hWnd, &pt);
    return pt;
  }
  static std::function<void()> Hover(const wchar_t* name) {
    return [name] {
      POINT pt = ScreenCentre(drv::Find(name));
      qx::soui::MoveTo(POINT{pt.x - 1, pt.y - 1});
      qx::soui::MoveTo(pt);
      drv::PumpUntilIdle();
    };
  }
  static SMenuExItem2* Item(const wchar_t* name) { return sobj_cast<SMenuExItem2>(drv::Find(name)); }
  static RECT WindowOf(SMenuEx2* m) {
    RECT r{};
    GetWindowRect(m->m_hWnd, &r);
    return r;
  }
  MenuOwner owner_;
  qx::test::TempMachine machine_{qx::machine::Json{{"clock", {{"mode", "manual"}}}}};
};

TEST_F(MenuTest, KeysClicksAndEndingsGiveTheirCommands) {
  struct Case {
    const char* what;
    UINT flags;
    std::vector<std::function<void()>> steps;
    int result;
    std::vector<WPARAM> commands;
  };
  std::vector<Case> cases = {
      {"id 6 clicked, returned", TPM_RETURNCMD, {Click(L"about")}, 6, {}},
      {"id 6 clicked, sent", 0, {Click(L"about")}, 1, {6}},
      {"id 0 does nothing", TPM_RETURNCMD, {Click(L"zero")}, 99, {}},
      {"Down skips the separator and the disabled item",
       TPM_RETURNCMD,
       {Key(VK_DOWN), Key(VK_DOWN), Key(VK_DOWN), Key(VK_DOWN), Key(VK_RETURN)},
       6,
       {}},
      {"Up from no selection starts at the last item", TPM_RETURNCMD, {Key(VK_UP), Key(VK_UP), Key(VK_RETURN)}, 6, {}},
      {"Down wraps past the end", TPM_RETURNCMD, {Key(VK_UP), Key(VK_DOWN), Key(VK_RETURN)}, 1, {}},
      {"Right selects the submenu's first item",
       0,
       {Key(VK_UP), Key(VK_UP), Key(VK_UP), Key(VK_RIGHT), Key(VK_RETURN)},
       1,
       {21}},
      {"a hot key in the other case", TPM_RETURNCMD, {Key('C')}, 4, {}},
      {"the first item of a hot key wins", TPM_RETURNCMD, {Key('O')}, 1, {}},
      {"Alt dismisses", 0, {Key(VK_MENU)}, 1, {0}},
      {"Esc dismisses the top menu", TPM_RETURNCMD, {Key(VK_ESCAPE)}, 0, {}},
      {"a click on the submenu's item opens it at once", TPM_RETURNCMD, {Click(L"more"), Click(L"s22")}, 22, {}},
      {"a click on another window ends the menu",
       0,
       [] {
         std::vector<std::function<void()>> s;
         s.push_back([] {
           qx::soui::Click(POINT{150, 150});
           drv::PumpUntilIdle();
         });
         return s;
       }(),
       1,
       {0}},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.what);
    SMenuEx2 menu;
    Load(menu);
    owner_.commands.clear();
    owner_.other.clear();
    EXPECT_EQ(Track(menu, c.flags, std::move(c.steps)), c.result);
    EXPECT_EQ(owner_.commands, c.commands);
    EXPECT_EQ(SMenuExRunData::Current(), nullptr);
    qx::clock::Advance(1000);
  }
}

TEST_F(MenuTest, AClickOnAnotherWindowStillReachesIt) {
  SMenuEx2 menu;
  Load(menu);
  owner_.other.clear();
  Track(menu, TPM_RETURNCMD, {[] {
          qx::soui::Click(POINT{150, 150});
          drv::PumpUntilIdle();
        }});
  EXPECT_EQ(owner_.other, std::vector<UINT>{WM_LBUTTONDOWN});
}

TEST_F(MenuTest, LeftAndEscInASubmenuGoBackKeepingTheParentSelection) {
  for (UINT back : {VK_LEFT, VK_ESCAPE}) {
    SCOPED_TRACE(back);
    SMenuEx2 menu;
    Load(menu);
    bool subOpen = true, parentChecked = false;
    Track(menu, TPM_RETURNCMD, {Key(VK_UP), Key(VK_UP), Key(VK_UP), Key(VK_RIGHT), Key(back), [&] {
                                  SMenuEx2* sub = Item(L"more")->GetSubMenu();
                                  subOpen = IsWindowVisible(sub->m_hWnd) != FALSE;
                                  parentChecked = Item(L"more")->IsChecked() != FALSE;
                                  SMenuEx2::EndMenu(7);
                                }});
    EXPECT_FALSE(subOpen);
    EXPECT_TRUE(parentChecked);
  }
}

TEST_F(MenuTest, HoverOpensTheSubmenuAfter500MsLeavingCancelsAnotherItemClosesIt) {
  SMenuEx2 menu;
  Load(menu);
  std::vector<bool> open;
  auto note = [&] { open.push_back(IsWindowVisible(Item(L"more")->GetSubMenu()->m_hWnd) != FALSE); };
  Track(menu, TPM_RETURNCMD,
        {Hover(L"more"), [&] { drv::Advance(499); }, note, [&] { drv::Advance(1); }, note, Hover(L"about"), note,
         Hover(L"more"), [&] { drv::Advance(300); }, Hover(L"open"), [&] { drv::Advance(600); }, note,
         [] { SMenuEx2::EndMenu(0); }});
  EXPECT_EQ(open, (std::vector<bool>{false, true, false, false}));
}

TEST_F(MenuTest, TheOwnerIsToldOncePerMenuObjectAndOfWidgetsThatAreNotItems) {
  SMenuEx2 menu;
  Load(menu);
  owner_.popups.clear();
  owner_.events = 0;
  for (int run = 0; run < 2; ++run)
    Track(menu, TPM_RETURNCMD,
          {Key(VK_UP), Key(VK_UP), Key(VK_UP), Key(VK_RIGHT), Key(VK_ESCAPE), Click(L"menu_btn"),
           [] { SMenuEx2::EndMenu(0); }});
  ASSERT_EQ(owner_.popups.size(), 2u);
  EXPECT_EQ(owner_.popups[0].first, &menu);
  EXPECT_EQ(owner_.popups[0].second, 0);
  EXPECT_NE(owner_.popups[1].first, &menu);
  EXPECT_EQ(owner_.popups[1].second, 4);  // four siblings before "More"
  EXPECT_GE(owner_.events, 2);
}

TEST_F(MenuTest, ForegroundLossQuitAndAnUnloadedMenu) {
  SHostWnd other;
  Show(other, "", 700, 600);
  SetForegroundWindow(owner_.m_hWnd);
  {
    SMenuEx2 menu;
    Load(menu);
    owner_.commands.clear();
    EXPECT_EQ(Track(menu, 0, {[&] { SetForegroundWindow(other.m_hWnd); }}), 1);
    EXPECT_EQ(owner_.commands, std::vector<WPARAM>{0xFFFF});
  }
  SetForegroundWindow(owner_.m_hWnd);
  {
    SMenuEx2 menu;
    Load(menu);
    // No step after it: a WM_QUIT comes out of the queue only after every posted message. The menu
    // ends with 0 and chooses nothing.
    owner_.commands.clear();
    drv::RunSteps({[] { PostQuitMessage(3); }});
    EXPECT_EQ(menu.TrackPopupMenu(TPM_RETURNCMD, 500, 200, owner_.m_hWnd, 100), 0);
    EXPECT_TRUE(owner_.commands.empty());
    MSG msg{};
    ASSERT_TRUE(PeekMessageW(&msg, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE));
    EXPECT_EQ(msg.wParam, 3u);
  }
  SMenuEx2 never;
  owner_.commands.clear();
  EXPECT_EQ(never.TrackPopupMenu(0, 10, 10, owner_.m_hWnd, 100), -1);
  EXPECT_TRUE(owner_.commands.empty());
  EXPECT_FALSE(never.LoadMenu(L""));
}

void CALLBACK EndFromTimer(HWND hwnd, UINT, UINT_PTR id, DWORD) {
  KillTimer(hwnd, id);
  SMenuEx2::EndMenu(9);
}

TEST_F(MenuTest, EndMenuFromATimerAndANestedMenuSharingTheRun) {
  SMenuEx2 menu;
  Load(menu);
  SetTimer(owner_.m_hWnd, 77, 50, EndFromTimer);
  EXPECT_EQ(Track(menu, TPM_RETURNCMD, {[] { drv::Advance(60); }}), 9);
  SMenuEx2 outer, inner;
  Load(outer);
  Load(inner);
  SMenuExRunData* seen = nullptr;
  int innerResult = 0;
  // The first step opens the second menu: the steps after it run in the inner loop.
  drv::RunSteps({[&] {
                   seen = SMenuExRunData::Current();
                   innerResult = inner.TrackPopupMenu(TPM_RETURNCMD, 700, 300, owner_.m_hWnd, 100);
                 },
                 [&] { EXPECT_EQ(SMenuExRunData::Current(), seen); }, Key(VK_DOWN), Key(VK_RETURN),
                 [] { SMenuEx2::EndMenu(99); }});
  EXPECT_EQ(outer.TrackPopupMenu(TPM_RETURNCMD, 500, 200, owner_.m_hWnd, 100), 1);
  drv::ClearSteps();
  EXPECT_EQ(innerResult, 1);
  EXPECT_NE(seen, nullptr);
  EXPECT_EQ(SMenuExRunData::Current(), nullptr);
}

// The UI thread's CPU time over a stretch of real time in which the menu waits for input: a
// busy loop would spend all of it.
TEST_F(MenuTest, TheLoopWaitsInsteadOfSpinning) {
  SMenuEx2 menu;
  Load(menu);
  long long spent = -1;
  std::thread watcher;
  // No step after this one: nothing but the watcher's key wakes the loop.
  drv::RunSteps({[&] {
    clockid_t ui{};
    pthread_getcpuclockid(pthread_self(), &ui);
    HWND owner = owner_.m_hWnd;
    watcher = std::thread([ui, owner, &spent] {
      auto cpu = [ui] {
        timespec t{};
        clock_gettime(ui, &t);
        return t.tv_sec * 1000000000LL + t.tv_nsec;
      };
      const long long before = cpu();
      timespec stretch{0, 300 * 1000 * 1000};
      nanosleep(&stretch, nullptr);
      spent = cpu() - before;
      PostMessageW(owner, WM_KEYDOWN, VK_ESCAPE, 0);
    });
  }});
  EXPECT_EQ(menu.TrackPopupMenu(TPM_RETURNCMD, 500, 200, owner_.m_hWnd, 100), 0);
  watcher.join();
  EXPECT_GE(spent, 0);
  EXPECT_LT(spent, 100LL * 1000 * 1000);
}

TEST_F(MenuTest, PlacementOnTheMonitor) {
  struct Case {
    const char* what;
    UINT flags;
    int x, y;
    POINT topLeft;  // w and h: the menu's size
    bool fromRight, fromBottom;
  } const cases[] = {
      {"fits", 0, 500, 200, {500, 200}, false, false},
      {"near the right edge: left of the point", 0, 1900, 200, {1900, 200}, true, false},
      {"near the bottom: above the point", 0, 500, 1070, {500, 1070}, false, true},
      {"TPM_RIGHTALIGN", TPM_RIGHTALIGN, 500, 200, {500, 200}, true, false},
      {"TPM_BOTTOMALIGN", TPM_BOTTOMALIGN, 500, 600, {500, 600}, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SMenuEx2 menu;
    Load(menu);
    RECT r{};
    Track(menu, TPM_RETURNCMD | c.flags, {[&] { r = WindowOf(&menu); }}, c.x, c.y);
    const int w = r.right - r.left, h = r.bottom - r.top;
    EXPECT_EQ(r.left, c.fromRight ? c.x - w : c.x);
    EXPECT_EQ(r.top, c.fromBottom ? c.y - h : c.y);
  }
  SMenuEx2 menu;
  Load(menu);
  RECT r{};
  Track(menu, TPM_RETURNCMD | TPM_CENTERALIGN | TPM_VCENTERALIGN, {[&] { r = WindowOf(&menu); }}, 500, 300);
  EXPECT_EQ(r.left, 500 - (r.right - r.left) / 2);
  EXPECT_EQ(r.top, 300 - (r.bottom - r.top) / 2);
}

TEST_F(MenuTest, SubmenusOpenRightOfTheirParentShiftedOrLeftOfItAndSlidUp) {
  const std::string offset =
      std::string(kMenu).replace(std::string(kMenu).find("itemHeight"), 0, "subMenuOffset='-8' ");
  struct Case {
    const char* what;
    std::string xml;
    int x, y;
  } const cases[] = {{"fits: shifted by -8", offset, 500, 200},
                     {"at the right edge: left of the parent", offset, 1750, 200},
                     {"at the bottom: slid up",
                      "<menuRoot2 itemHeight='32'><menuItem2 name='more'>More<menuItem2 id='21'>A</menuItem2>"
                      "<menuItem2 id='22'>B</menuItem2></menuItem2></menuRoot2>",
                      500, 1048}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SMenuEx2 menu;
    Load(menu, c.xml.c_str());
    RECT parent{}, sub{}, item{};
    Track(menu, TPM_RETURNCMD,
          {Click(L"more"),
           [&] {
             parent = WindowOf(&menu);
             sub = WindowOf(Item(L"more")->GetSubMenu());
             item = Item(L"more")->GetWindowRect();
           }},
          c.x, c.y);
    const int w = sub.right - sub.left, h = sub.bottom - sub.top, pw = parent.right - parent.left;
    const int anchorTop = parent.top + item.top;
    if (c.x == 500 && c.y == 200) {
      EXPECT_EQ(sub.left, parent.right - 8);
      EXPECT_EQ(sub.top, anchorTop - 8);
    } else if (c.x == 1750) {
      EXPECT_EQ(sub.left, parent.right - w - pw + 8);
      EXPECT_EQ(sub.top, anchorTop);
    } else {
      EXPECT_EQ(sub.left, parent.right);
      EXPECT_EQ(sub.bottom, 1080);
      EXPECT_EQ(h, 64);
    }
  }
}

TEST_F(MenuTest, EditingInsertsChecksAndFinds) {
  SMenuEx2 menu;
  Load(menu);
  SMenuExRoot2* root = menu.GetMenuRoot();
  const UINT children = root->GetChildrenCount();
  EXPECT_TRUE(menu.InsertMenu(0, MF_BYPOSITION, 30, L"First", 2));
  EXPECT_TRUE(menu.InsertMenu(0xFFFFFFFF, MF_BYPOSITION | MF_SEPARATOR, 0, nullptr));
  EXPECT_TRUE(menu.InsertMenu(0xFFFFFFFF, MF_BYPOSITION | MF_POPUP | MF_CHECKED, 31, L"Last"));
  EXPECT_EQ(root->GetChildrenCount(), children + 3);
  auto* first = sobj_cast<SMenuExItem2>(root->GetWindow(GSW_FIRSTCHILD));
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->GetID(), 30);
  EXPECT_EQ(first->GetIconIndex(), 2);
  EXPECT_NE(sobj_cast<SMenuExSep2>(root->GetWindow(GSW_LASTCHILD)->GetWindow(GSW_PREVSIBLING)), nullptr);
  auto* last = sobj_cast<SMenuExItem2>(root->GetWindow(GSW_LASTCHILD));
  ASSERT_NE(last, nullptr);
  EXPECT_NE(last->GetSubMenu(), nullptr);
  EXPECT_EQ(last->GetCheck(), 1);
  EXPECT_EQ(menu.GetSubMenu(31), last->GetSubMenu());
  EXPECT_EQ(menu.FindMenuItem(0xFFFFFFFF, MF_BYPOSITION), nullptr);
  EXPECT_EQ(menu.FindMenuItem(6, 0)->GetID(), 6);
  // A submenu's item is found through its own menu.
  auto* holder = sobj_cast<SMenuExItem2>(menu.FindMenuItem(5, MF_BYPOSITION));
  ASSERT_NE(holder, nullptr);
  SMenuEx2* more = holder->GetSubMenu();
  ASSERT_NE(more, nullptr);
  EXPECT_EQ(more->FindMenuItem(22, 0)->GetID(), 22);
  EXPECT_EQ(menu.GetSubMenu(22), nullptr);
  EXPECT_TRUE(menu.DeleteMenu(30, 0));
  EXPECT_FALSE(menu.DeleteMenu(30, 0));
  EXPECT_TRUE(menu.CheckMenuItem(1, MF_CHECKED));
  EXPECT_EQ(sobj_cast<SMenuExItem2>(menu.FindMenuItem(1, 0))->GetCheck(), 1);
  for (bool reversed : {false, true}) {
    SCOPED_TRACE(reversed);
    EXPECT_TRUE(menu.CheckMenuRadioItem(reversed ? 6 : 1, reversed ? 1 : 6, 4, 0));
    std::vector<int> states;
    for (int id : {1, 4, 6}) states.push_back(sobj_cast<SMenuExItem2>(menu.FindMenuItem(id, 0))->CheckState());
    EXPECT_EQ(states, (std::vector<int>{2, 1, 2}));
  }
  EXPECT_FALSE(menu.CheckMenuRadioItem(1, 4, 6, 0));
  menu.SetContextHelpId(12);
  EXPECT_EQ(menu.GetContextHelpId(), 12);
}

TEST_F(MenuTest, RootAndItemsMeasureAndParseAsSet) {
  SMenuEx2 menu;
  Load(menu,
       "<menuRoot2><menuItem2 name='a' id='1' check='1'>A</menuItem2><sep2 name='sep'/>"
       "<menuItem2 name='b' id='2' radio='1' check='0x1'>B</menuItem2>"
       "<menuItem2 name='c' id='3' radio='1'>C</menuItem2></menuRoot2>");
  SMenuExRoot2* root = menu.GetMenuRoot();
  for (int scale : {100, 125}) {
    SCOPED_TRACE(scale);
    int height = 0, width = 0, sep = 0;
    Track(menu, TPM_RETURNCMD, {[&] {
            height = Item(L"a")->GetWindowRect().bottom - Item(L"a")->GetWindowRect().top;
            width = root->GetDesiredSize(-1, -1).cx;
            sep = drv::Find(L"sep")->GetWindowRect().bottom - drv::Find(L"sep")->GetWindowRect().top;
          }},
          500, 200, scale);
    EXPECT_EQ(height, scale == 100 ? 26 : 33);
    EXPECT_EQ(width, scale == 100 ? 100 : 125);  // the separator never widens it
    EXPECT_EQ(sep, 1);
  }
  EXPECT_EQ(Item(L"a")->CheckState(), 0);
  EXPECT_EQ(Item(L"b")->CheckState(), 1);
  EXPECT_EQ(Item(L"c")->CheckState(), 2);
  EXPECT_EQ(root->IconBarWidth(), 24);
  struct Case {
    const char* what;
    const wchar_t* attr;
    const wchar_t* value;
    bool ok;
    POINT icon, offset;
  } const cases[] = {
      {"one icon position centres", L"iconPos", L"4", true, {4, -1000}, {0, 0}},
      {"two icon positions", L"iconPos", L"4,2", true, {4, 2}, {0, 0}},
      {"three parts refused", L"iconPos", L"1,2,3", false, {4, 2}, {0, 0}},
      {"one offset is both", L"subMenuOffset", L"-8", true, {4, 2}, {-8, -8}},
      {"three offsets refused", L"subMenuOffset", L"1,2,3", false, {4, 2}, {-8, -8}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(SUCCEEDED(root->SetAttribute(c.attr, c.value, FALSE)), c.ok);
    EXPECT_EQ(root->IconPos().x, c.icon.x);
    EXPECT_EQ(root->IconPos().y, c.icon.y);
    EXPECT_EQ(root->SubMenuOffset().x, c.offset.x);
    EXPECT_EQ(root->SubMenuOffset().y, c.offset.y);
  }
  Item(L"a")->SetAttribute(L"hotKey", L"xyz", FALSE);
  EXPECT_EQ(Item(L"a")->GetHotKey(), L'x');
}

TEST_F(MenuTest, ASubmenuInheritsTheFirstElementsSettingsAndItsItemShowsAnArrow) {
  SMenuEx2 menu;
  Load(menu,
       "<menuRoot2 itemHeight='40' minWidth='150' iconBarWidth='10'><menuItem2 name='holder'>H"
       "<menuItem2 id='9'>Nine</menuItem2></menuItem2></menuRoot2>");
  SMenuExItem2* holder = Item(L"holder");
  ASSERT_NE(holder->GetSubMenu(), nullptr);
  SMenuExRoot2* sub = holder->GetSubMenu()->GetMenuRoot();
  EXPECT_EQ(sub->ItemHeight(), 40);
  EXPECT_EQ(sub->MinWidth(), 150);
  EXPECT_EQ(sub->IconBarWidth(), 10);
  EXPECT_EQ(sub->GetWindowText(), L"");
  EXPECT_EQ(holder->GetWindowText(), L"H");
  RECT text{};
  holder->GetTextRect(&text);
  EXPECT_EQ(holder->GetWindowRect().right - text.right, 16);  // the arrow's width
}

}  // namespace
}  // namespace toolkittest
