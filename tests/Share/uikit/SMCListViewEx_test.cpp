// The product's header and multi-column list view on headless hosts, over the demonstration
// adapter: fitted columns, dividers, rows and their panels, the holder row, scroll bars, the
// current selection with its keys, mouse gestures on the manual clock, and scrolling a row into
// view.
#include "uikit/SMCListViewEx.h"

#include <gtest/gtest.h>

#include "host_support.h"
#include "lv_demo_adapter.h"
#include "qx/mouse.h"
#include "qx/testing.h"
#include "uikit/SHeaderCtrlEx.h"
#include "uikit/UiKit.h"
#include "uikit/UiWnd.h"

namespace toolkittest {
namespace {

using qx::test::LvDemoAdapter;

const char kHeader[] =
    "<header2 name='hdr' matchParent='1'><items><item width='200'>Name</item><item width='100'>Size</item>"
    "<item width='100'>Type</item><item width='140'>Date</item></items></header2>";
const char kTemplate[] =
    "<template itemHeight='30' colorBkgnd='#FFFFFF' colorBkgndPush='#2F97FF'><text name='col_name'/>"
    "<text name='col_size'/><text name='col_type'/><text name='col_date'/></template>";

class ListViewTest : public HostTest {
 protected:
  void SetUp() override {
    qx::mouse::Reset();
    HostTest::SetUp();
    RegisterUiKit(app_.get());
  }
  void TearDown() override {
    host_.reset();
    HostTest::TearDown();
    qx::mouse::Reset();
  }
  // A w x h host whose list "lv" fills it, with the given attributes and children.
  SMCListViewEx* ShowList(const std::string& attrs, const std::string& children, int w = 640, int h = 480) {
    host_ = std::make_unique<SHostWnd>();
    ShowXml(*host_,
            "<SOUI width='" + std::to_string(w) + "' height='" + std::to_string(h) +
                "'><root><mclistviewex name='lv' pos='0,0,-0,-0' " + attrs + ">" + children +
                "</mclistviewex></root></SOUI>",
            0, 0);
    return host_->FindChildByName2<SMCListViewEx>(L"lv");
  }
  // The usual list with n rows attached.
  SMCListViewEx* ShowRows(int n, const std::string& attrs = "headerHeight='30'") {
    SMCListViewEx* lv = ShowList(attrs, std::string(kHeader) + kTemplate);
    if (!lv) return nullptr;
    adapter_.Attach(new LvDemoAdapter(n, [this](const std::wstring& l) { calls_.push_back(l); }));
    EXPECT_TRUE(lv->AttachAdapter(adapter_));
    drv::PumpUntilIdle();
    calls_.clear();
    return lv;
  }
  // The header's widths by position.
  static std::vector<int> Widths(SHeaderCtrl* h) {
    std::vector<int> w;
    for (int i = 0; i < h->GetItemCount(); ++i) w.push_back(h->GetItemWidth(i));
    return w;
  }
  // A mouse message to the list at a point of its own coordinates.
  static void Mouse(SMCListViewEx* lv, UINT msg, POINT pt, WPARAM keys) {
    lv->SSendMessage(msg, keys, MAKELPARAM(pt.x, pt.y));
  }
  static POINT RowPoint(SMCListViewEx* lv, int i) {
    RECT rc = lv->ItemPanelAt(i)->GetItemRect();
    return POINT{rc.left + 20, (rc.top + rc.bottom) / 2};
  }
  std::vector<std::wstring> Calls() {
    auto c = calls_;
    calls_.clear();
    return c;
  }

