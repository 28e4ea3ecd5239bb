// Tool tips on the manual clock: the factory, the common tip's timing, placing and hiding, the
// routing by key, and the dark tip above its tool.
#include <gtest/gtest.h>

#include <algorithm>

#include "uikit/SComboBoxEx.h"
#include "uikit/SDropDownWndEx_ComboBox.h"
#include "uikit/SMgrTooltip.h"
#include "uikit/STooltip.h"
#include "uikit/STooltipCmn.h"
#include "uikit/ToolTipFactory.h"
#include "art_support.h"

namespace uikittest {
namespace {

// A tip of someone else's: counts what reaches it and notes its deletion.
class ForeignTip : public IToolTip {
 public:
  explicit ForeignTip(bool* deleted = nullptr) : deleted_(deleted) {}
  ~ForeignTip() override {
    if (deleted_) *deleted_ = true;
  }
  BOOL PreTranslateMessage(MSG*) override { return FALSE; }
  void UpdateTip(const TIPID&, const RECT&, LPCWSTR pszTip, int) override { updates.push_back(pszTip); }
  void ClearTip() override { ++clears; }
  void RelayEvent(const MSG*) override {}
  std::vector<SStringW> updates;
  int clears = 0;

 private:
  bool* deleted_;
};

// The product's factory, counting what it makes and gets back.
class RecordingFactory : public ToolTipFactory {
 public:
  IToolTip* CreateToolTip(HWND hHost) override {
    IToolTip* tip = ToolTipFactory::CreateToolTip(hHost);
    if (tip) made.push_back(tip);
    return tip;
  }
  void DestroyToolTip(IToolTip* pToolTip) override {
    back.push_back(pToolTip);
    ToolTipFactory::DestroyToolTip(pToolTip);
  }
  std::vector<IToolTip*> made, back;
};

class TooltipTest : public UiKitTest {
 protected:
  void SetUp() override {
    UiKitTest::SetUp();
    CAutoRefPtr<IToolTipFactory> fac;
    fac.Attach(new ToolTipFactory);
    app_->SetToolTipFactory(fac);
  }
  static SMgrTooltip* Mgr(SHostWnd& host) { return dynamic_cast<SMgrTooltip*>(host.GetToolTip()); }
  static STooltipCmn* Common(SHostWnd& host) { return dynamic_cast<STooltipCmn*>(Mgr(host)->GetTip(0)); }
  static RECT WndRect(HWND h) {
    RECT rc{};
    GetWindowRect(h, &rc);
    return rc;
  }
  static void Relay(IToolTip* tip, HWND hwnd, UINT msg, int x = 0, int y = 0) {
    MSG m{hwnd, msg, 0, MAKELPARAM(x, y), 0, {0, 0}};
    tip->RelayEvent(&m);
  }
  // A visible common tip for the whole window of the host at (0, 0), mouse at (x, y).
  static STooltipCmn* Shown(SHostWnd& host, int x, int y, const RECT& rc = RECT{0, 0, 0, 0}) {
    STooltipCmn* tip = Common(host);
    tip->UpdateTip(TIPID{1, 0}, rc, L"Avatar", 100);
    Relay(tip, host.m_hWnd, WM_MOUSEMOVE, x, y);
    drv::Advance(300);
    return tip;
  }
};

TEST_F(TooltipTest, TheFactoryGivesHostsAManagerAndTipWindowsNone) {
  SHostWnd host;
  Show(host, "<window name='a' pos='10,10' size='50,50' tip='Avatar'/>");
  SMgrTooltip* mgr = Mgr(host);
  ASSERT_NE(mgr, nullptr);
  STooltipCmn* cmn = Common(host);
  ASSERT_NE(cmn, nullptr);
  EXPECT_EQ(cmn->GetToolTip(), nullptr);
  EXPECT_FALSE(IsWindowVisible(cmn->m_hWnd));
  EXPECT_EQ(GetWindowLongW(cmn->m_hWnd, GWL_EXSTYLE) & 0x08000088, 0x08000088);
  wchar_t text[64] = {};
  GetWindowTextW(cmn->m_hWnd, text, 64);
  EXPECT_STREQ(text, L"template_stooltipcmn");
  ToolTipFactory fac;
  EXPECT_EQ(fac.CreateToolTip(cmn->m_hWnd), nullptr);
  bool deleted = false;
  auto* foreign = new ForeignTip(&deleted);
  fac.DestroyToolTip(foreign);  // not its kind: left alone
  EXPECT_FALSE(deleted);
  delete foreign;
}

TEST_F(TooltipTest, HoverShowsTheTipAfter300MsBelowTheCursorAndHidesItAfter5000) {
  SHostWnd host;
  Show(host, "<window name='a' pos='10,10' size='50,50' tip='Avatar'/>");
  STooltipCmn* tip = Common(host);
  POINT c = Centre(host, L"a");
  qx::soui::MoveTo(POINT{c.x - 3, c.y});
  drv::Advance(200);
  qx::soui::MoveTo(c);  // the delay runs from the last move
  drv::Advance(299);
  EXPECT_FALSE(IsWindowVisible(tip->m_hWnd));
  drv::Advance(1);
  ASSERT_TRUE(IsWindowVisible(tip->m_hWnd));
  RECT rc = WndRect(tip->m_hWnd);
  EXPECT_EQ(rc.left, c.x);
  EXPECT_EQ(rc.top, c.y + 24);
  EXPECT_GT(rc.right - rc.left, 20);
  EXPECT_EQ(drv::Pixel(tip->m_hWnd, 0, 0), 0xFF999999u);  // the grey frame
  EXPECT_EQ(drv::Pixel(tip->m_hWnd, 3, 3), kWhite);
  qx::soui::MoveTo(POINT{c.x + 5, c.y + 5});  // inside: it stays where it is
  drv::PumpUntilIdle();
  EXPECT_EQ(WndRect(tip->m_hWnd).left, rc.left);
  drv::Advance(4999);
  EXPECT_TRUE(IsWindowVisible(tip->m_hWnd));
  drv::Advance(1);
  EXPECT_FALSE(IsWindowVisible(tip->m_hWnd));
  EXPECT_EQ(tip->GetTipText(), L"");
}

TEST_F(TooltipTest, TheCommonTipsTextIsAReadOnlyEditThatWrapsAt600) {
  SHostWnd host;
  Show(host, "<window name='a' pos='10,10' size='50,50'/>", 0, 0);
  auto* edit = sobj_cast<SRichEdit>(Common(host)->FindChildByName(L"txt_tip"));
  ASSERT_NE(edit, nullptr);
  EXPECT_TRUE(edit->GetReadOnly());
  STooltipCmn* tip = Shown(host, 30, 30);
  EXPECT_EQ(edit->GetWindowText(), L"Avatar");
  RECT one = WndRect(tip->m_hWnd);
  EXPECT_LT(one.right - one.left, 200);
  int ink = 0;  // the text set before the first layout is drawn, not scrolled away
  for (int y = 5; y < one.bottom - one.top - 5; ++y)
    for (int x = 5; x < one.right - one.left - 5; ++x) ink += (drv::Pixel(tip->m_hWnd, x, y) & 0xFF) < 0x80;
  EXPECT_GT(ink, 20);
  tip->ClearTip();
  std::wstring many;
  for (int i = 0; i < 100; ++i) many += L"word ";
  tip->UpdateTip(TIPID{1, 0}, RECT{}, many.c_str(), 100);
  Relay(tip, host.m_hWnd, WM_MOUSEMOVE, 30, 30);
  drv::Advance(300);
  ASSERT_TRUE(IsWindowVisible(tip->m_hWnd));
  RECT rc = WndRect(tip->m_hWnd);
  EXPECT_LE(rc.right - rc.left, 600 + 2) << "the edit's widest, in its one-pixel frame";
  EXPECT_GT(rc.right - rc.left, 500);
  EXPECT_GE(rc.bottom - rc.top, 3 * (one.bottom - one.top - 10)) << "wrapped onto several lines";
}

TEST_F(TooltipTest, ButtonsHideTheTipButDoubleClicksDoNot) {
  struct Case {
    const char* what;
    UINT msg;
    bool hides;
  } cases[] = {
      {"left down", WM_LBUTTONDOWN, true},      {"left up", WM_LBUTTONUP, true},
      {"right down", WM_RBUTTONDOWN, true},     {"right up", WM_RBUTTONUP, true},
      {"middle down", WM_MBUTTONDOWN, true},    {"middle up", WM_MBUTTONUP, true},
      {"left double", WM_LBUTTONDBLCLK, false}, {"right double", WM_RBUTTONDBLCLK, false},
  };
  SHostWnd host;
  Show(host, "<window name='a' pos='10,10' size='50,50'/>", 0, 0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    STooltipCmn* tip = Shown(host, 30, 30);
    ASSERT_TRUE(IsWindowVisible(tip->m_hWnd));
    Relay(tip, host.m_hWnd, c.msg, 30, 30);
    EXPECT_EQ(!IsWindowVisible(tip->m_hWnd), c.hides);
    tip->ClearTip();
  }
}

TEST_F(TooltipTest, AFlatRectangleCoversTheWindowAndLeavingARealOneHides) {
  SHostWnd host;
  Show(host, "<window name='a' pos='10,10' size='50,50'/>", 0, 0);
  STooltipCmn* tip = Shown(host, 300, 250, RECT{10, 10, 60, 10});
  EXPECT_TRUE(IsWindowVisible(tip->m_hWnd));
  Relay(tip, host.m_hWnd, WM_MOUSEMOVE, 390, 290);
  EXPECT_TRUE(IsWindowVisible(tip->m_hWnd));
  tip->ClearTip();
  tip = Shown(host, 30, 30, RECT{10, 10, 60, 60});
  EXPECT_TRUE(IsWindowVisible(tip->m_hWnd));
  Relay(tip, host.m_hWnd, WM_MOUSEMOVE, 60, 30);  // the right edge is outside
  EXPECT_FALSE(IsWindowVisible(tip->m_hWnd));
  Relay(tip, host.m_hWnd, WM_MOUSEMOVE, 30, 30);
  drv::Advance(300);
  EXPECT_FALSE(IsWindowVisible(tip->m_hWnd));  // hidden: no text until the next UpdateTip
}

TEST_F(TooltipTest, RightAndBottomOverflowIsPulledIntoTheWorkAreaLeftAndTopIsNot) {
  SHostWnd host;
  Show(host, "<window name='a' pos='10,10' size='50,50'/>", 0, 0);
  MONITORINFO mi{};
  mi.cbSize = sizeof(mi);
  ASSERT_TRUE(GetMonitorInfoW(MonitorFromWindow(host.m_hWnd, MONITOR_DEFAULTTOPRIMARY), &mi));
  STooltipCmn* tip = Shown(host, mi.rcWork.right - 5, mi.rcWork.bottom - 5);
  RECT rc = WndRect(tip->m_hWnd);
  EXPECT_EQ(rc.right, mi.rcWork.right);
  EXPECT_EQ(rc.bottom, mi.rcWork.bottom);
  tip->ClearTip();
  tip = Shown(host, mi.rcWork.left - 40, mi.rcWork.top - 60);
  rc = WndRect(tip->m_hWnd);
  EXPECT_EQ(rc.left, mi.rcWork.left - 40);
  EXPECT_EQ(rc.top, mi.rcWork.top - 60 + 24);
}

TEST_F(TooltipTest, TipsGoByTheToolWindowsKeyElseToTheCommonOne) {
  SHostWnd host;
  Show(host,
       "<window name='a' pos='10,10' size='50,50'><window name='b' pos='0,0' size='10,10'/></window>"
       "<window name='c' pos='100,10' size='50,50'/>");
  SMgrTooltip* mgr = Mgr(host);
  bool deleted = false;
  auto* foreign = new ForeignTip(&deleted);
  SWindow* a = host.FindChildByName(L"a");
  mgr->RegisterWindowTip(a, foreign, TRUE);
  DWORD keyB = static_cast<DWORD>(host.FindChildByName(L"b")->GetSwnd());
  DWORD keyC = static_cast<DWORD>(host.FindChildByName(L"c")->GetSwnd());
  EXPECT_EQ(mgr->GetTip(keyB), foreign);
  mgr->UpdateTip(TIPID{keyB, 0}, RECT{}, L"to b", 100);
  mgr->UpdateTip(TIPID{keyC, 0}, RECT{}, L"to c", 100);
  EXPECT_EQ(foreign->updates, std::vector<SStringW>{L"to b"});
  EXPECT_EQ(Common(host)->GetTipText(), L"to c");
  mgr->ClearTip();
  EXPECT_EQ(foreign->clears, 2);  // once for each key it is stored under (a and b)
  EXPECT_EQ(mgr->SetTip(keyC, foreign), nullptr);
  EXPECT_EQ(mgr->SetTip(keyC, nullptr), foreign);
  mgr->RemoveTip(keyC);
  host.DestroyWindow();  // the manager goes; the foreign tip stays
  drv::PumpUntilIdle();
  EXPECT_FALSE(deleted);
  delete foreign;
}

TEST_F(TooltipTest, TheDarkTipSitsCentredAboveItsToolWithOffsetsAndLineBreaks) {
  SHostWnd host;
  Show(host, "<window name='a' pos='10,20' size='50,50'/>");
  SWindow* a = host.FindChildByName(L"a");
  auto* tip = new STooltip(300);
  ASSERT_NE(tip->Create(nullptr, WS_POPUP | WS_CLIPCHILDREN | 3, 0x08000088, 0, 0, 0, 0), nullptr);
  SendMessageW(tip->m_hWnd, WM_INITDIALOG, 0, 0);
  ShowWindow(tip->m_hWnd, SW_HIDE);
  EXPECT_EQ(tip->GetToolTip(), nullptr);
  TIPID id{static_cast<DWORD>(a->GetSwnd()), 0};
  tip->UpdateTip(id, a->GetWindowRect(), L"one\\ntwo", 100);
  EXPECT_EQ(tip->GetTipText(), L"one\ntwo");
  Relay(tip, host.m_hWnd, WM_MOUSEMOVE, 30, 30);
  drv::Advance(299);
  EXPECT_FALSE(IsWindowVisible(tip->m_hWnd));
  drv::Advance(1);
  ASSERT_TRUE(IsWindowVisible(tip->m_hWnd));
  RECT rc = WndRect(tip->m_hWnd);
  EXPECT_NEAR((rc.left + rc.right) / 2.0, 100 + 35, 1.0);
  EXPECT_EQ(rc.bottom, 100 + 20 - 2);
  EXPECT_EQ(tip->FindChildByName(L"txt_tip")->GetWindowText(), L"one\ntwo");
  tip->SetTipOffset(id.dwHi, 5, -3);
  tip->UpdateTip(id, a->GetWindowRect(), L"one\\ntwo", 100);  // visible: placed again at once
  RECT moved = WndRect(tip->m_hWnd);
  EXPECT_EQ(moved.left, rc.left + 5);
  EXPECT_EQ(moved.top, rc.top - 3);
  Relay(tip, host.m_hWnd, WM_LBUTTONDOWN, 30, 30);
  EXPECT_FALSE(IsWindowVisible(tip->m_hWnd));
  Relay(tip, host.m_hWnd, WM_MOUSEMOVE, 31, 31);
  drv::Advance(300);
  EXPECT_FALSE(IsWindowVisible(tip->m_hWnd));  // no new text: no show
  tip->DestroyWindow();                        // deletes itself
  drv::PumpUntilIdle();
}

TEST_F(TooltipTest, TheComboDropDownShowsItsItemsTipsThroughItsOwnManager) {
  struct Case {
    const char* what;
    const char* attrs;
    bool own;  // the drop-down swaps the factory's tip for its own manager
  } cases[] = {{"custom tips", "", true}, {"cusToolTip 0", "cusToolTip='0'", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CAutoRefPtr<RecordingFactory> fac;
    fac.Attach(new RecordingFactory);
    app_->SetToolTipFactory(fac);
    SHostWnd host;
    Show(host, std::string("<comboboxEx name='cbx' pos='20,110' size='226,32' ") + c.attrs +
                   "><liststyle itemHeight='26'/><items><item text='Alpha'/><item text='Beta'/>"
                   "<item text='Gamma'/></items></comboboxEx>");
    auto* box = Child<SComboBoxEx>(host, L"cbx");
    auto windows = [] {
      return std::count_if(SHostWnd::Hosts().begin(), SHostWnd::Hosts().end(),
                           [](SHostWnd* h) { return IsWindow(h->m_hWnd); });
    };
    const auto before = windows();
    qx::soui::Click(Centre(host, L"cbx"));
    drv::PumpUntilIdle();
    SDropDownWnd* drop = box->GetDropDownWnd();
    ASSERT_NE(drop, nullptr);
    EXPECT_EQ(dynamic_cast<SDropDownWndEx_ComboBox*>(drop) != nullptr, c.own);
    ASSERT_EQ(fac->made.size(), 2u) << "the host's and the drop-down's";
    EXPECT_EQ(fac->back.size(), c.own ? 1u : 0u);
    auto* mgr = dynamic_cast<SMgrTooltip*>(drop->GetToolTip());
    ASSERT_NE(mgr, nullptr);
    if (c.own) {
      EXPECT_EQ(fac->back[0], fac->made[1]) << "the factory's own went back to it";
    }
    RECT row = box->GetDropList()->GetItemRect(1);
    POINT pt{row.left + 5, (row.top + row.bottom) / 2};
    ClientToScreen(drop->m_hWnd, &pt);
    // The first move makes the row hot and gives its text; the next one rests on it.
    qx::soui::MoveTo(POINT{pt.x, pt.y - 1});
    qx::soui::MoveTo(pt);
    qx::soui::MoveTo(POINT{pt.x + 1, pt.y});
    drv::Advance(300);
    auto* cmn = dynamic_cast<STooltipCmn*>(mgr->GetTip(0));
    ASSERT_NE(cmn, nullptr);
    EXPECT_TRUE(IsWindowVisible(cmn->m_hWnd));
    EXPECT_EQ(cmn->GetTipText(), L"Beta");
    box->CloseUp();
    drv::PumpUntilIdle();
    EXPECT_EQ(fac->back.size(), 1u) << "the factory never sees the drop-down's own manager";
    EXPECT_EQ(windows(), before) << "no tip window left";
  }
}

}  // namespace
}  // namespace uikittest
