// The boot-key table over the program's resources: the tab it opens on from the stored index,
// its rows across three columns, and the index each tab change stores.
#include <UserModule.h>

#include "BLLUserMgr.h"
#include "SDlgRunListKey.h"
#include "main_support.h"

namespace maintest {
namespace {

class RunListKeyTest : public MainWndTest {
 protected:
  void TearDown() override {
    CBLLUserMgr::Release();
    MainWndTest::TearDown();
  }
  static ISettingStore* Store() { return CBLLUserMgr::Instance()->GetSettingStore(); }
  static std::wstring Stored() {
    const wchar_t* v = Store() ? Store()->GetValue(L"RunListKeyIndex") : nullptr;
    return v ? v : L"(none)";
  }
  // The dialog run with the steps inside its loop, closed by its close button.
  static INT_PTR Run(std::vector<std::function<void()>> steps) {
    steps.push_back([] { EXPECT_TRUE(drv::Click(L"btn_close")); });
    drv::OnModal(L"LAYOUT:XML_DLG_RUN_LIST_KEY", std::move(steps));
    SDlgRunListKey dlg;
    return dlg.DoModal(nullptr);
  }
  static int CurrentTab() { return Tab(L"tab_moudle")->GetCurSel(); }
  static std::vector<bool> Checked() {
    std::vector<bool> checked;
    for (const wchar_t* name : {L"btn_computer_diy", L"btn_notebook", L"btn_brand_computer"})
      checked.push_back(W(name)->IsChecked());
    return checked;
  }
  static std::vector<bool> Only(int tab) {
    std::vector<bool> v(3, false);
    v[tab] = true;
    return v;
  }
};

// The table drags by its title bar, its title text and logo included.
TEST_F(RunListKeyTest, ADragStartedOnTheTitleTextMovesTheTable) {
  std::vector<POINT> moved;
  auto drag = [&](const wchar_t* name) {
    return [&moved, name] {
      SHostWnd* host = drv::CurrentHost();
      RECT before{}, after{};
      GetWindowRect(host->m_hWnd, &before);
      RECT rc = W(name)->GetWindowRect();
      POINT at{(rc.left + rc.right) / 2, (rc.top + rc.bottom) / 2};
      ClientToScreen(host->m_hWnd, &at);
      qx::soui::MoveTo(at);
      qx::soui::Press();
      drv::PumpUntilIdle();
      qx::soui::MoveTo(POINT{at.x + 30, at.y + 20});
      qx::soui::Release();
      drv::PumpUntilIdle();
      GetWindowRect(host->m_hWnd, &after);
      moved.push_back(POINT{after.left - before.left, after.top - before.top});
    };
  };
  Run({drag(L"text_title"), drag(L"icon_logo")});
  ASSERT_EQ(moved.size(), 2u);
  for (const POINT& m : moved) {
    EXPECT_EQ(m.x, 30);
    EXPECT_EQ(m.y, 20);
  }
}

TEST_F(RunListKeyTest, TheStoredIndexChoosesTheTabAndOpeningStoresNothing) {
  struct Case {
    const wchar_t* stored;
    int tab;
  } const cases[] = {{L"", 2}, {L"1", 1}, {L"7", 2}, {L"-1", 2}, {L"abc", 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(std::wstring(c.stored)));
    ASSERT_NE(Store(), nullptr);
    Store()->SetValue(L"RunListKeyIndex", c.stored);
    int tab = -1;
    std::vector<bool> checked;
    EXPECT_EQ(Run({[&] {
                tab = CurrentTab();
                checked = Checked();
                EXPECT_EQ(Text(W(L"text_title")), L"栖云重装助手");
              }}),
              8);
    EXPECT_EQ(tab, c.tab);
    EXPECT_EQ(checked, Only(c.tab));
    EXPECT_EQ(Stored(), c.stored);
  }
}

// Rows of three across the columns under each header; the last row closes with blank cells; the
// row skins alternate from bg_list_1 under the bg_list_2 header.
TEST_F(RunListKeyTest, RowsRunAcrossTheColumnsWithBlankCellsClosingTheLast) {
  struct Case {
    const wchar_t* prefix;
    size_t rows;
    std::wstring lastRow[3][2];  // brand, key of each column
  } const cases[] = {
      {L"wd_diy", 8, {{L"磐英主板", L"ESC"}, {L"磐正主板", L"ESC"}, {L"冠铭主板", L"F9"}}},
      {L"wd_notebook", 8, {{L"小米笔记本", L"F12"}, {L"外星人笔记本", L"F12"}, {L"", L""}}},
      {L"wd_brand", 4, {{L"明基台式机", L"F12"}, {L"", L""}, {L"", L""}}},
  };
  Run({[&] {
    for (const Case& c : cases) {
      SCOPED_TRACE(::testing::PrintToString(std::wstring(c.prefix)));
      for (int k = 0; k < 3; ++k) {
        SWindow* box = W((std::wstring(c.prefix) + L"_" + std::to_wstring(k + 1)).c_str());
        ASSERT_NE(box, nullptr);
        std::vector<SWindow*> rows;
        for (SWindow* r = box->GetWindow(GSW_FIRSTCHILD); r; r = r->GetWindow(GSW_NEXTSIBLING)) rows.push_back(r);
        ASSERT_EQ(rows.size(), c.rows + 1);  // the header first
        EXPECT_EQ(std::wstring(rows[0]->GetSkinName()), L"bg_list_2");
        for (size_t r = 1; r < rows.size(); ++r)
          EXPECT_EQ(std::wstring(rows[r]->GetSkinName()), r % 2 == 1 ? L"bg_list_1" : L"bg_list_2") << r;
        SWindow* last = rows.back();
        SWindow* brand = last->GetWindow(GSW_FIRSTCHILD);
        SWindow* key = last->GetWindow(GSW_LASTCHILD);
        EXPECT_EQ(Text(brand), c.lastRow[k][0]);
        EXPECT_EQ(Text(key), c.lastRow[k][1]);
      }
    }
    // The curly quotes as written.
    EXPECT_EQ(Text(W(L"wd_notebook_3")->GetWindow(GSW_LASTCHILD)->GetWindow(GSW_PREVSIBLING)->GetWindow(GSW_LASTCHILD)),
              L"长按“Option”");
  }});
}

TEST_F(RunListKeyTest, EachTabButtonSwitchesTheTabAndStoresItsIndex) {
  ASSERT_NE(Store(), nullptr);
  std::vector<std::pair<int, std::wstring>> seen;
  auto click = [&](const wchar_t* name) {
    return [&, name] {
      EXPECT_TRUE(drv::Click(name));
      drv::PumpUntilIdle();
      EXPECT_EQ(Checked(), Only(CurrentTab()));
      seen.emplace_back(CurrentTab(), Stored());
    };
  };
  Run({click(L"btn_notebook"), click(L"btn_notebook"), click(L"btn_computer_diy")});
  EXPECT_EQ(seen, (std::vector<std::pair<int, std::wstring>>{{1, L"1"}, {1, L"1"}, {0, L"0"}}));
  // The next dialog opens where the last one was left.
  int tab = -1;
  Run({[&] { tab = CurrentTab(); }});
  EXPECT_EQ(tab, 0);
}

TEST_F(RunListKeyTest, WithoutTheUserModuleItOpensOnTheDesktopsAndStoresNothing) {
  machine_.Set("modules", qx::machine::Json::array({{{"name", "WvUser.dll"}, {"missing", true}}}));
  CBLLUserMgr::Release();
  ASSERT_EQ(Store(), nullptr);
  std::vector<int> tabs;
  Run({[&] { tabs.push_back(CurrentTab()); },
       [&] {
         EXPECT_TRUE(drv::Click(L"btn_computer_diy"));
         drv::PumpUntilIdle();
         tabs.push_back(CurrentTab());
       }});
  EXPECT_EQ(tabs, (std::vector<int>{2, 0}));
}

}  // namespace
}  // namespace maintest
