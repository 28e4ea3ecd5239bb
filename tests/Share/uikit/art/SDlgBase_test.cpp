// The dialog base on the manual clock: the mask over its owner as the screen shows it, the owner
// stack with nested dialogs, parts, theme styles, display changes and DPI scaling.
#include <gtest/gtest.h>

#include "MainThreadTask.h"
#include "qx/ui.h"
#include "dlgbase_support.h"
#include "uikit/SDlgBaseWnd.h"
#include "uikit/SMgrTooltip.h"
#include "uikit/ToolTipFactory.h"

namespace uikittest {
namespace {

// A channel of 0xAARRGGBB within 3 of the value.
bool Near(uint32_t pixel, uint32_t rgb) {
  for (int shift : {0, 8, 16})
    if (std::abs(static_cast<int>((pixel >> shift) & 0xFF) - static_cast<int>((rgb >> shift) & 0xFF)) > 3) return false;
  return true;
}

void ShowOwner(SHostWnd& owner, const std::string& attrs = "") {
  pugi::xml_document doc;
  std::string xml = "<SOUI width='400' height='300'" + attrs + "><root/></SOUI>";
  ASSERT_TRUE(doc.load_string(xml.c_str()));
  ASSERT_TRUE(owner.InitFromXml(doc.child("SOUI")));
  ASSERT_NE(owner.Create(nullptr, 300, 200, 0, 0), nullptr);
  ShowWindow(owner.m_hWnd, SW_SHOW);
  drv::PumpUntilIdle();
}

TEST_F(DlgBaseTest, TheMaskCoversItsOwnerAsTheOwnerAsksOrNotAtAll) {
  struct Case {
    const char* what;
    std::string ownerAttrs;
    std::function<void(BYTE*, MaskGeometryQuery*)> answer;
    RECT grow;  // beyond the owner's rectangle on each side
    bool hidden;
    POINT round;
  } cases[] = {
      {"plain owner", "", nullptr, {7, 7, 7, 7}, false, {0, 0}},
      {"layered owner", " translucent='1'", nullptr, {0, 0, 0, 0}, false, {0, 0}},
      {"answered, no margins", "", [](BYTE* h, MaskGeometryQuery*) { *h = 1; }, {0, 0, 0, 0}, false, {0, 0}},
      {"margins and radii",
       "",
       [](BYTE*, MaskGeometryQuery* q) {
         q->hasMargins = true;
         q->left = 1, q->top = 2, q->right = 3, q->bottom = 4;
         q->radiusX = 5, q->radiusY = 6;
       },
       {1, 2, 3, 4},
       false,
       {5, 6}},
      {"hidden owner", "", nullptr, {}, true, {0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Owner owner;
    ShowOwner(owner, c.ownerAttrs);
    owner.onQuery = c.answer;
    if (c.hidden) ShowWindow(owner.m_hWnd, SW_HIDE);
    const RECT o = WndRect(owner.m_hWnd);
    EXPECT_EQ((GetWindowLongW(owner.m_hWnd, GWL_EXSTYLE) & WS_EX_LAYERED) != 0, !c.ownerAttrs.empty());
    const uint32_t beside = ScreenPixel(o.left - 3, o.top + 50);
    SDlgBase dlg(nullptr);
    Init(dlg);
    INT_PTR code = RunModal(dlg, owner.m_hWnd, [&] {
      SDlgBaseWnd* mask = dlg.GetMask();
      EXPECT_FALSE(IsWindowEnabled(owner.m_hWnd));
      if (c.hidden) {
        EXPECT_EQ(mask, nullptr);
        EXPECT_EQ(GetWindow(dlg.m_hWnd, GW_OWNER), owner.m_hWnd);
        return dlg.EndDialog(1);
      }
      ASSERT_NE(mask, nullptr);
      EXPECT_EQ(R(WndRect(mask->m_hWnd)),
                R(RECT{o.left - c.grow.left, o.top - c.grow.top, o.right + c.grow.right, o.bottom + c.grow.bottom}));
      EXPECT_EQ(GetWindow(dlg.m_hWnd, GW_OWNER), mask->m_hWnd);
      EXPECT_FALSE(IsWindowEnabled(mask->m_hWnd));
      EXPECT_NE(GetWindowLongW(mask->m_hWnd, GWL_EXSTYLE) & WS_EX_LAYERED, 0);
      POINT round = mask->FindChildByName(L"bg_mask")->GetStyle().m_ptRound;
      EXPECT_EQ(round.x, c.round.x);
      EXPECT_EQ(round.y, c.round.y);
      if (c.ownerAttrs.empty() && !c.answer) {
        // White under #33333388, and the mask's 7-pixel border stays clear.
        EXPECT_TRUE(Near(ScreenPixel(o.left + 5, o.top + 5), 0x929292))
            << std::hex << ScreenPixel(o.left + 5, o.top + 5);
        EXPECT_TRUE(Near(ScreenPixel(o.right - 5, o.bottom - 5), 0x929292));
        EXPECT_EQ(ScreenPixel(o.left - 3, o.top + 50), beside);
      }
      dlg.EndDialog(1);
    });
    EXPECT_EQ(code, 1);
    EXPECT_EQ(dlg.GetMask(), nullptr);
    EXPECT_TRUE(IsWindowEnabled(owner.m_hWnd));
  }
}

TEST_F(DlgBaseTest, NoParentOrTheDesktopRunsModallyWithoutAMask) {
  for (HWND parent : {static_cast<HWND>(nullptr), GetDesktopWindow()}) {
    SDlgBase dlg(nullptr);
    Init(dlg);
    bool masked = true;
    EXPECT_EQ(RunModal(dlg, parent, [&] { masked = dlg.GetMask() != nullptr, dlg.EndDialog(2); }), 2);
    EXPECT_FALSE(masked);
  }
}

// The mask follows its owner's moves and sizes as they happen, and an open dialog arms no timer:
// an idle program with a dialog open is not woken.
TEST_F(DlgBaseTest, MovingOrSizingTheOwnerMovesTheMaskAtOnceAndNoTimerRuns) {
  Owner owner;
  ShowOwner(owner);
  SDlgBase dlg(nullptr);
  Init(dlg);
  RunModal(dlg, owner.m_hWnd, [&] {
    HWND mask = dlg.GetMask()->m_hWnd;
    EXPECT_EQ(qx::ui::UntilNextTimer(), INFINITE);
    SetWindowPos(owner.m_hWnd, nullptr, 340, 260, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    EXPECT_EQ(R(WndRect(mask)), R(RECT{340 - 7, 260 - 7, 740 + 7, 560 + 7}));
    SetWindowPos(owner.m_hWnd, nullptr, 0, 0, 500, 320, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    EXPECT_EQ(R(WndRect(mask)), R(RECT{340 - 7, 260 - 7, 840 + 7, 580 + 7}));
    drv::PumpUntilIdle();
    EXPECT_EQ(qx::ui::UntilNextTimer(), INFINITE);
    dlg.EndDialog(1);
  });
  // The owner's messages no longer reach the closed dialog.
  SetWindowPos(owner.m_hWnd, nullptr, 10, 10, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
  drv::PumpUntilIdle();
}

// Notes how it ended and whether the main window was enabled then.
class Noting : public SDlgBase {
 public:
  Noting(std::vector<std::string>* log, HWND main) : SDlgBase(nullptr), log_(log), main_(main) {}
  void EndDialog(INT_PTR code) override {
    log_->push_back(std::to_string(code) + (IsWindowEnabled(main_) ? " enabled" : " disabled"));
    SDlgBase::EndDialog(code);
  }

 private:
  std::vector<std::string>* log_;
  HWND main_;
};

TEST_F(DlgBaseTest, EndingADialogEndsTheOneOnTopOfItFirstWith100) {
  Owner main;
  ShowOwner(main);
  CDlgOwnerStack& stack = CDlgOwnerStack::Instance();
  stack.AddOwnerWindow(main.m_hWnd, true);
  std::vector<std::string> log;
  Noting a(&log, main.m_hWnd), b(&log, main.m_hWnd);
  Init(a);
  Init(b);
  INT_PTR codeA = -1, codeB = -1;
  drv::RunSteps({[&] { codeA = a.DoModal(main.m_hWnd); }, [&] { codeB = b.DoModal(a.m_hWnd); },
                 [&] {
                   EXPECT_EQ(stack.GetDialogCount(), 2u);
                   EXPECT_EQ(stack.GetTopVisibleWindow(), b.m_hWnd);
                   a.EndDialog(7);
                 }});
  drv::PumpUntilIdle();
  EXPECT_EQ(codeA, 7);
  EXPECT_EQ(codeB, 100);
  // B's end is noted inside A's; the owners come back once no dialog is left.
  EXPECT_EQ(log, (std::vector<std::string>{"7 disabled", "100 disabled"}));
  EXPECT_TRUE(stack.IsEmpty());
  EXPECT_TRUE(IsWindowEnabled(main.m_hWnd));
  stack.RemoveOwnerWindow(main.m_hWnd);
}

TEST_F(DlgBaseTest, ADialogWithoutItsLayoutGives0AndLeavesNoOwnerDisabled) {
  Owner main;
  ShowOwner(main);
  CDlgOwnerStack& stack = CDlgOwnerStack::Instance();
  stack.AddOwnerWindow(main.m_hWnd, true);
  SDlgBase dlg(L"LAYOUT:nosuch");
  EXPECT_EQ(dlg.DoModal(main.m_hWnd), 0);
  EXPECT_TRUE(stack.IsEmpty());
  EXPECT_TRUE(IsWindowEnabled(main.m_hWnd));
  EXPECT_EQ(dlg.GetMask(), nullptr);
  stack.RemoveOwnerWindow(main.m_hWnd);
}

TEST_F(DlgBaseTest, OnTopTakesTheTopVisibleWindowElseTheLastOwnerEvenHidden) {
  Owner first, last;
  ShowOwner(first);
  ShowOwner(last);
  CDlgOwnerStack& stack = CDlgOwnerStack::Instance();
  stack.AddOwnerWindow(first.m_hWnd, true);
  stack.AddOwnerWindow(last.m_hWnd, true);
  for (bool visible : {true, false}) {
    SCOPED_TRACE(visible ? "visible owners" : "hidden owners");
    if (!visible) ShowWindow(first.m_hWnd, SW_HIDE), ShowWindow(last.m_hWnd, SW_HIDE);
    SDlgBase dlg(nullptr);
    Init(dlg);
    HWND owner = nullptr;
    bool masked = false;
    drv::RunSteps({[&] { dlg.DoModalOnTop(); },
                   [&] {
                     masked = dlg.GetMask() != nullptr;
                     owner = GetWindow(masked ? dlg.GetMask()->m_hWnd : dlg.m_hWnd, GW_OWNER);
                     dlg.EndDialog(1);
                   }});
    drv::PumpUntilIdle();
    EXPECT_EQ(owner, last.m_hWnd);
    EXPECT_EQ(masked, visible);
  }
  stack.RemoveOwnerWindow(first.m_hWnd);
  stack.RemoveOwnerWindow(last.m_hWnd);
}

// A part that counts what reaches it and may take it.
class CountingPart : public SWindow {
 public:
  explicit CountingPart(bool takes) : takes_(takes) {}
  int seen = 0;

 protected:
  BOOL ProcessSwndMessage(UINT uMsg, WPARAM, LPARAM, LRESULT& lResult) override {
    if (uMsg < WM_USER) return FALSE;
    ++seen;
    lResult = 0;
    return takes_;
  }

 private:
  bool takes_;
};

// Counts the user messages that reach the kit's map.
class KitCounting : public SDlgBaseWnd {
 public:
  int reached = 0;
  BOOL ProcessWindowMessage(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lResult,
                            DWORD id = 0) override {
    BOOL handled = SDlgBaseWnd::ProcessWindowMessage(hWnd, uMsg, wParam, lParam, lResult, id);
    if (!handled && uMsg == WM_USER + 9) ++reached;
    return handled;
  }
};

TEST_F(DlgBaseTest, PartsGetUserMessagesInOrderUntilOneTakesIt) {
  struct Case {
    const char* what;
    bool firstTakes, secondTakes;
    int first, second, kit;
  } cases[] = {
      {"first takes it", true, true, 1, 0, 0},
      {"second takes it", false, true, 1, 1, 0},
      {"nobody takes it", false, false, 1, 1, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    KitCounting wnd;
    Show(wnd, "");
    CountingPart first(c.firstTakes), second(c.secondTakes);
    EXPECT_EQ(wnd.AddPartWindow(&first), 0);
    EXPECT_EQ(wnd.AddPartWindow(&second), 1);
    wnd.RemovePartWindow(&wnd);  // not a part: nothing changes
    SendMessageW(wnd.m_hWnd, WM_USER + 9, 0, 0);
    EXPECT_EQ(first.seen, c.first);
    EXPECT_EQ(second.seen, c.second);
    EXPECT_EQ(wnd.reached, c.kit);
    wnd.ClearPartList();
    SendMessageW(wnd.m_hWnd, WM_USER + 9, 0, 0);
    EXPECT_EQ(first.seen, c.first);
  }
}

TEST_F(DlgBaseTest, TheTaskMessageAndTasksQueuedBeforeAnyWindowReachTheDispatcher) {
  SDlgBaseWnd wnd;
  Show(wnd, "");
  CMainThreadDispatcher& dispatcher = CMainThreadDispatcher::Instance();
  dispatcher.SetWindow(nullptr);
  CMgrMainThreadTask tasks;
  int ran = 0;
  tasks.RunFunction([&](UINT, WPARAM, LPARAM) { return ++ran; }, 0, 0, 0, false);
  dispatcher.SetWindow(wnd.m_hWnd);
  drv::PumpUntilIdle();
  EXPECT_EQ(ran, 0);
  SendMessageW(wnd.m_hWnd, WM_INITDIALOG, 0, 0);
  drv::PumpUntilIdle();
  EXPECT_EQ(ran, 1);
  tasks.RunFunction([&](UINT, WPARAM, LPARAM) { return ++ran; }, 0, 0, 0, false);
  drv::PumpUntilIdle();
  EXPECT_EQ(ran, 2);
  dispatcher.SetWindow(nullptr);
}

// Creations and destructions of the application's factory.
class CountingFactory : public ToolTipFactory {
 public:
  int made = 0, destroyed = 0;
  IToolTip* CreateToolTip(HWND hHost) override {
    IToolTip* tip = ToolTipFactory::CreateToolTip(hHost);
    made += tip != nullptr;
    return tip;
  }
  void DestroyToolTip(IToolTip* pToolTip) override {
    ++destroyed;
    ToolTipFactory::DestroyToolTip(pToolTip);
  }
};

TEST_F(DlgBaseTest, ABaseTakesAFreshProductToolTipAndDropsItAtDestroy) {
  CAutoRefPtr<CountingFactory> factory;
  factory.Attach(new CountingFactory);
  app_->SetToolTipFactory(factory);
  auto wnd = std::make_unique<SDlgBaseWnd>();
  Show(*wnd, "");
  SMgrTooltip* tip = wnd->GetToolTip();
  ASSERT_NE(tip, nullptr);
  EXPECT_EQ(factory->made, 1);
  EXPECT_EQ(factory->destroyed, 1);  // the kit's own went back to the factory
  auto* common = dynamic_cast<SDlgBaseWnd*>(tip->GetTip(0));
  ASSERT_NE(common, nullptr);
  HWND commonWnd = common->m_hWnd;
  EXPECT_EQ(common->GetToolTip(), nullptr);  // a tip window has none of its own
  wnd->DestroyWindow();
  EXPECT_EQ(wnd->GetToolTip(), nullptr);
  EXPECT_FALSE(IsWindow(commonWnd));
  EXPECT_EQ(factory->destroyed, 1);  // the base deleted its own
}

TEST_F(DlgBaseTest, FitMinSizeGrowsToTheMinimumButNotBeyondTheScreen) {
  struct Case {
    const char* what;
    SIZE min, screen;
    RECT rc, expected;
  } cases[] = {
      {"large enough", {300, 200}, {1920, 1080}, {10, 20, 410, 320}, {10, 20, 410, 320}},
      {"too short", {300, 400}, {1920, 1080}, {10, 20, 410, 320}, {10, 20, 410, 420}},
      {"too narrow and short", {500, 400}, {1920, 1080}, {10, 20, 410, 320}, {10, 20, 510, 420}},
      {"screen smaller than the minimum", {500, 400}, {450, 350}, {10, 20, 410, 320}, {10, 20, 460, 370}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(R(SDlgBase::FitMinSize(c.min, c.screen, c.rc)), R(c.expected));
  }
}

TEST_F(DlgBaseTest, ADisplayChangeGrowsAWindowShorterThanItsMinimum) {
  struct Case {
    const char* what;
    std::string minsize;
    int screenW, screenH;
    SIZE expected;
  } cases[] = {
      {"no minimum", "", 1000, 1000, {400, 300}},
      {"taller minimum", " minsize='450,500'", 1000, 1000, {450, 500}},
      {"screen smaller", " minsize='450,500'", 420, 480, {420, 480}},
      {"minimum not taller", " minsize='450,200'", 1000, 1000, {400, 300}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SDlgBaseWnd wnd;
    ShowXml(wnd, "<SOUI width='400' height='300'" + c.minsize + "><root/></SOUI>");
    SendMessageW(wnd.m_hWnd, WM_DISPLAYCHANGE, 32, MAKELPARAM(c.screenW, c.screenH));
    RECT rc = WndRect(wnd.m_hWnd);
    EXPECT_EQ(rc.right - rc.left, c.expected.cx);
    EXPECT_EQ(rc.bottom - rc.top, c.expected.cy);
  }
}

TEST_F(DlgBaseTest, ThemeStylesTakeTheFirstExactMatchInlineOrFromASource) {
  struct Case {
    const char* what;
    std::string xml;
    int result;
    const char* color;  // of class "c"; empty: none loaded
  } cases[] = {
      {"empty node", "", -1, ""},
      {"first match",
       "<themeStyle><style theme='dark'><class name='c' colorText='#010101'/></style>"
       "<style theme='default'><class name='c' colorText='#020202'/></style>"
       "<style theme='default'><class name='c' colorText='#030303'/></style></themeStyle>",
       0, "#020202"},
      {"theme case differs",
       "<themeStyle><style theme='Default'><class name='c' colorText='#010101'/></style>"
       "</themeStyle>",
       0, ""},
      {"other element names",
       "<themeStyle><Style theme='default'><class name='c' colorText='#010101'/></Style>"
       "</themeStyle>",
       0, ""},
      {"node redirected", "<themeStyle src='UIDEFGLOBAL:global_theme_style'/>", 0, ""},
      {"style from a source", "<themeStyle><style theme='default' src='UIDEFGLOBAL:nosuch'/></themeStyle>", 0, ""},
      {"source without colon",
       "<themeStyle src='nocolon'><style theme='default'><class name='c' colorText='#040404'/>"
       "</style></themeStyle>",
       0, "#040404"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    pugi::xml_document doc;
    doc.load_string(c.xml.c_str());
    CAutoRefPtr<SStylePool> pool;
    pool.Attach(new SStylePool);
    EXPECT_EQ(SDlgBase::LoadThemeStyle(doc.child("themeStyle"), L"default", pool), c.result);
    EXPECT_EQ(std::string(pool->GetStyle(L"c").attribute("colorText").value()), c.color);
  }
  // The global theme style through a redirect: its mask class.
  pugi::xml_document doc;
  doc.load_string("<themeStyle src='UIDEFGLOBAL:global_theme_style'/>");
  CAutoRefPtr<SStylePool> pool;
  pool.Attach(new SStylePool);
  SDlgBase::LoadThemeStyle(doc.child("themeStyle"), L"panda", pool);
  EXPECT_STREQ(pool->GetStyle(L"gts_mask_bkgnd").attribute("colorBkgnd").value(), "#000000B2");
}

TEST_F(DlgBaseTest, ADialogsThemeClassesHoldWhileItLivesAndOnlyWhenItHasAny) {
  pugi::xml_document doc;
  ASSERT_TRUE(
      doc.load_string("<SOUI width='100' height='100'><themeStyle><style theme='default'>"
                      "<class name='own' colorText='#0A0B0C'/></style></themeStyle>"
                      "<root><text name='t' class='own'/></root></SOUI>"));
  {
    SDlgBase dlg(nullptr);
    ASSERT_TRUE(dlg.InitFromXml(doc.child("SOUI")));
    EXPECT_EQ(dlg.GetStylePool()->GetCount(), 1);
    EXPECT_TRUE(SStylePoolMgr::getSingleton().GetStyle(L"own"));
    EXPECT_EQ(dlg.FindChildByName(L"t")->GetStyle().GetTextColor(0), RGBA(0x0A, 0x0B, 0x0C, 0xFF));
    SDlgBase other(nullptr);
    Init(other);  // no theme style: nothing pushed
    EXPECT_EQ(other.GetStylePool()->GetCount(), 0);
  }
  EXPECT_FALSE(SStylePoolMgr::getSingleton().GetStyle(L"own"));
}

TEST_F(DlgBaseTest, ScalesSnapDownToTheKitsList) {
  struct Case {
    int in, out;
  } cases[] = {{50, 100},  {100, 100}, {124, 100}, {125, 125}, {149, 125}, {150, 150},
               {199, 175}, {200, 200}, {299, 275}, {300, 300}, {450, 300}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(SnapScale(c.in), c.out);
  }
}

TEST_F(DlgBaseTest, DpiChangesScaleOnlyUnderDpAndNotToTheSameScale) {
  for (bool dp : {false, true}) {
    SCOPED_TRACE(dp ? "dp" : "px");
    SLayoutSize::setDefUnit(dp ? SLayoutSize::dp : SLayoutSize::px);
    SDlgBaseWnd wnd;
    ShowXml(wnd, "<SOUI width='200' height='100'><root/></SOUI>", 100, 100);
    RECT suggested{50, 60, 999, 999};
    wnd.ApplyScale(100, suggested);  // the current scale: nothing
    EXPECT_EQ(R(WndRect(wnd.m_hWnd)), R(RECT{100, 100, 300, 200}));
    SendMessageW(wnd.m_hWnd, WM_DPICHANGED, MAKEWPARAM(144, 144), reinterpret_cast<LPARAM>(&suggested));
    EXPECT_EQ(wnd.GetScale(), dp ? 150 : 100);
    EXPECT_EQ(R(WndRect(wnd.m_hWnd)), dp ? R(RECT{50, 60, 350, 210}) : R(RECT{100, 100, 300, 200}));
  }
}

}  // namespace
}  // namespace uikittest
