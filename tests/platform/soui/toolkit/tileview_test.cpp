// The adapters' base and the tile view on headless hosts: cells in rows by width and margin, the
// bar that narrows them, panels only for visible cells and reused when they scroll out, a
// changed data set, drawing, the mouse passed on to a cell, and a new scale.
#include "STileView.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host_support.h"
#include "qx/mouse.h"

namespace toolkittest {
namespace {

// Items numbered from 0; each fill is logged as its position, and a click on a cell's button
// logs "click N".
class NumberedAdapter : public SAdapterBase {
 public:
  int count = 0;
  std::vector<std::string> log;

  int getCount() override { return count; }
  void getView(int position, SWindow* pItem, pugi::xml_node xmlTemplate) override {
    SAdapterBase::getView(position, pItem, xmlTemplate);
    log.push_back(std::to_string(position));
    pItem->FindChildByName(L"txt")->SetWindowText(std::to_wstring(position));
    SWindow* btn = pItem->FindChildByName(L"btn");
    btn->SetUserData(static_cast<ULONG_PTR>(position));
    btn->subscribeEvent(EVT_CMD, Subscriber(&NumberedAdapter::OnButton, this));
  }
  bool OnButton(EventArgs* e) {
    log.push_back("click " + std::to_string(static_cast<SWindow*>(e->sender)->GetUserData()));
    return true;
  }
  std::vector<std::string> Taken() {
    auto l = log;
    log.clear();
    return l;
  }
};

// A cell: a blue card with a button in its top-left corner and a number.
const char kTemplate[] =
    "<template itemWidth='100' itemHeight='50'><window pos='0,0,-0,-0' colorBkgnd='#0000FF'>"
    "<button name='btn' pos='0,0' size='20,20'/><text name='txt' pos='30,0'/></window></template>";

class TileViewTest : public HostTest {
 protected:
  void SetUp() override {
    qx::mouse::Reset();
    HostTest::SetUp();
  }
  void TearDown() override {
    host_.reset();
    HostTest::TearDown();
    qx::mouse::Reset();
  }
  // A host with the view "tv" of w x h at 10,10 (white around it) and n items attached.
  STileView* ShowTiles(int n, int w, int h, const std::string& attrs = "marginSize='10'") {
    host_ = std::make_unique<SHostWnd>();
    ShowXml(*host_,
            "<SOUI width='600' height='500'><root colorBkgnd='#FFFFFF'><tileview name='tv' pos='10,10' size='" +
                std::to_string(w) + "," + std::to_string(h) + "' " + attrs + ">" + kTemplate +
                "</tileview></root></SOUI>",
            0, 0);
    auto* tv = host_->FindChildByName2<STileView>(L"tv");
    if (!tv) return nullptr;
    adapter_.Attach(new NumberedAdapter);
    adapter_->count = n;
    EXPECT_TRUE(tv->SetAdapter(adapter_));
    drv::PumpUntilIdle();
    return tv;
  }
  // A point of the cell in the view's coordinates, (dx, dy) from its top-left corner.
  static POINT CellPoint(STileView* tv, int i, int dx, int dy) {
    RECT rc = tv->GetItemPanel(i)->GetItemRect();
    return POINT{rc.left + dx, rc.top + dy};
  }
  static std::vector<int> Shown(STileView* tv) {
    std::vector<int> shown;
    for (int i = 0; i < tv->GetAdapter()->getCount(); ++i)
      if (tv->GetItemPanel(i)) shown.push_back(i);
    return shown;
  }

