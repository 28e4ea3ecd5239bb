// The toolkit's own popup menu on a five-item document: keys and clicks give the owner
// WM_COMMAND with the item's id; dismissals, the foreground's loss and the built-in menu skins.
#include <gtest/gtest.h>

#include "SMenuEx.h"
#include "host_support.h"
#include "qx/clock.h"
#include "qx/testing.h"

namespace toolkittest {
namespace {

// Items 1 "Open", 2 "Save", a separator, disabled 3, 4 "Exit": rows of 26, 26, 7, 26, 26 px.
const char kMenu[] =
    "<menu itemHeight='26' minWidth='120' colorBkgnd='#FFFFFF'>"
    "<item id='1'>Open</item><item id='2' text='Save'/><sep/><item id='3' enable='0'>Gone</item>"
    "<item id='4'>Exit</item></menu>";
constexpr int kRowCentre[] = {13, 39, 55, 72, 98};

// Logs the WM_COMMAND it receives.
class MenuOwner : public SHostWnd {
 public:
  std::vector<WPARAM> commands;
  BEGIN_MSG_MAP_EX(MenuOwner)
  if (uMsg == WM_COMMAND) commands.push_back(wParam);
  CHAIN_MSG_MAP(SHostWnd)
  END_MSG_MAP()
};

class MenuExTest : public HostTest {
 protected:
  void SetUp() override {
    HostTest::SetUp();
    Show(owner_, "");
    ASSERT_TRUE(doc_.load_string(kMenu));
  }
  // Tracks a fresh menu at (500, 200) with the steps run inside its loop; the last step ends a
  // menu still open with 99, so a fault shows as that command instead of a hang.
  int Track(UINT flags, std::vector<std::function<void()>> steps) {
    SMenuEx menu;
    EXPECT_TRUE(menu.LoadMenu(doc_.first_child()));
    menu_ = &menu;
    steps.push_back([] { SMenuEx::EndMenu(99); });
    drv::RunSteps(std::move(steps));
    int r = menu.TrackPopupMenu(flags, 500, 200, owner_.m_hWnd);
    GetWindowRect(menu.GetHwnd(), &shown_);
    while (drv::StepsPending()) drv::PumpUntilIdle();
    menu_ = nullptr;
    return r;
  }
  static std::function<void()> Key(UINT vk, UINT mods = 0) {
    return [vk, mods] {
      drv::Key(vk, mods);
      drv::PumpUntilIdle();
    };
  }
  std::function<void()> ClickRow(int row) {
    return [this, row] {
      RECT rc{};
      GetWindowRect(menu_->GetHwnd(), &rc);
      qx::soui::Click(POINT{rc.left + 30, rc.top + kRowCentre[row]});
      drv::PumpUntilIdle();
    };
  }
  MenuOwner owner_;
  pugi::xml_document doc_;
  SMenuEx* menu_ = nullptr;
  RECT shown_{};
  qx::test::TempMachine machine_{qx::machine::Json{{"clock", {{"mode", "manual"}}}}};
};

TEST_F(MenuExTest, KeysAndClicksSendTheChosenIdToTheOwner) {
  struct Case {
    const char* what;
    std::vector<std::function<void()>> steps;
    WPARAM command;
  };
  std::vector<Case> cases = {
      {"Down Down Enter", {Key(VK_DOWN), Key(VK_DOWN), Key(VK_RETURN)}, 2},
      {"Down skips the separator and the disabled item", {Key(VK_DOWN), Key(VK_DOWN), Key(VK_DOWN), Key(VK_RETURN)}, 4},
      {"Down wraps to the top", {Key(VK_DOWN), Key(VK_DOWN), Key(VK_DOWN), Key(VK_DOWN), Key(VK_RETURN)}, 1},
      {"Up from no selection takes the last item", {Key(VK_UP), Key(VK_RETURN)}, 4},
      {"Esc dismisses", {Key(VK_ESCAPE)}, 0},
      {"Alt dismisses", {Key(VK_MENU)}, 0},
      {"a click on an item", {ClickRow(4)}, 4},
      {"a click on the disabled item does nothing", {ClickRow(3)}, 99},
      {"a click on the separator does nothing", {ClickRow(2)}, 99},
      {"a click on the owner dismisses",
       {[] {
         qx::soui::Click(POINT{150, 150});
         drv::PumpUntilIdle();
       }},
       0},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.what);
    owner_.commands.clear();
    EXPECT_EQ(Track(0, std::move(c.steps)), 1);
    EXPECT_EQ(owner_.commands, std::vector<WPARAM>{c.command});
    qx::clock::Advance(1000);  // no double click across cases
  }
}

TEST_F(MenuExTest, ReturnCmdAnswersTheIdAndSendsNothing) {
  EXPECT_EQ(Track(TPM_RETURNCMD, {Key(VK_DOWN), Key(VK_RETURN)}), 1);
  EXPECT_TRUE(owner_.commands.empty());
}

TEST_F(MenuExTest, LosingTheForegroundEndsWithoutAChoice) {
  SHostWnd other;
  Show(other, "", 600, 600);
  SetForegroundWindow(owner_.m_hWnd);
  EXPECT_EQ(Track(0, {[&] { SetForegroundWindow(other.m_hWnd); }}), 1);
  EXPECT_EQ(owner_.commands, std::vector<WPARAM>{0xFFFF});
}

// A WM_QUIT ends the menu with nothing chosen (0, no command) and is posted again, also from a menu
// inside a dialog: the dialog ends with 0 and the application's loop with the quit's code.
TEST_F(MenuExTest, AQuitEndsTheMenuWithNothingChosenAndEndsTheLoopsOutside) {
  for (UINT flags : {0u, static_cast<UINT>(TPM_RETURNCMD)}) {
    SCOPED_TRACE(flags);
    owner_.commands.clear();
    SMenuEx menu;
    ASSERT_TRUE(menu.LoadMenu(doc_.first_child()));
    drv::RunSteps({Key(VK_DOWN), [] { PostQuitMessage(4); }});
    EXPECT_EQ(menu.TrackPopupMenu(flags, 500, 200, owner_.m_hWnd), 0);
    EXPECT_TRUE(owner_.commands.empty());
    MSG m{};
    ASSERT_TRUE(PeekMessageW(&m, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE));
    EXPECT_EQ(m.wParam, 4u);
  }
  int menuResult = -1;
  INT_PTR dialogResult = -1;
  drv::RunSteps({[&] {
    Dialog dialog;
    dialog.Layout();
    dialog.onInit = [&](Dialog* d) {
      d->onApp3 = [&](Dialog* self) {
        SMenuEx menu;
        menu.LoadMenu(doc_.first_child());
        drv::RunSteps({[] { PostQuitMessage(9); }});
        menuResult = menu.TrackPopupMenu(TPM_RETURNCMD, 500, 200, self->m_hWnd);
      };
      PostMessageW(d->m_hWnd, WM_APP + 3, 0, 0);
    };
    dialogResult = dialog.DoModal(owner_.m_hWnd);
  }});
  EXPECT_EQ(app_->Run(owner_.m_hWnd), 9);
  EXPECT_EQ(menuResult, 0);
  EXPECT_EQ(dialogResult, 0);
  EXPECT_TRUE(owner_.commands.empty());
}

TEST_F(MenuExTest, TheMenuNeverTakesTheActivationAndOpensLeftOfAPointNearTheRightEdge) {
  HWND active = nullptr, foreground = nullptr;
  SMenuEx menu;
  ASSERT_TRUE(menu.LoadMenu(doc_.first_child()));
  drv::RunSteps({[&] {
    active = GetActiveWindow();
    foreground = GetForegroundWindow();
    SMenuEx::EndMenu(0);
  }});
  menu.TrackPopupMenu(TPM_RETURNCMD, 1900, 1070, owner_.m_hWnd);
  EXPECT_EQ(active, owner_.m_hWnd);
  EXPECT_EQ(foreground, owner_.m_hWnd);
  RECT rc{};
  GetWindowRect(menu.GetHwnd(), &rc);
  EXPECT_EQ(rc.right, 1900);
  EXPECT_EQ(rc.bottom, 1070);
  EXPECT_EQ(rc.right - rc.left, 120);
  EXPECT_EQ(rc.bottom - rc.top, 26 * 4 + 7);
}

TEST_F(MenuExTest, AnUnloadedMenuAnswersMinusOne) {
  SMenuEx menu;
  EXPECT_EQ(menu.TrackPopupMenu(0, 10, 10, owner_.m_hWnd), -1);
  EXPECT_TRUE(owner_.commands.empty());
  pugi::xml_document notMenu;
  notMenu.load_string("<menuRoot2/>");
  EXPECT_FALSE(menu.LoadMenu(notMenu.first_child()));
  EXPECT_FALSE(menu.LoadMenu(L"LAYOUT:no_such_menu"));
}

TEST_F(MenuExTest, TheBuiltInMenuSkinsHaveTheirStatesAndSizes) {
  struct Case {
    const wchar_t* name;
    int states;
    SIZE size;
  } cases[] = {{L"_skin.sys.menu.skin", 3, {0, 0}},
               {L"_skin.sys.menu.check", 3, {16, 16}},
               {L"_skin.sys.menu.arrow", 2, {16, 16}},
               {L"_skin.sys.menu.sep", 1, {1, 1}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(XmlU(c.name));
    SSkinObjBase* skin = GETSKIN(c.name, 100);
    ASSERT_NE(skin, nullptr);
    EXPECT_EQ(skin->GetStates(), c.states);
    EXPECT_EQ(skin->GetSkinSize().cx, c.size.cx);
    EXPECT_EQ(skin->GetSkinSize().cy, c.size.cy);
    // Another scale gives the same drawing.
    EXPECT_EQ(GETSKIN(c.name, 150), skin);
  }
}

}  // namespace
}  // namespace toolkittest
