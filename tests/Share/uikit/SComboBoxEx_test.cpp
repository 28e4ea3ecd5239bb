// The product's list and combo boxes on headless hosts: drop-down sizes and places, selections
// and their events, keys, attributes, row colours, tool tips and item icons.
#include "uikit/SComboBoxEx.h"

#include <gtest/gtest.h>

#include "SDriver.h"
#include "uikit/UiKit.h"
#include "host_support.h"
#include "qx/mouse.h"
#include "qx/soui.h"

namespace toolkittest {
namespace {

constexpr int kSelChange = EVT_CB_SELCHANGE, kSelChanging = EVT_CB_SELCHANGING, kDropdown = EVT_CB_DROPDOWN;

std::string Items(int n) {
  std::string items = "<items>";
  for (int i = 0; i < n; ++i) items += "<item text='item " + std::to_string(i) + "'/>";
  return items + "</items>";
}

class ComboTest : public HostTest {
 protected:
  void SetUp() override {
    qx::mouse::Reset();
    HostTest::SetUp();
    RegisterUiKit(app_.get());
  }
  void TearDown() override {
    HostTest::TearDown();
    qx::mouse::Reset();
  }
  // A 226 x 32 box at 20,110 of a host at (x, y), with n items of height 26 and margins 2.
  SComboBoxEx* ShowCombo(SHostWnd& host, int n, const std::string& attrs = "", int x = 100, int y = 100) {
    ShowXml(host,
            "<SOUI width='480' height='360'><root><comboboxEx name='cbx' pos='20,110' size='226,32' " + attrs +
                "><liststyle itemHeight='26' margin='2,2,2,2' colorItemSelBkgnd='#2F97FF'/>" + Items(n) +
                "</comboboxEx></root></SOUI>",
            x, y);
    Fired();
    return host.FindChildByName2<SComboBoxEx>(L"cbx");
  }
  static RECT DropRect(SComboBoxEx* c) {
    RECT r{};
    GetWindowRect(c->GetDropDownWnd()->m_hWnd, &r);
    return r;
  }
  static void Open(SHostWnd& host, SComboBoxEx* c) {
    qx::soui::Click(Centre(host, L"cbx"));
    drv::PumpUntilIdle();
    ASSERT_TRUE(c->IsDropdown());
  }
  // The screen point of a row of the open list.
  static POINT Row(SComboBoxEx* c, int i) {
    RECT rc = c->GetDropList()->GetItemRect(i);
    POINT pt{rc.left + 5, (rc.top + rc.bottom) / 2};
    ClientToScreen(c->GetDropDownWnd()->m_hWnd, &pt);
    return pt;
  }
};

TEST_F(ComboTest, TheDropDownIsSizedByItsItemsAndAttributes) {
  struct Case {
    const char* what;
    int items;
    std::string attrs;
    int width, height, dy;  // dy: its top below the box's bottom
  } cases[] = {
      {"as tall as its items", 5, "", 226 + 4, 5 * 26 + 4, 0},
      {"dropHeight caps it", 5, "dropHeight='130'", 230, 130, 0},
      {"the maximum wins over the minimum", 5, "dropDwonMinWidth='300' dropDwonMaxWidth='250'", 254, 134, 0},
      {"a minimum", 2, "dropDwonMinWidth='300'", 304, 56, 0},
      {"offsets", 1, "dropDwonOffsetY='5' dropDwonOffsetX='7'", 230, 30, 5},
      {"Down is not Dwon", 1, "dropDownOffsetX='40' dropDownOffsetY='40'", 230, 30, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    SHostWnd host;
    SComboBoxEx* box = ShowCombo(host, c.items, c.attrs);
    int x = c.attrs.find("OffsetX='7'") != std::string::npos ? 7 : 0;
    Open(host, box);
    RECT r = DropRect(box);
    EXPECT_EQ(r.right - r.left, c.width);
    EXPECT_EQ(r.bottom - r.top, c.height);
    EXPECT_EQ(r.left, 100 + 20 - 2 + x) << "grown by the list's margins";
    EXPECT_EQ(r.top, 100 + 110 + 32 + c.dy);
    Ev fired = Fired();
    ASSERT_FALSE(fired.empty());
    EXPECT_EQ(fired.back(), (std::pair<std::wstring, int>{L"cbx", kDropdown}));
    box->CloseUp();
    drv::PumpUntilIdle();
  }
}

TEST_F(ComboTest, AtTheMonitorsBottomTheListOpensAboveTheBox) {
  SHostWnd host;
  int bottom = GetSystemMetrics(SM_CYSCREEN);
  SComboBoxEx* box = ShowCombo(host, 5, "dropDwonOffsetY='5'", 100, bottom - 200);
  Open(host, box);
  RECT r = DropRect(box);
  EXPECT_EQ(r.bottom, bottom - 200 + 110 - 5) << "ends 5 pixels above the box";
  EXPECT_EQ(r.bottom - r.top, 134);
}

TEST_F(ComboTest, AClickOnAnItemSelectsRaisesBothEventsAndCloses) {
  for (int start : {0, 2}) {
    SCOPED_TRACE(start == 2 ? "the selected item again" : "another item");
    SHostWnd host;
    SComboBoxEx* box = ShowCombo(host, 3, "curSel='0'");
    box->SetCurSel(start);
    int old = -1, now = -1;
    box->GetEventSet()->subscribeEvent(kSelChanging, StdFunctionSlot([&](EventArgs* e) {
                                         auto* ev = static_cast<EventCBSelChanging*>(e);
                                         old = ev->nOldSel, now = ev->nNewSel;
                                         return false;
                                       }));
    Open(host, box);
    Fired();
    qx::soui::Click(Row(box, 2));
    drv::PumpUntilIdle();
    EXPECT_FALSE(box->IsDropdown());
    Ev mine;
    for (const auto& e : Fired())
      if (e.first == L"cbx") mine.push_back(e);
    EXPECT_EQ(mine, (Ev{{L"cbx", kSelChange}, {L"cbx", kSelChanging}}));
    EXPECT_EQ(old, start);
    EXPECT_EQ(now, 2);
    EXPECT_EQ(box->GetCurSel(), 2);
    EXPECT_EQ(box->GetWindowText(), L"item 2");
    EXPECT_FALSE(box->GetDropList()->IsVisible()) << "back in the box's container, hidden";
  }
}

TEST_F(ComboTest, KeysOpenMoveAndClose) {
  SHostWnd host;
  SComboBoxEx* box = ShowCombo(host, 3, "curSel='0'");
  box->SetFocus();
  drv::Key(VK_DOWN);
  drv::PumpUntilIdle();
  EXPECT_EQ(box->GetCurSel(), 1) << "closed, Down selects";
  drv::Key(VK_F4);
  drv::PumpUntilIdle();
  ASSERT_TRUE(box->IsDropdown());
  drv::Key(VK_DOWN);
  drv::Key(VK_RETURN);
  drv::PumpUntilIdle();
  EXPECT_FALSE(box->IsDropdown());
  EXPECT_EQ(box->GetCurSel(), 2);
  EXPECT_EQ(box->GetWindowText(), L"item 2");
  drv::Key(VK_DOWN, HOTKEYF_ALT);
  drv::PumpUntilIdle();
  ASSERT_TRUE(box->IsDropdown());
  drv::Key(VK_UP);
  drv::Key(VK_ESCAPE);
  drv::PumpUntilIdle();
  EXPECT_FALSE(box->IsDropdown());
  EXPECT_EQ(box->GetCurSel(), 1) << "the list's moves stand";
}

TEST_F(ComboTest, AClickOutsideClosesAndAFalseFlagRefusesToOpen) {
  SHostWnd host;
  SComboBoxEx* box = ShowCombo(host, 3);
  Open(host, box);
  qx::soui::Click(POINT{100 + 400, 100 + 20});
  drv::PumpUntilIdle();
  EXPECT_FALSE(box->IsDropdown());
  box->GetEventSet()->subscribeEvent(kDropdown, StdFunctionSlot([](EventArgs* e) {
                                       static_cast<EventCBDropdown*>(e)->bDropdown = FALSE;
                                       return true;
                                     }));
  qx::soui::Click(Centre(host, L"cbx"));
  drv::PumpUntilIdle();
  EXPECT_FALSE(box->IsDropdown());
}

// As on Windows, an open list does not stay behind when its window moves (a window manager's
// drag) or another window takes the activation.
TEST_F(ComboTest, TheListClosesWhenItsWindowMovesOrLosesTheActivation) {
  SHostWnd host, other;
  SComboBoxEx* box = ShowCombo(host, 3);
  Open(host, box);
  SetWindowPos(host.m_hWnd, nullptr, 160, 140, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
  EXPECT_FALSE(box->IsDropdown()) << "moved";
  drv::PumpUntilIdle();
  Open(host, box);
  SetWindowPos(host.m_hWnd, nullptr, 0, 0, 500, 380, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  EXPECT_TRUE(box->IsDropdown()) << "sized in place";
  Show(other, "", 700, 100);
  EXPECT_FALSE(box->IsDropdown()) << "another window active";
}

TEST_F(ComboTest, ResetInsertAndDeleteKeepTheSelectionRules) {
  SHostWnd host;
  SComboBoxEx* box = ShowCombo(host, 3, "curSel='1'");
  EXPECT_EQ(box->InsertItem(0, L"new", 0, 7), 0);
  EXPECT_EQ(box->GetCurSel(), 2);
  EXPECT_EQ(box->InsertItem(-1, L"end", 0, 8), 4);
  EXPECT_EQ(box->GetItemData(4), 8);
  EXPECT_FALSE(box->SetItemData(9, 1));
  EXPECT_EQ(box->GetItemData(9), 0);
  EXPECT_FALSE(box->SetCurSel(2)) << "the current one";
  EXPECT_FALSE(box->SetCurSel(5)) << "past the end";
  EXPECT_TRUE(Fired().empty());
  box->ResetContent();
  EXPECT_EQ(Fired(), (Ev{{L"cbx", kSelChange}}));
  EXPECT_EQ(box->GetCount(), 0);
  box->ResetContent();
  EXPECT_TRUE(Fired().empty()) << "nothing selected, nothing raised";
}

TEST_F(ComboTest, IconItemsCarryACopyThatGoesWithThem) {
  SHostWnd host;
  SComboBoxEx* box = ShowCombo(host, 0);
  HICON mine = app_->LoadIcon(L"ICON_LOGO:16");
  ASSERT_NE(mine, nullptr);
  EXPECT_EQ(box->InsertIconItem(-1, L"drive", mine, 3), 0);
  HICON copy = box->GetDropList()->GetItemIcon(0);
  EXPECT_NE(copy, mine);
  EXPECT_EQ(box->GetDropList()->GetItemImage(0), -1);
  box->ResetContent();
  ICONINFO ii{};
  EXPECT_FALSE(GetIconInfo(copy, &ii)) << "no icon handle left";
  ASSERT_TRUE(GetIconInfo(mine, &ii)) << "the caller's stays";
  DeleteObject(ii.hbmColor);
  DeleteObject(ii.hbmMask);
  DestroyIcon(mine);
}

TEST_F(ComboTest, AttributesRefusedKeepTheirValues) {
  SHostWnd host;
  SComboBoxEx* box = ShowCombo(host, 1);
  SListBoxEx* list = box->GetDropList();
  struct Case {
    const char* what;
    SObject* target;
    const wchar_t* name;
    const wchar_t* value;
    bool ok;
  } cases[] = {
      {"imageType in another case", list, L"imageType", L"AutoIcon", false},
      {"imageType", list, L"imageType", L"check", true},
      {"imageType Icon", list, L"imageType", L"Icon", false},
      {"one iconSize", list, L"iconSize", L"16", false},
      {"three paddings", list, L"itemPadding", L"1,2,3", false},
      {"four paddings", list, L"itemPadding", L"1,2,3,4", true},
      {"empty hover colour", list, L"colorHoverText", L"", false},
      {"empty placeholder colour", box, L"placeholderColorText", L"", false},
      {"placeholder colour", box, L"placeholderColorText", L"#999999", true},
      {"Down instead of Dwon", box, L"dropDownOffsetX", L"5", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(SUCCEEDED(c.target->SetAttribute(c.name, c.value, FALSE)), c.ok);
  }
  EXPECT_EQ(list->GetImageType(), SListBoxEx::kCheck) << "kept through the refusals";
  EXPECT_EQ(list->GetItemImage(5), 0) << "out of range";
}

TEST_F(ComboTest, RowsTakeTheirColoursAndTheToolTipFollowsTheHover) {
  SHostWnd host;
  Show(host,
       "<listboxEx name='lb' pos='0,0' size='200,120' itemHeight='20' hotTrack='1' colorItemBkgnd='#FF0000' "
       "colorItemBkgnd2='#00FF00' colorItemSelBkgnd='#0000FF'/>");
  auto* lb = host.FindChildByName2<SListBoxEx>(L"lb");
  for (const wchar_t* t : {L"zero", L"one", L"two", L"three", L"four"}) lb->AddString(t, 0);
  lb->SetCurSel(3);
  drv::PumpUntilIdle();
  struct Row {
    int index;
    uint32_t colour;
  } rows[] = {{0, kRed}, {1, kGreen}, {2, kRed}, {3, kBlue}, {4, kRed}};
  for (const auto& r : rows) {
    SCOPED_TRACE(r.index);
    EXPECT_EQ(drv::Pixel(host.m_hWnd, 190, r.index * 20 + 10), r.colour);
  }
  qx::soui::MoveTo(POINT{100 + 150, 100 + 2 * 20 + 10});
  qx::soui::MoveTo(POINT{100 + 150, 100 + 3 * 20 + 10});
  drv::PumpUntilIdle();
  EXPECT_EQ(lb->GetToolTipText(), L"three");
  qx::soui::MoveTo(POINT{100 + 150, 100 + 110});
  drv::PumpUntilIdle();
  EXPECT_EQ(lb->GetHoverItem(), -1);
  EXPECT_EQ(lb->GetToolTipText(), L"three") << "the empty area keeps it";
}

TEST_F(ComboTest, TheNaturalSizeCountsCharactersNotPixels) {
  SHostWnd host;
  Show(host, "<listboxEx name='lb' pos='0,0' size='200,120' itemHeight='26' margin='2,2,2,2' text-x='8'/>");
  auto* lb = host.FindChildByName2<SListBoxEx>(L"lb");
  lb->AddString(L"WWWWWW");
  lb->AddString(L"iiiiiiii");
  lb->AddString(L"llllllll");
  SIZE sz = lb->GetDesiredSize(-1, -1);
  CAutoRefPtr<IRenderTarget> rt;
  factory_.render->CreateRenderTarget(&rt, 0, 0);
  lb->BeforePaintEx(rt);
  SIZE text{};
  rt->MeasureText(L"iiiiiiii", 8, &text);
  EXPECT_EQ(sz.cx, 8 + text.cx + 4) << "the first of the longest by characters";
  EXPECT_EQ(sz.cy, 4 + 3 * 26);
}

}  // namespace
}  // namespace toolkittest

namespace toolkittest {
namespace {

// An edit field as the box creates it by class name: it tells every text change as
// "on_richedit_notify", the way the toolkit's edit does.
class NotifyingEdit : public SWindow {
 public:
  SOUI_CLASS_NAME(NotifyingEdit, SWindow, L"edit")
 public:
  NotifyingEdit() { m_evtSet.addEvent(kNotify, L"on_richedit_notify"); }
  // What the user's typing does: new text, then the notice.
  void UserTypes(const SStringW& text) {
    SetWindowText(text);
    Notice n(this);
    FireEvent(n);
  }
  static constexpr int kNotify = 12500;
  class Notice : public TplEventArgs<Notice> {
   public:
    enum { EventID = kNotify };
    static LPCWSTR GetEventName() { return L"on_richedit_notify"; }
    using TplEventArgs::TplEventArgs;
  };
};

TEST_F(ComboTest, AnEditableBoxShowsTheSelectionAndTheUsersTextClearsIt) {
  app_->RegisterWindowClass<NotifyingEdit>();
  SHostWnd host;
  SComboBoxEx* box = ShowCombo(host, 3, "dropDown='0' curSel='1'");
  auto* edit = static_cast<NotifyingEdit*>(box->GetEditCtrl());
  ASSERT_NE(edit, nullptr);
  EXPECT_EQ(edit->GetWindowText(), L"item 1") << "the box's own text keeps the selection";
  EXPECT_EQ(box->GetCurSel(), 1);
  RECT text, field = edit->GetWindowRect();
  box->GetTextRect(&text);
  EXPECT_EQ(field.left, text.left);
  EXPECT_EQ(field.right, text.right);
  edit->UserTypes(L"item 1x");
  EXPECT_EQ(box->GetCurSel(), -1);
  EXPECT_EQ(box->GetWindowText(), L"item 1x");
  EXPECT_TRUE(box->SetCurSel(2));
  EXPECT_EQ(edit->GetWindowText(), L"item 2");
  EXPECT_EQ(box->GetCurSel(), 2);
}

}  // namespace
}  // namespace toolkittest

namespace toolkittest {
namespace {

// A 16 x 16 skin of eight states that notes each drawing: its name, state and rectangle.
class RecSkin : public SSkinObjBase {
 public:
  SOUI_CLASS_NAME(RecSkin, SSkinObjBase, L"recskin")
 public:
  struct Draw {
    std::wstring skin;
    int state;
    RECT rc;
  };
  static std::vector<Draw>& Draws() {
    static std::vector<Draw> draws;
    return draws;
  }
  SIZE GetSkinSize() const override { return SIZE{16, 16}; }
  int GetStates() const override { return 8; }

 protected:
  void _DrawByIndex(IRenderTarget*, LPCRECT rc, int iState, BYTE) override {
    Draws().push_back(Draw{GetName(), iState, *rc});
  }
};

class ItemDrawingTest : public ComboTest {
 protected:
  void SetUp() override {
    ComboTest::SetUp();
    app_->RegisterSkinClass<RecSkin>();
    pool_.Attach(new SSkinPool);
    pugi::xml_document doc;
    doc.load_string("<skin><recskin name='rec_item'/><recskin name='rec_icon'/><recskin name='rec_check'/></skin>");
    pool_->LoadSkins(doc.child("skin"));
    SSkinPoolMgr::getSingleton().PushSkinPool(pool_);
    RecSkin::Draws().clear();
  }
  void TearDown() override {
    SSkinPoolMgr::getSingleton().PopSkinPool(pool_);
    ComboTest::TearDown();
  }
  // The drawings of one skin in the last paint of a 26-pixel list with rows 0..2, row 1 selected.
  std::vector<RecSkin::Draw> Paint(SHostWnd& host, const std::string& attrs, const wchar_t* skin) {
    Show(host,
         "<listboxEx name='lb' pos='0,0' size='200,120' itemHeight='26' colorItemBkgnd='#FF0000' "
         "colorItemSelBkgnd='#0000FF' " +
             attrs + "/>");
    auto* lb = host.FindChildByName2<SListBoxEx>(L"lb");
    for (int i = 0; i < 3; ++i) lb->AddString(L"row", i + 3);
    lb->SetCurSel(1);
    drv::PumpUntilIdle();
    RecSkin::Draws().clear();
    InvalidateRect(host.m_hWnd, nullptr, FALSE);
    drv::PumpUntilIdle();
    std::vector<RecSkin::Draw> mine;
    for (const auto& d : RecSkin::Draws())
      if (d.skin == skin) mine.push_back(d);
    return mine;
  }
  CAutoRefPtr<SSkinPool> pool_;
};

TEST_F(ItemDrawingTest, AnItemSkinTakesTheSelectedStateInsteadOfTheSelectionColour) {
  SHostWnd host;
  auto draws = Paint(host, "itemSkin='rec_item'", L"rec_item");
  ASSERT_EQ(draws.size(), 3u);
  EXPECT_EQ(draws[0].state, 0);
  EXPECT_EQ(draws[1].state, 2);
  EXPECT_EQ(draws[2].state, 0);
  EXPECT_EQ(drv::Pixel(host.m_hWnd, 190, 26 + 13), kRed) << "no selection colour under the skin";
  SHostWnd plain;
  Paint(plain, "", L"rec_item");
  EXPECT_EQ(drv::Pixel(plain.m_hWnd, 190, 26 + 13), kBlue);
}

TEST_F(ItemDrawingTest, ImagesFollowTheirKindAndCentreVertically) {
  struct Case {
    const char* what;
    std::string attrs;
    const wchar_t* skin;
    int states[3];
  } cases[] = {
      {"icon: the item's image index", "iconSkin='rec_icon'", L"rec_icon", {3, 4, 5}},
      {"check without an item skin: always normal", "imageType='check' checkSkin='rec_check'", L"rec_check", {0, 0, 0}},
      {"check with one: the item's state",
       "imageType='check' checkSkin='rec_check' itemSkin='rec_item'",
       L"rec_check",
       {0, 2, 0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    SHostWnd host;
    auto draws = Paint(host, c.attrs, c.skin);
    ASSERT_EQ(draws.size(), 3u);
    for (int i = 0; i < 3; ++i) {
      EXPECT_EQ(draws[i].state, c.states[i]);
      EXPECT_EQ(draws[i].rc.top, i * 26 + 5) << "(26 - 16) / 2 below the row's top";
      EXPECT_EQ(draws[i].rc.left, 0);
    }
  }
}

}  // namespace
}  // namespace toolkittest