  std::unique_ptr<SHostWnd> host_;
  CAutoRefPtr<NumberedAdapter> adapter_;
};

TEST_F(TileViewTest, CellsFillRowsByTheWidthAndTheMarginAndABarNarrowsThem) {
  struct Case {
    const char* what;
    int items, width, height, margin;
    int perRow;
    bool bar;
    RECT fifth;  // item 4, in content coordinates
  } cases[] = {
      {"four to a row with margins around and between", 8, 450, 300, 10, 4, false, {10, 70, 110, 120}},
      {"a width one pixel short of four cells", 8, 449, 300, 10, 3, false, {120, 70, 220, 120}},
      {"no margin: cells touch", 8, 300, 300, 0, 3, false, {100, 50, 200, 100}},
      {"rows taller than the view: the bar takes a column", 10, 310, 150, 0, 2, true, {0, 100, 100, 150}},
      {"narrower than one cell: still one to a row", 5, 60, 400, 10, 1, false, {10, 250, 110, 300}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    STileView* tv = ShowTiles(c.items, c.width, c.height, "marginSize='" + std::to_string(c.margin) + "'");
    ASSERT_NE(tv, nullptr);
    EXPECT_EQ(tv->GetCountInRow(), c.perRow);
    EXPECT_EQ(tv->HasScrollBar(TRUE) != FALSE, c.bar);
    EXPECT_FALSE(tv->HasScrollBar(FALSE));
    RECT r = tv->GetItemRect(4);
    EXPECT_EQ(std::vector<LONG>({r.left, r.top, r.right, r.bottom}),
              std::vector<LONG>({c.fifth.left, c.fifth.top, c.fifth.right, c.fifth.bottom}));
  }
}

TEST_F(TileViewTest, OnlyVisibleCellsHavePanelsAndCellsScrollingInTakeThePanelsOfThoseThatLeft) {
  // Two to a row with the bar, rows every 60 pixels from 10: a 140-pixel view meets rows 0 to 2.
  STileView* tv = ShowTiles(40, 250, 140);
  ASSERT_NE(tv, nullptr);
  ASSERT_EQ(tv->GetCountInRow(), 2);
  EXPECT_EQ(Shown(tv), (std::vector<int>{0, 1, 2, 3, 4, 5}));
  EXPECT_EQ(adapter_->Taken(), (std::vector<std::string>{"0", "1", "2", "3", "4", "5"}));
  EXPECT_EQ(tv->PanelsMade(), 6);
  // Down by 60: row 0 leaves, row 3 comes in on its panels; rows 1 and 2 are not filled again.
  for (int notch = 0; notch < 6; ++notch)
    tv->SSendMessage(WM_MOUSEWHEEL, MAKEWPARAM(0, static_cast<WORD>(-WHEEL_DELTA)), 0);
  ASSERT_EQ(tv->GetScrollPos(TRUE), 60) << "six notches of 10 pixels";
  EXPECT_EQ(Shown(tv), (std::vector<int>{2, 3, 4, 5, 6, 7}));
  EXPECT_EQ(adapter_->Taken(), (std::vector<std::string>{"6", "7"}));
  // A jump to the end: every cell is new, every panel reused.
  tv->EnsureVisible(39);
  EXPECT_EQ(tv->GetScrollPos(TRUE), 10 + 20 * 60 - 140);
  EXPECT_EQ(Shown(tv), (std::vector<int>{34, 35, 36, 37, 38, 39}));
  EXPECT_EQ(tv->PanelsMade(), 6);
  EXPECT_EQ(tv->GetItemPanel(39)->FindChildByName(L"txt")->GetWindowText(), L"39");
}

TEST_F(TileViewTest, AChangedDataSetFillsEveryVisibleCellAgain) {
  STileView* tv = ShowTiles(3, 230, 400);
  ASSERT_NE(tv, nullptr);
  adapter_->Taken();
  adapter_->count = 5;
  adapter_->notifyDataSetChanged();
  EXPECT_EQ(adapter_->Taken(), (std::vector<std::string>{"0", "1", "2", "3", "4"}));
  adapter_->count = 1;
  adapter_->notifyDataSetChanged();
  EXPECT_EQ(Shown(tv), (std::vector<int>{0}));
  adapter_->count = 0;
  adapter_->notifyDataSetChanged();
  EXPECT_EQ(tv->GetVisibleCount(), 0);
  EXPECT_EQ(tv->PanelsMade(), 5);
  adapter_->Taken();
  // Taken away: the view forgets it and tells it nothing more.
  EXPECT_TRUE(tv->SetAdapter(nullptr));
  adapter_->count = 2;
  adapter_->notifyDataSetChanged();
  EXPECT_TRUE(adapter_->Taken().empty());
}

TEST_F(TileViewTest, WithoutATemplateNoAdapterIsTaken) {
  host_ = std::make_unique<SHostWnd>();
  Show(*host_, "<tileview name='tv' pos='0,0' size='100,100'/>");
  auto* tv = host_->FindChildByName2<STileView>(L"tv");
  ASSERT_NE(tv, nullptr);
  CAutoRefPtr<NumberedAdapter> adapter;
  adapter.Attach(new NumberedAdapter);
  EXPECT_FALSE(tv->SetAdapter(adapter));
  EXPECT_EQ(tv->GetAdapter(), nullptr);
}

TEST_F(TileViewTest, CellsAreDrawnAtTheirPlacesAndClippedToTheView) {
  // Rows every 60 from 10 in a 100-pixel view: row 1 is cut at the view's bottom.
  STileView* tv = ShowTiles(4, 250, 100);
  ASSERT_NE(tv, nullptr);
  drv::PumpUntilIdle();
  HWND hwnd = host_->m_hWnd;
  struct Probe {
    const char* what;
    int x, y;  // host coordinates (the view is at 10,10)
    uint32_t colour;
  } probes[] = {
      {"inside cell 0", 10 + 10 + 50, 10 + 10 + 40, kBlue},
      {"the margin between cells", 10 + 115, 10 + 30, kWhite},
      {"inside cell 3, above the cut", 10 + 120 + 50, 10 + 70 + 20, kBlue},
      {"below the view", 10 + 120 + 50, 10 + 100 + 5, kWhite},
  };
  for (const Probe& p : probes) {
    SCOPED_TRACE(p.what);
    EXPECT_EQ(drv::Pixel(hwnd, p.x, p.y), p.colour);
  }
}

TEST_F(TileViewTest, TheMouseReachesTheWidgetsOfTheCellUnderIt) {
  STileView* tv = ShowTiles(4, 230, 400);
  ASSERT_NE(tv, nullptr);
  adapter_->Taken();
  for (int i : {2, 1}) {
    POINT pt = CellPoint(tv, i, 5, 5);
    tv->SSendMessage(WM_MOUSEMOVE, 0, MAKELPARAM(pt.x, pt.y));
    EXPECT_TRUE(tv->GetItemPanel(i)->FindChildByName(L"btn")->GetState() & WndState_Hover);
    tv->SSendMessage(WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(pt.x, pt.y));
    tv->SSendMessage(WM_LBUTTONUP, 0, MAKELPARAM(pt.x, pt.y));
  }
  EXPECT_EQ(adapter_->Taken(), (std::vector<std::string>{"click 2", "click 1"}));
  EXPECT_FALSE(tv->GetItemPanel(2)->FindChildByName(L"btn")->GetState() & WndState_Hover);
  // Pressed on a button and released off it: the button keeps the mouse, and no click.
  POINT in = CellPoint(tv, 3, 5, 5), out = CellPoint(tv, 3, 60, 40);
  tv->SSendMessage(WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(in.x, in.y));
  tv->SSendMessage(WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(out.x, out.y));
  tv->SSendMessage(WM_LBUTTONUP, 0, MAKELPARAM(out.x, out.y));
  EXPECT_TRUE(adapter_->Taken().empty());
  // Real input through the host: a click in cell 0's button.
  RECT rc = tv->GetItemPanel(0)->GetItemRect();
  POINT screen{rc.left + 10, rc.top + 10};
  ClientToScreen(host_->m_hWnd, &screen);
  qx::soui::Click(screen);
  drv::PumpUntilIdle();
  EXPECT_EQ(adapter_->Taken(), (std::vector<std::string>{"click 0"}));
}

TEST_F(TileViewTest, AtANewScaleCellsAndMarginsGrowAndTheCellsAreFilledAgain) {
  STileView* tv = ShowTiles(4, 260, 400, "marginSize='10dp'");
  ASSERT_NE(tv, nullptr);
  adapter_->Taken();
  host_->SSendMessage(UM_SETSCALE, 150);
  drv::PumpUntilIdle();
  // The template's sizes are plain numbers (pixels here); the margin is in dp.
  RECT r = tv->GetItemRect(1);
  EXPECT_EQ(std::vector<LONG>({r.left, r.top, r.right, r.bottom}), std::vector<LONG>({130, 15, 230, 65}));
  EXPECT_EQ(adapter_->Taken(), (std::vector<std::string>{"0", "1", "2", "3"}));
}

TEST_F(TileViewTest, AViewThatWantsTabKeepsTheFocusOnIt) {
  for (const bool wants : {false, true}) {
    SCOPED_TRACE(wants);
    SHostWnd host;
    ShowXml(host, std::string("<SOUI width='600' height='500'><root><tileview name='tv' pos='10,10' size='300,200' "
                              "focusable='1' wantTab='") +
                      (wants ? "1" : "0") + "'>" + kTemplate +
                      "</tileview><button name='next' pos='10,300' size='80,30'/></root></SOUI>");
    SWindow* tv = host.FindChildByName(L"tv");
    tv->SetFocus();
    drv::Key(VK_TAB, 0);
    drv::PumpUntilIdle();
    EXPECT_EQ(tv->IsFocused(), wants);
  }
}

}  // namespace
}  // namespace toolkittest
