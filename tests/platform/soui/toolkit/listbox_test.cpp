// The list box and the panels: items, selection events, keys, hover, hit testing, drawing only
// what shows, scroll bars of a scrolled view, the wheel and the thumb.
#include <gtest/gtest.h>

#include "SDriver.h"
#include "host_support.h"
#include "qx/mouse.h"
#include "qx/soui.h"

namespace toolkittest {
namespace {

// Counts the items it is asked to draw.
class CountingList : public SListBox {
 public:
  SOUI_CLASS_NAME(CountingList, SListBox, L"countinglist")
 public:
  int drawn = 0;

 protected:
  void DrawItem(IRenderTarget* pRT, RECT& rc, int iItem) override {
    ++drawn;
    SListBox::DrawItem(pRT, rc, iItem);
  }
};

class ListBoxTest : public HostTest {
 protected:
  void SetUp() override {
    qx::mouse::Reset();
    HostTest::SetUp();
    app_->RegisterWindowClass<CountingList>();
  }
  void TearDown() override {
    HostTest::TearDown();
    qx::mouse::Reset();
  }
  // A shown host with a 200 x 100 list of item height 20 at 10,10.
  SListBox* ShowList(SHostWnd& host, int items, const std::string& attrs = "") {
    Show(host, "<countinglist name='lb' pos='10,10' size='200,100' itemHeight='20' " + attrs + "/>");
    auto* lb = host.FindChildByName2<SListBox>(L"lb");
    for (int i = 0; i < items; ++i) lb->AddString((L"item " + std::to_wstring(i)).c_str());
    drv::PumpUntilIdle();
    Fired();
    return lb;
  }
  static POINT ItemPoint(SHostWnd& host, SListBox* lb, int i) {
    RECT rc = lb->GetItemRect(i);
    POINT pt{rc.left + 5, (rc.top + rc.bottom) / 2};
    ClientToScreen(host.m_hWnd, &pt);
    return pt;
  }
};

TEST_F(ListBoxTest, InsertingAndDeletingKeepSelectionAndHoverOnTheirItems) {
  SHostWnd host;
  SListBox* lb = ShowList(host, 3);
  ASSERT_TRUE(lb->SetCurSel(1));
  EXPECT_EQ(lb->InsertString(0, L"first"), 0);
  EXPECT_EQ(lb->GetCurSel(), 2);
  EXPECT_EQ(lb->GetText(2), L"item 1");
  EXPECT_EQ(lb->InsertString(-1, L"last"), 4);
  EXPECT_EQ(lb->InsertString(99, L"past"), 5);
  EXPECT_TRUE(lb->DeleteString(0));
  EXPECT_EQ(lb->GetCurSel(), 1);
  EXPECT_TRUE(lb->DeleteString(1));
  EXPECT_EQ(lb->GetCurSel(), -1);
  EXPECT_FALSE(lb->DeleteString(lb->GetCount()));
  EXPECT_FALSE(lb->SetCurSel(lb->GetCount()));
  EXPECT_TRUE(lb->SetCurSel(-5));
  EXPECT_EQ(lb->GetCurSel(), -1);
  EXPECT_EQ(lb->GetText(-1), L"");
  EXPECT_TRUE(Fired().empty()) << "programmatic changes raise no events";
}

TEST_F(ListBoxTest, ItemIconsAreDestroyedWithTheirItems) {
  SHostWnd host;
  SListBox* lb = ShowList(host, 0);
  HICON a = app_->LoadIcon(L"ICON_LOGO:16");
  HICON b = app_->LoadIcon(L"ICON_LOGO:16");
  ASSERT_NE(a, nullptr);
  lb->InsertIconItem(-1, L"a", a);
  lb->InsertIconItem(-1, L"b", b);
  ICONINFO ii{};
  ASSERT_TRUE(GetIconInfo(b, &ii));
  DeleteObject(ii.hbmColor);
  DeleteObject(ii.hbmMask);
  lb->DeleteString(0);
  EXPECT_FALSE(GetIconInfo(a, &ii)) << "deleted with its item";
  lb->DeleteAll();
  EXPECT_FALSE(GetIconInfo(b, &ii)) << "deleted with all items";
}

TEST_F(ListBoxTest, KeysMoveTheSelectionWithEvents) {
  SHostWnd host;
  SListBox* lb = ShowList(host, 20);  // five rows show
  lb->SetFocus();
  struct Case {
    const char* what;
    UINT vk;
    int from, to;
  } cases[] = {
      {"down from none", VK_DOWN, -1, 0},
      {"down", VK_DOWN, 3, 4},
      {"up", VK_UP, 3, 2},
      {"home", VK_HOME, 7, 0},
      {"end", VK_END, 2, 19},
      {"page down", VK_NEXT, 2, 7},
      {"page up", VK_PRIOR, 9, 4},
      {"page up at the top", VK_PRIOR, 2, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    lb->SetCurSel(c.from);
    drv::Key(c.vk);
    drv::PumpUntilIdle();
    EXPECT_EQ(lb->GetCurSel(), c.to);
    EXPECT_EQ(Fired(), (Ev{{L"lb", EVT_LB_SELCHANGING}, {L"lb", EVT_LB_SELCHANGED}}));
    RECT item = lb->GetItemRect(c.to), client;
    lb->GetClientRect(&client);
    EXPECT_TRUE(item.top >= client.top && item.bottom <= client.bottom) << "scrolled into view";
  }
  lb->SetCurSel(19);
  drv::Key(VK_END);
  drv::PumpUntilIdle();
  EXPECT_TRUE(Fired().empty()) << "no move, no event";
}

TEST_F(ListBoxTest, ACancelledChangeKeepsTheSelection) {
  SHostWnd host;
  SListBox* lb = ShowList(host, 5);
  int changed = 0;
  lb->GetEventSet()->subscribeEvent(EVT_LB_SELCHANGING, StdFunctionSlot([](EventArgs* e) {
                                      static_cast<EventLBSelChanging*>(e)->bCancel = TRUE;
                                      return true;
                                    }));
  lb->GetEventSet()->subscribeEvent(EVT_LB_SELCHANGED, StdFunctionSlot([&](EventArgs*) { return ++changed, true; }));
  qx::soui::Click(ItemPoint(host, lb, 2));
  drv::PumpUntilIdle();
  EXPECT_EQ(lb->GetCurSel(), -1);
  EXPECT_EQ(changed, 0);
}

TEST_F(ListBoxTest, PressSelectsWithoutHotTrackingAndReleaseWithIt) {
  for (bool hot : {false, true}) {
    SCOPED_TRACE(hot ? "hot tracking" : "plain");
    SHostWnd host;
    SListBox* lb = ShowList(host, 5, hot ? "hotTrack='1'" : "");
    POINT pt = ItemPoint(host, lb, 3);
    qx::soui::MoveTo(pt);
    qx::soui::Press();
    drv::PumpUntilIdle();
    EXPECT_EQ(lb->GetCurSel(), hot ? -1 : 3);
    EXPECT_EQ(lb->GetHoverItem(), 3);
    qx::soui::Release();
    drv::PumpUntilIdle();
    EXPECT_EQ(lb->GetCurSel(), 3);
    EXPECT_EQ(lb->HitTest(POINT{lb->GetItemRect(4).left + 1, lb->GetItemRect(4).bottom}), -1) << "below the last";
  }
}

TEST_F(ListBoxTest, OnlyTheVisibleItemsAreDrawn) {
  SHostWnd host;
  SListBox* lb = ShowList(host, 1000);
  auto* counting = static_cast<CountingList*>(lb);
  counting->drawn = 0;
  InvalidateRect(host.m_hWnd, nullptr, FALSE);
  drv::PumpUntilIdle();
  EXPECT_GT(counting->drawn, 0);
  EXPECT_LE(counting->drawn, 7) << "100 pixels of 20-pixel rows";
  EXPECT_TRUE(lb->HasScrollBar(TRUE));
  lb->EnsureVisible(999);
  EXPECT_EQ(lb->GetTopIndex(), 995);
}

TEST_F(ListBoxTest, TheWheelAndTheThumbScroll) {
  SHostWnd host;
  SListBox* lb = ShowList(host, 50);
  lb->SetFocus();
  qx::soui::MoveTo(ItemPoint(host, lb, 0));
  qx::soui::Wheel(-WHEEL_DELTA);
  drv::PumpUntilIdle();
  EXPECT_EQ(lb->GetScrollPos(TRUE), 20) << "a line is an item";
  RECT bar = lb->GetScrollBarRect(TRUE);
  ASSERT_LT(bar.left, bar.right);
  // The thumb is at the top of the rail: drag it to the bottom.
  POINT top{(bar.left + bar.right) / 2, bar.top + 2};
  POINT bottom{top.x, bar.bottom + 50};
  ClientToScreen(host.m_hWnd, &top);
  ClientToScreen(host.m_hWnd, &bottom);
  qx::soui::MoveTo(top);
  qx::soui::Press();
  qx::soui::MoveTo(bottom);
  qx::soui::Release();
  drv::PumpUntilIdle();
  EXPECT_EQ(lb->GetScrollPos(TRUE), lb->GetScrollMax(TRUE));
  EXPECT_EQ(lb->GetScrollMax(TRUE), 50 * 20 - 100);
  EXPECT_EQ(lb->GetCurSel(), -1) << "the bar is no item";
}

TEST_F(ListBoxTest, AScrollViewLaysItsChildrenOutInTheScrolledView) {
  SHostWnd host;
  ShowXml(host,
          "<SOUI width='400' height='300' sendWheel2Hover='1'><root>"
          "<scrollview name='sv' pos='0,0' size='100,100' viewSize='-2,300' sbWidth='10'>"
          "<window name='low' pos='0,250' size='20,20'/></scrollview></root></SOUI>");
  auto* sv = host.FindChildByName2<SScrollView>(L"sv");
  ASSERT_NE(sv, nullptr);
  EXPECT_TRUE(sv->HasScrollBar(TRUE));
  EXPECT_FALSE(sv->HasScrollBar(FALSE)) << "-2: as wide as the view";
  EXPECT_EQ(sv->GetViewSize().cx, 90);
  EXPECT_EQ(Rect(host.FindChildByName(L"low")), "0,250,20,20");
  sv->SetScrollPos(TRUE, 200, TRUE);
  sv->SetScrollPos(TRUE, 500, TRUE);
  EXPECT_EQ(sv->GetScrollPos(TRUE), 200) << "kept inside the range";
  qx::soui::MoveTo(POINT{150, 150});
  qx::soui::Wheel(WHEEL_DELTA);
  drv::PumpUntilIdle();
  EXPECT_EQ(sv->GetScrollPos(TRUE), 190);
  EXPECT_EQ(Rect(host.FindChildByName(L"low")), "0,60,20,20");
}

TEST_F(ListBoxTest, TheSelectedTextAndTheHoveredRowTakeTheirColoursByEitherName) {
  // The list's own names, and those of the tree control and of the hover state.
  for (const std::string attrs : {"colorSelText='#FFFFFF' colorItemHotBkgnd='#00FF00'",
                                  "colorItemSelText='#FFFFFF' colorItemHoverBkgnd='#00FF00'"}) {
    SCOPED_TRACE(attrs);
    SHostWnd host;
    SListBox* lb = ShowList(host, 3, "hotTrack='1' colorItemSelBkgnd='#0000FF' font='size:16' " + attrs);
    lb->SetCurSel(0);
    qx::soui::MoveTo(ItemPoint(host, lb, 2));
    drv::PumpUntilIdle();
    ASSERT_EQ(lb->GetHoverItem(), 2);
    EXPECT_EQ(drv::Pixel(host.m_hWnd, 200, 10 + 2 * 20 + 10), kGreen) << "the hovered row's end";
    EXPECT_EQ(drv::Pixel(host.m_hWnd, 200, 10 + 10), kBlue) << "the selected row's end";
    int white = 0, dark = 0;
    for (int y = 10; y < 30; ++y)
      for (int x = 10; x < 80; ++x) {
        uint32_t p = drv::Pixel(host.m_hWnd, x, y);
        white += ((p >> 16) & 0xFF) >= 0xF0 && ((p >> 8) & 0xFF) >= 0xF0;
        dark += (p & 0xFF) < 0x80;
      }
    EXPECT_GT(white, 10) << "white text on the selected row";
    EXPECT_EQ(dark, 0) << "no text of the window's colour there";
  }
}

TEST_F(ListBoxTest, ScrollBarsKeepTheirInsetsAndTheWheelItsSpeedWhileEnabled) {
  SHostWnd host;
  ShowXml(host,
          "<SOUI width='400' height='300' sendWheel2Hover='1'><root>"
          "<scrollview name='a' pos='0,0' size='100,100' viewSize='300,300' sbWidth='10' scrollSpeed='80' "
          "sbLeft='5' sbTop='6' sbRight='7' sbBottom='8'/>"
          "<scrollview name='b' pos='200,0' size='100,100' viewSize='-2,300' sbWidth='10' scrollSpeed='80' "
          "enableScrollSpeed='0'/></root></SOUI>");
  auto* a = host.FindChildByName2<SScrollView>(L"a");
  auto* b = host.FindChildByName2<SScrollView>(L"b");
  ASSERT_TRUE(a && b);
  RECT v = a->GetScrollBarRect(TRUE), h = a->GetScrollBarRect(FALSE);
  EXPECT_EQ((std::vector<LONG>{v.left, v.top, v.right, v.bottom}), (std::vector<LONG>{90, 6, 100, 82}));
  EXPECT_EQ((std::vector<LONG>{h.left, h.top, h.right, h.bottom}), (std::vector<LONG>{5, 90, 83, 100}));
  RECT plain = b->GetScrollBarRect(TRUE);
  EXPECT_EQ((std::vector<LONG>{plain.left, plain.top, plain.right, plain.bottom}),
            (std::vector<LONG>{290, 0, 300, 100}));
  // A press on the inset below the bar is no press on its rail.
  qx::soui::MoveTo(POINT{100 + 95, 100 + 86});
  qx::soui::Press();
  qx::soui::Release();
  drv::PumpUntilIdle();
  EXPECT_EQ(a->GetScrollPos(TRUE), 0);
  qx::soui::MoveTo(POINT{100 + 50, 100 + 50});
  qx::soui::Wheel(-WHEEL_DELTA);
  qx::soui::MoveTo(POINT{100 + 250, 100 + 50});
  qx::soui::Wheel(-WHEEL_DELTA);
  drv::PumpUntilIdle();
  EXPECT_EQ(a->GetScrollPos(TRUE), 80) << "a line is scrollSpeed";
  EXPECT_EQ(b->GetScrollPos(TRUE), SPanel::kDefaultLine) << "the speed is off";
}

}  // namespace
}  // namespace toolkittest