  std::unique_ptr<SHostWnd> host_;
  CAutoRefPtr<LvDemoAdapter> adapter_;
  std::vector<std::wstring> calls_;
};

TEST_F(ListViewTest, MatchParentColumnsShareTheWidthByPositionWeights) {
  struct Case {
    const char* what;
    std::string widths;
    int width;
    std::vector<int> want;
  } cases[] = {
      {"rounding goes to the first weighted column", "100,200,100", 410, {103, 205, 102}},
      {"a zero weight keeps its width", "0,100,300", 400, {0, 100, 300}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::string items;
    for (const auto& w : SAttr::Split(XmlW(c.widths.c_str()), L',')) items += "<item width='" + XmlU(w) + "'>c</item>";
    host_ = std::make_unique<SHostWnd>();
    Show(*host_, "<header2 name='hdr' matchParent='1' pos='0,0' size='" + std::to_string(c.width) + ",30'><items>" +
                     items + "</items></header2>");
    auto* h = host_->FindChildByName2<SHeaderCtrlEx>(L"hdr");
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(Widths(h), c.want);
    EXPECT_TRUE(h->IsFixWidth());
  }
}

TEST_F(ListViewTest, SwappedColumnsKeepTheWeightsOfTheirPositions) {
  host_ = std::make_unique<SHostWnd>();
  Show(*host_,
       "<header2 name='hdr' matchParent='1' pos='0,0' size='400,30'><items><item width='100'>a</item>"
       "<item width='300'>b</item></items></header2>");
  auto* h = host_->FindChildByName2<SHeaderCtrlEx>(L"hdr");
  // Drag head 0 onto head 1.
  h->SSendMessage(WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(50, 10));
  h->SSendMessage(WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(250, 10));
  h->SSendMessage(WM_LBUTTONUP, 0, MAKELPARAM(250, 10));
  ASSERT_EQ(h->ItemAt(0)->strText, L"b");
  h->Move(0, 0, 800, 30);
  EXPECT_EQ(Widths(h), (std::vector<int>{200, 600}));
}

TEST_F(ListViewTest, HeaderWidthsArePlainPixelsAndItemsAreRequired) {
  host_ = std::make_unique<SHostWnd>();
  host_->SSendMessage(UM_SETSCALE, 150);
  Show(*host_,
       "<header2 name='hdr' pos='0,0' size='400,30'><items><item width='80dp'>a</item></items></header2>"
       "<header2 name='empty' pos='0,40' size='400,30'/>");
  auto* h = host_->FindChildByName2<SHeaderCtrlEx>(L"hdr");
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(h->GetItemWidth(0), 80);
  EXPECT_EQ(host_->FindChildByName(L"empty"), nullptr) << "a header2 without <items> is not created";
}

TEST_F(ListViewTest, DividersAreDrawnLeftOfLaterColumnsAndRightOfTheLast) {
  host_ = std::make_unique<SHostWnd>();
  Show(*host_,
       "<header2 name='hdr' pos='0,0' size='300,30' dividerSkin='skin_divider_red' dividerRight='1'><items>"
       "<item width='100'/><item width='100'/><item width='100' itemPadding='10'/></items></header2>");
  drv::PumpUntilIdle();
  HWND hwnd = host_->m_hWnd;
  EXPECT_EQ(drv::Pixel(hwnd, 0, 15), kWhite) << "none left of the first column";
  for (int x : {100, 200, 299}) {
    SCOPED_TRACE(x);
    EXPECT_EQ(drv::Pixel(hwnd, x, 15), kRed);
  }
  EXPECT_EQ(drv::Pixel(hwnd, 150, 15), kWhite);
}

TEST_F(ListViewTest, WithoutATemplateNoAdapterIsTaken) {
  SMCListViewEx* lv = ShowList("headerHeight='30'", kHeader);
  ASSERT_NE(lv, nullptr);
  CAutoRefPtr<LvDemoAdapter> a;
  a.Attach(new LvDemoAdapter(5, nullptr));
  EXPECT_FALSE(lv->AttachAdapter(a));
  EXPECT_EQ(lv->GetVisibleCount(), 0);
}

TEST_F(ListViewTest, TheTemplateChoosesFixedOrVariableHeights) {
  struct Case {
    const char* what;
    std::string tpl;
    bool fixed;
    int height;
  } cases[] = {
      {"itemHeight", "<template itemHeight='24'/>", true, 24},
      {"itemHeight 0: defHeight", "<template itemHeight='0' defHeight='40'/>", false, 40},
      {"neither: 30dp", "<template/>", false, 30},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    SMCListViewEx* lv = ShowList("", std::string(kHeader) + c.tpl);
    ASSERT_NE(lv, nullptr);
    ASSERT_NE(lv->GetRowLocator(), nullptr);
    EXPECT_EQ(lv->GetRowLocator()->IsFixHeight(), c.fixed);
    EXPECT_EQ(lv->GetRowLocator()->GetItemHeight(0), c.height);
  }
}

TEST_F(ListViewTest, ScrollingTenThousandRowsReusesThePanels) {
  SMCListViewEx* lv = ShowRows(10000);
  ASSERT_NE(lv, nullptr);
  int visible = lv->GetVisibleCount();
  EXPECT_EQ(visible, 15);  // 450 pixels of 30-pixel rows
  for (int pos = 0; pos < 300000; pos += 7777) lv->ScrollTo(TRUE, pos);
  lv->ScrollTo(TRUE, 15);  // a row cut at the top: one more visible
  EXPECT_LE(lv->PanelsMade(), visible + 1);
  EXPECT_EQ(lv->GetFirstVisibleRow(), 0);
  EXPECT_EQ(lv->ItemPanelAt(3)->GetItemIndex(), 3);
  EXPECT_EQ(lv->ItemPanelAt(9999), nullptr);
}

TEST_F(ListViewTest, TheHolderTakesTheLastVisiblePosition) {
  const std::string holder = "<template_holder><text name='more'/></template_holder>";
  struct Case {
    const char* what;
    int rows;
    int position;
  } cases[] = {
      {"after three rows", 3, 3},
      {"the last visible of fifty", 50, 6},  // 200 pixels hold 6 rows and a part: position 6
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    SMCListViewEx* lv = ShowList("headerHeight='30'", std::string(kHeader) + kTemplate + holder, 640, 230);
    ASSERT_NE(lv->HolderPanel(), nullptr);
    CAutoRefPtr<LvDemoAdapter> a;
    a.Attach(new LvDemoAdapter(c.rows, nullptr));
    ASSERT_TRUE(lv->AttachAdapter(a));
    RECT items = lv->GetItemsRect(), rc = lv->HolderPanel()->GetItemRect();
    EXPECT_EQ(rc.top, items.top + 30 * c.position);
    if (c.rows > c.position) {
      EXPECT_EQ(lv->ItemPanelAt(c.position)->GetItemRect().top, rc.bottom) << "the row there moves down";
    }
  }
}

TEST_F(ListViewTest, RowsWithoutHeightPutTheHolderAfterTheLastRow) {
  SMCListViewEx* lv = ShowList("headerHeight='30'", std::string(kHeader) +
                                                        "<template itemHeight='0' defHeight='0'/>"
                                                        "<template_holder><text name='more'/></template_holder>");
  CAutoRefPtr<LvDemoAdapter> a;
  a.Attach(new LvDemoAdapter(5, nullptr));
  a->SetHeights({0});
  ASSERT_TRUE(lv->AttachAdapter(a));
  drv::PumpUntilIdle();
  EXPECT_EQ(lv->HolderPanel()->GetItemIndex(), -1);
  RECT rc{};
  EXPECT_TRUE(lv->OnItemGetRect(lv->HolderPanel(), rc));
  EXPECT_EQ(lv->GetRowLocator()->Position2Item(0), -1);
}

TEST_F(ListViewTest, AMissingCellTakesNoWidthOnRebuildButKeepsItOnRelayout) {
  SMCListViewEx* lv = ShowList("headerHeight='30'", std::string(kHeader) + kTemplate);
  CAutoRefPtr<LvDemoAdapter> a;
  a.Attach(new LvDemoAdapter(5, nullptr));
  a->SetColumnNames({L"col_name", L"nothing", L"col_type", L"col_date"});
  ASSERT_TRUE(lv->AttachAdapter(a));
  auto* h = lv->GetHeaderCtrl();
  int w0 = h->GetItemWidth(0), w1 = h->GetItemWidth(1);
  EXPECT_EQ(lv->ItemPanelAt(0)->FindChildByName(L"col_type")->GetWindowRect().left, w0);
  EventHeaderItemSwap evt(h);
  h->FireEvent(evt);
  EXPECT_EQ(lv->ItemPanelAt(0)->FindChildByName(L"col_type")->GetWindowRect().left, w0 + w1);
}

TEST_F(ListViewTest, OneItemChangedRefreshesEveryVisibleRow) {
  SMCListViewEx* lv = ShowRows(100);
  int before = adapter_->ViewCalls();
  adapter_->NotifyItemChanged(2);
  EXPECT_EQ(adapter_->ViewCalls() - before, lv->GetVisibleCount());
}

TEST_F(ListViewTest, ScrollBarsFollowTheContentAndTheirSwitches) {
  struct Case {
    const char* what;
    int rows;
    std::string attrs;
    bool v, h;
  } cases[] = {
      {"short", 3, "", false, false},
      {"tall", 100, "", true, false},
      // The hidden bar's room still counts against the width.
      {"tall, vscrollshow 0", 100, "vscrollshow='0'", false, true},
      {"wide", 3, "", false, true},
      {"wide, hscrollshow 0", 3, "hscrollshow='0'", false, false},
      {"tall and wide", 100, "", true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    bool wide = std::string(c.what).find("wide") != std::string::npos;
    std::string header = wide ? "<header2 name='hdr'><items><item width='900'>a</item></items></header2>" : kHeader;
    SMCListViewEx* lv = ShowList("headerHeight='30' " + c.attrs, header + kTemplate);
    CAutoRefPtr<LvDemoAdapter> a;
    a.Attach(new LvDemoAdapter(c.rows, nullptr));
    ASSERT_TRUE(lv->AttachAdapter(a));
    EXPECT_EQ(lv->HasScrollBar(TRUE) != FALSE, c.v);
    EXPECT_EQ(lv->HasScrollBar(FALSE) != FALSE, c.h);
  }
}

TEST_F(ListViewTest, KeysMoveTheCurrentSelection) {
  SMCListViewEx* lv = ShowRows(40);
  auto key = [&](UINT vk) { lv->SSendMessage(WM_KEYDOWN, vk, 0); };
  key(VK_DOWN);
  EXPECT_EQ(lv->GetSel(), 0) << "Down without a selection";
  key(VK_UP);
  EXPECT_EQ(lv->GetSel(), 0) << "Up at 0";
  key(VK_NEXT);
  EXPECT_EQ(lv->GetSel(), lv->GetFirstVisibleRow() + lv->GetVisibleCount() - 1) << "Page Down: the last visible";
  key(VK_END);
  EXPECT_EQ(lv->GetSel(), 39);
  key(VK_DOWN);
  EXPECT_EQ(lv->GetSel(), 39) << "Down at the end";
  EXPECT_TRUE(lv->ItemPanelAt(39)->IsChecked());
  EXPECT_EQ(Calls().back(), L"adapter SetCurrentSel 39");
}

TEST_F(ListViewTest, ACancelledChangeRestoresTheAdapterAndTheSameIndexFiresOnlyTheChanging) {
  SMCListViewEx* lv = ShowRows(10);
  lv->SelectItem(2, TRUE);
  Fired();
  Calls();
  lv->GetEventSet()->subscribeEvent(EventLVSelChanging::EventID, StdFunctionSlot([](EventArgs* e) {
                                      static_cast<EventLVSelChanging*>(e)->bCancel = TRUE;
                                      return false;
                                    }));
  lv->SelectItem(5, TRUE);
  EXPECT_EQ(lv->GetSel(), 2);
  EXPECT_EQ(Calls(), (std::vector<std::wstring>{L"adapter SetCurrentSel 5", L"adapter SetCurrentSel 2"}));
  EXPECT_FALSE(lv->ItemPanelAt(5)->IsChecked());
  Fired();
  lv->SelectItem(2, TRUE);
  EXPECT_EQ(Fired(), (Ev{{L"lv", EVT_LV_SELCHANGING}}));
}

TEST_F(ListViewTest, EscapeAndEnterGoToTheOwner) {
  SMCListViewEx* lv = ShowRows(10);
  struct Owner : SWindow {
    int keys = 0;
    BOOL ProcessSwndMessage(UINT uMsg, WPARAM, LPARAM, LRESULT&) override {
      if (uMsg == WM_KEYDOWN) ++keys;
      return TRUE;
    }
  } owner;
  lv->SetOwner(&owner);
  lv->SelectItem(3, FALSE);
  lv->SSendMessage(WM_KEYDOWN, VK_ESCAPE, 0);
  lv->SSendMessage(WM_KEYDOWN, VK_RETURN, 0);
  EXPECT_EQ(owner.keys, 2);
  EXPECT_EQ(lv->GetSel(), 3);
  lv->SetOwner(nullptr);
}

TEST_F(ListViewTest, AClickOnARowSelectsIt) {
  SMCListViewEx* lv = ShowRows(10000);
  Fired();
  ASSERT_TRUE(drv::Click(L"lv"));
  drv::PumpUntilIdle();
  EXPECT_EQ(lv->GetSel(), 7);
  auto calls = Calls();
  EXPECT_NE(std::find(calls.begin(), calls.end(), L"adapter SetCurrentSel 7"), calls.end());
  auto fired = Fired();
  EXPECT_NE(std::find(fired.begin(), fired.end(), std::make_pair(std::wstring(L"lv"), (int)EVT_LV_SELCHANGED)),
            fired.end());
}

TEST_F(ListViewTest, EnsureItemVisibleScrollsOnlyWhatIsNeeded) {
  SMCListViewEx* lv = ShowRows(100, "headerHeight='0'");
  RECT client;
  lv->GetClientRect(&client);
  int extent = client.bottom - client.top;  // 480: 16 rows
  struct Case {
    const char* what;
    int start, index;
    bool alignStart;
    int want;
  } cases[] = {
      {"inside: nothing", 0, 3, true, 0},
      {"start alignment", 0, 40, true, 1200},
      {"end alignment", 0, 40, false, 1230 - extent},
      {"end alignment clamped at 0", 300, 2, false, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    lv->ScrollTo(TRUE, c.start);
    EXPECT_TRUE(UiWnd::EnsureItemVisible(lv, c.index, true, c.alignStart));
    EXPECT_EQ(lv->GetScrollPos(TRUE), c.want);
  }
  EXPECT_FALSE(UiWnd::EnsureItemVisible(nullptr, 1, true, true));
  EXPECT_FALSE(UiWnd::EnsureItemVisible(lv, -1, true, true));
}

TEST_F(ListViewTest, ColumnsAddedUnderMatchParentWeighNothing) {
  SMCListViewEx* lv = ShowRows(5);
  auto* h = static_cast<SHeaderCtrlEx*>(lv->GetHeaderCtrl());
  EXPECT_EQ(lv->AddColumn(4, L"Extra", 50, 7), 4);
  EXPECT_EQ(lv->ColumnCount(), 5);
  lv->Move(0, 0, 540, 480);
  EXPECT_EQ(h->GetItemWidth(4), 50) << "no declared width: it keeps its own";
  EXPECT_EQ(h->GetItemWidth(0) + h->GetItemWidth(1) + h->GetItemWidth(2) + h->GetItemWidth(3),
            h->GetWindowRect().right - h->GetWindowRect().left);
  EXPECT_TRUE(lv->ShowColumn(4, FALSE) == FALSE);
  EXPECT_FALSE(lv->ShowColumn(5, TRUE));
  lv->RemoveColumn(4);
  EXPECT_EQ(lv->ColumnCount(), 4);
}

TEST_F(ListViewTest, WithWantTabKeysGoToTheSelectedRowFirstAndItsFocusIsKept) {
  const std::string tpl = "<template itemHeight='30'><edit name='col_name' size='100,30'/></template>";
  for (int wantTab : {0, 1}) {
    SCOPED_TRACE(wantTab);
    SMCListViewEx* lv = ShowList("headerHeight='30' wantTab='" + std::to_string(wantTab) + "'", kHeader + tpl);
    CAutoRefPtr<LvDemoAdapter> a;
    a.Attach(new LvDemoAdapter(10, nullptr));
    ASSERT_TRUE(lv->AttachAdapter(a));
    lv->SelectItem(3, FALSE);
    SItemPanel* row = lv->ItemPanelAt(3);
    SWND edit = row->FindChildByName(L"col_name")->GetSwnd();
    row->OnSetSwndFocus(edit);
    lv->SSendMessage(WM_KEYDOWN, VK_DOWN, 0);
    EXPECT_EQ(lv->GetSel(), wantTab ? 3 : 4);
    EXPECT_EQ(lv->OnGetDlgCode(), wantTab ? 0xFFFFu : 0x80000001u);
  }
  SMCListViewEx* lv = host_->FindChildByName2<SMCListViewEx>(L"lv");
  SItemPanel* row = lv->ItemPanelAt(3);
  SWND edit = row->OnGetSwndFocus();
  ASSERT_NE(edit, 0u);
  lv->SSendMessage(WM_KILLFOCUS);
  row->ClearFocus();
  lv->SSendMessage(WM_SETFOCUS);
  EXPECT_EQ(row->OnGetSwndFocus(), edit);
}

class ListViewClockTest : public ListViewTest {
 protected:
  qx::test::TempMachine clockMachine_{qx::machine::Json{{"clock", {{"mode", "manual"}}}}};
};

TEST_F(ListViewClockTest, APressOnASelectedRowClicksInPlaceAndDragsAfterTheDelay) {
  SMCListViewEx* lv = ShowRows(20);
  lv->SelectItem(2, TRUE);
  Calls();
  POINT p2 = RowPoint(lv, 2), p5 = RowPoint(lv, 5);
  Mouse(lv, WM_LBUTTONDOWN, p2, MK_LBUTTON);
  Mouse(lv, WM_LBUTTONUP, p2, 0);
  auto calls = Calls();
  EXPECT_EQ(std::count(calls.begin(), calls.end(), L"adapter MoveSelectionTo 3"), 0) << "no drag yet";
  EXPECT_EQ(lv->GetSel(), 2);

  Mouse(lv, WM_LBUTTONDOWN, p2, MK_LBUTTON);
  drv::Advance(101);
  Mouse(lv, WM_MOUSEMOVE, POINT{p5.x, p5.y + 10}, MK_LBUTTON);
  Mouse(lv, WM_LBUTTONUP, POINT{p5.x, p5.y + 10}, 0);
  EXPECT_EQ(Calls(), (std::vector<std::wstring>{L"adapter MoveSelectionTo 6"}));
}

TEST_F(ListViewClockTest, WithoutSwappingAPressOnASelectedRowStartsARubberBand) {
  SMCListViewEx* lv = ShowRows(20, "headerHeight='30' canSwapItem='0'");
  lv->SelectItem(2, TRUE);
  Calls();
  Mouse(lv, WM_LBUTTONDOWN, RowPoint(lv, 2), MK_LBUTTON);
  Mouse(lv, WM_MOUSEMOVE, RowPoint(lv, 4), MK_LBUTTON);
  Mouse(lv, WM_LBUTTONUP, RowPoint(lv, 4), 0);
  // The press also reaches the row: a click on it.
  EXPECT_EQ(Calls(), (std::vector<std::wstring>{L"adapter SetCurrentSel -1", L"adapter BeginAreaSelection 2",
                                                L"adapter SetCurrentSel 2", L"adapter ExtendAreaSelection 4",
                                                L"adapter SelectionFinished"}));
}

TEST_F(ListViewClockTest, ShiftAndCtrlClicksGoToTheAdapterOnly) {
  SMCListViewEx* lv = ShowRows(20);
  Mouse(lv, WM_LBUTTONDOWN, RowPoint(lv, 3), MK_CONTROL | MK_LBUTTON);
  EXPECT_TRUE(lv->ItemPanelAt(3)->IsChecked());
  Mouse(lv, WM_LBUTTONDOWN, RowPoint(lv, 6), MK_SHIFT | MK_LBUTTON);
  EXPECT_EQ(Calls(), (std::vector<std::wstring>{L"adapter ToggleItemSelection 3", L"adapter SelectionFinished",
                                                L"adapter SelectRangeTo 6", L"adapter SelectionFinished"}));
  EXPECT_EQ(lv->GetSel(), -1) << "not forwarded: no row click";
}

TEST_F(ListViewClockTest, ARubberBandAboveTheItemsScrollsUpEveryTenMilliseconds) {
  SMCListViewEx* lv = ShowRows(100);
  lv->ScrollTo(TRUE, 300);  // first visible row 10
  POINT start{300, 200};
  Mouse(lv, WM_LBUTTONDOWN, start, MK_LBUTTON);
  qx::soui::MoveTo(POINT{300, 10});  // the cursor is read on auto-scroll
  Mouse(lv, WM_MOUSEMOVE, POINT{300, 10}, MK_LBUTTON);
  Calls();
  drv::Advance(10);
  EXPECT_EQ(lv->GetScrollPos(TRUE), 270);
  auto calls = Calls();
  ASSERT_FALSE(calls.empty());
  EXPECT_EQ(calls.back(), L"adapter ExtendAreaSelection 9");
  lv->SSendMessage(WM_KILLFOCUS);
  EXPECT_EQ(Calls().back(), L"adapter SelectionFinished");
  drv::Advance(30);
  EXPECT_EQ(lv->GetScrollPos(TRUE), 270) << "focus loss stopped the timer";
}

TEST_F(ListViewClockTest, TheDropLineHasItsHeightAndColour) {
  SMCListViewEx* lv = ShowRows(20, "headerHeight='30' droplineheight='3' colorSwapLine='#FF0000'");
  lv->SelectItem(2, TRUE);
  RECT row5 = lv->ItemPanelAt(5)->GetItemRect();
  Mouse(lv, WM_LBUTTONDOWN, RowPoint(lv, 2), MK_LBUTTON);
  drv::Advance(101);
  Mouse(lv, WM_MOUSEMOVE, POINT{100, row5.bottom - 2}, MK_LBUTTON);
  drv::PumpUntilIdle();
  HWND hwnd = host_->m_hWnd;
  for (int y = row5.bottom - 3; y < row5.bottom; ++y) EXPECT_EQ(drv::Pixel(hwnd, 100, y), kRed) << y;
  EXPECT_NE(drv::Pixel(hwnd, 100, row5.bottom - 4), kRed);
  Mouse(lv, WM_LBUTTONUP, POINT{100, row5.bottom - 2}, 0);
  EXPECT_EQ(Calls().back(), L"adapter MoveSelectionTo 6");
}

TEST_F(ListViewClockTest, TheRubberBandFillsAtItsAlphaWithAnOpaqueBorder) {
  SMCListViewEx* lv = ShowRows(20, "headerHeight='30' colorDropBk='#0000FFFF' dropBkAlpha='88'");
  Mouse(lv, WM_LBUTTONDOWN, POINT{100, 100}, MK_LBUTTON);
  Mouse(lv, WM_MOUSEMOVE, POINT{300, 300}, MK_LBUTTON);
  drv::PumpUntilIdle();
  HWND hwnd = host_->m_hWnd;
  EXPECT_EQ(drv::Pixel(hwnd, 200, 100), kBlue) << "the top edge";
  uint32_t inside = drv::Pixel(hwnd, 200, 200);
  // Alpha 255 x 88 / 256 = 87 over white: red and green 255 - 87.
  EXPECT_NEAR(static_cast<int>((inside >> 16) & 0xFF), 168, 1);
  EXPECT_EQ(inside & 0xFF, 0xFFu);
  Mouse(lv, WM_LBUTTONUP, POINT{300, 300}, 0);
}

}  // namespace
}  // namespace toolkittest
