// The toolkit's edits: keys, mouse selection, the clipboard (also with another process), an input
// method's composition and the selection messages.
#include <gtest/gtest.h>
#include <imm.h>

#include <algorithm>
#include <functional>
#include <string>

#include "../../../support/host_files.h"
#include "../../../support/run_tool.h"
#include "SRichEdit.h"
#include "host_support.h"
#include "qx/testing.h"
#include "qx/utf16.h"

namespace toolkittest {
namespace {

class EditTest : public HostTest {
 protected:
  void SetUp() override {
    HostTest::SetUp();
    machine_ = std::make_unique<qx::test::TempMachine>();
  }
  void TearDown() override {
    host_.reset();
    HostTest::TearDown();
    machine_.reset();
  }
  // A host with "edt" (the given attributes) and a focusable "btn"; the edit has the focus.
  SRichEdit* ShowEdit(const std::string& attrs) {
    host_ = std::make_unique<SHostWnd>();
    Show(*host_, "<edit name='edt' pos='10,10' size='300,30' " + attrs +
                     "/><button name='btn' pos='10,100' size='80,30' text='ok'/>");
    auto* edit = sobj_cast<SRichEdit>(host_->FindChildByName(L"edt"));
    EXPECT_TRUE(drv::Click(L"edt"));
    drv::PumpUntilIdle();
    return edit;
  }
  static std::pair<long, long> Sel(SRichEdit* e) {
    CHARRANGE range{-7, -7};
    e->SSendMessage(EM_EXGETSEL, 0, reinterpret_cast<LPARAM>(&range));
    return {range.cpMin, range.cpMax};
  }
  static void Keys(std::initializer_list<std::pair<UINT, UINT>> keys) {
    for (auto [vk, mods] : keys) drv::Key(vk, mods);
    drv::PumpUntilIdle();
  }
  // A point on the edit's text row, `x` pixels into its client rectangle.
  POINT At(int x) {
    RECT rc = host_->FindChildByName(L"edt")->GetWindowRect();
    POINT pt{rc.left + x, (rc.top + rc.bottom) / 2};
    ClientToScreen(host_->m_hWnd, &pt);
    return pt;
  }
  static std::string Clipboard() { return qx::test::RunTool("qxdev", {"clipboard", "get"}).out; }
  std::unique_ptr<SHostWnd> host_;
  std::unique_ptr<qx::test::TempMachine> machine_;
};

constexpr UINT kCtrl = HOTKEYF_CONTROL, kShift = HOTKEYF_SHIFT;

TEST_F(EditTest, KeysEditTheTextAtTheCaret) {
  struct Case {
    const char* what;
    const char* attrs;
    std::function<void()> input;
    std::wstring text;
    std::pair<long, long> sel;
  } cases[] = {
      {"typing goes in at the caret",
       "",
       [] {
         drv::Type(L"abc"), Keys({{VK_LEFT, 0}}), drv::Type(L"X");
       },
       L"abXc",
       {3, 3}},
      {"Shift+arrows select, typing replaces the selection",
       "",
       [] {
         drv::Type(L"abc"), Keys({{VK_LEFT, kShift}, {VK_LEFT, kShift}}), drv::Type(L"Z");
       },
       L"aZ",
       {2, 2}},
      {"an arrow without Shift ends a selection at its side",
       "",
       [] {
         drv::Type(L"abcd"), Keys({{VK_LEFT, kShift}, {VK_LEFT, kShift}, {VK_RIGHT, 0}});
       },
       L"abcd",
       {4, 4}},
      {"Delete and Backspace take one character",
       "",
       [] {
         drv::Type(L"abcd"), Keys({{VK_HOME, 0}, {VK_DELETE, 0}, {VK_END, 0}, {VK_BACK, 0}});
       },
       L"bc",
       {2, 2}},
      {"Backspace at the start and Delete at the end change nothing",
       "",
       [] {
         drv::Type(L"ab"), Keys({{VK_DELETE, 0}, {VK_HOME, 0}, {VK_BACK, 0}});
       },
       L"ab",
       {0, 0}},
      {"Ctrl+A selects all",
       "",
       [] {
         drv::Type(L"abc"), Keys({{'A', kCtrl}});
       },
       L"abc",
       {0, 3}},
      {"Ctrl+X cuts and Ctrl+V pastes at the caret",
       "",
       [] {
         drv::Type(L"abc"), Keys({{VK_HOME, 0}, {VK_RIGHT, kShift}, {'X', kCtrl}, {VK_END, 0}, {'V', kCtrl}});
       },
       L"bca",
       {3, 3}},
      {"Enter breaks a line of a multi-line edit only",
       "multiLines='1'",
       [] {
         drv::Type(L"ab"), Keys({{VK_RETURN, 0}}), drv::Type(L"c");
       },
       L"ab\nc",
       {4, 4}},
      {"Enter adds nothing to a one-line edit",
       "",
       [] {
         drv::Type(L"ab"), Keys({{VK_RETURN, 0}});
       },
       L"ab",
       {2, 2}},
      {"a read-only edit takes no text but selects",
       "readOnly='1' text='ro'",
       [] {
         drv::Type(L"x"), Keys({{VK_BACK, 0}, {'X', kCtrl}, {'V', kCtrl}, {'A', kCtrl}});
       },
       L"ro",
       {0, 2}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SRichEdit* edit = ShowEdit(c.attrs);
    ASSERT_NE(edit, nullptr);
    c.input();
    drv::PumpUntilIdle();
    EXPECT_EQ(edit->GetWindowText(TRUE), c.text);
    EXPECT_EQ(Sel(edit), c.sel);
  }
}

TEST_F(EditTest, EachChangeNotifiesOnceAndSelectionsDoNot) {
  SRichEdit* edit = ShowEdit("");
  int changes = 0;
  edit->subscribeEvent(EventRENotify::EventID, StdFunctionSlot([&](EventArgs* e) {
                         changes += static_cast<EventRENotify*>(e)->iNotify == EN_CHANGE;
                         return true;
                       }));
  drv::Type(L"ab");
  Keys({{'A', kCtrl}, {VK_LEFT, 0}});
  EXPECT_EQ(changes, 2);
  edit->SetWindowText(L"set");
  EXPECT_EQ(changes, 3);
  EXPECT_EQ(Sel(edit), (std::pair<long, long>{3, 3}));
}

TEST_F(EditTest, TheSelectionMessagesClampAndKeepTheCaretEnd) {
  SRichEdit* edit = ShowEdit("text='0123456789'");
  struct Case {
    const char* what;
    CHARRANGE set;
    LRESULT answer;
    std::pair<long, long> sel;
  } cases[] = {
      {"all", {0, -1}, 10, {0, 10}},
      {"a range", {2, 4}, 4, {2, 4}},
      {"past the end", {5, 100}, 10, {5, 10}},
      {"backwards", {6, 3}, 6, {3, 6}},
      {"cpMin -1 removes it, the caret stays", {-1, 0}, 3, {3, 3}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CHARRANGE range = c.set;
    EXPECT_EQ(edit->SSendMessage(EM_EXSETSEL, 0, reinterpret_cast<LPARAM>(&range)), c.answer);
    EXPECT_EQ(Sel(edit), c.sel);
  }
  // The caret end of a backwards selection is its start: Shift+Right shrinks it.
  CHARRANGE back{6, 3};
  edit->SSendMessage(EM_EXSETSEL, 0, reinterpret_cast<LPARAM>(&back));
  Keys({{VK_RIGHT, kShift}});
  EXPECT_EQ(Sel(edit), (std::pair<long, long>{4, 6}));
}

TEST_F(EditTest, TheMouseSelectsByDragShiftClickAndDoubleClick) {
  SRichEdit* edit = ShowEdit("text='hello world'");
  qx::soui::MoveTo(At(1));
  qx::soui::Press();
  qx::soui::MoveTo(At(290));
  qx::soui::Release();
  drv::PumpUntilIdle();
  EXPECT_EQ(Sel(edit), (std::pair<long, long>{0, 11})) << "a drag";

  // Presses far apart: two at one point would make a double click.
  qx::soui::Click(At(290));
  drv::PumpUntilIdle();
  EXPECT_EQ(Sel(edit), (std::pair<long, long>{11, 11}));
  qx::soui::KeyDown(VK_SHIFT);
  qx::soui::Click(At(1));
  qx::soui::KeyUp(VK_SHIFT);
  drv::PumpUntilIdle();
  EXPECT_EQ(Sel(edit), (std::pair<long, long>{0, 11})) << "Shift and a click";

  host_->FindChildByName(L"btn")->SetFocus();
  drv::PumpUntilIdle();
  qx::soui::DoubleClick(At(290));
  drv::PumpUntilIdle();
  EXPECT_EQ(Sel(edit), (std::pair<long, long>{6, 11})) << "a double click: the word";
  EXPECT_EQ(edit->GetSelText(), L"world");
}

TEST_F(EditTest, CopyAndPasteReachAnotherProcess) {
  SRichEdit* edit = ShowEdit("text='青岫 PE'");
  Keys({{'A', kCtrl}, {'C', kCtrl}});
  EXPECT_EQ(Clipboard(), "青岫 PE\n");

  auto set = qx::test::RunTool("qxdev", {"clipboard", "set", "粘贴\r\nsecond line"});
  ASSERT_EQ(set.exitCode, 0) << set.err;
  Keys({{VK_END, 0}, {'V', kCtrl}});
  EXPECT_EQ(edit->GetWindowText(TRUE), L"青岫 PE粘贴") << "a one-line edit keeps the first line";

  SRichEdit* multi = ShowEdit("multiLines='1'");
  Keys({{'V', kCtrl}});
  EXPECT_EQ(multi->GetWindowText(TRUE), L"粘贴\nsecond line");
}

std::vector<qx::machine::Json> ImmCalls(const char* call) {
  std::vector<qx::machine::Json> out;
  for (auto& line : hostfs::JsonLines("out/imm.jsonl"))
    if (line["call"] == call) out.push_back(line);
  return out;
}

TEST_F(EditTest, ACompositionShowsOutsideTheTextAndItsResultGoesInOnce) {
  SRichEdit* edit = ShowEdit("");
  drv::Type(L"ab");
  drv::PumpUntilIdle();
  int changes = 0;
  edit->subscribeEvent(EventRENotify::EventID, StdFunctionSlot([&](EventArgs*) {
                         ++changes;
                         return true;
                       }));
  drv::Compose(L"zhong", L"");
  EXPECT_EQ(edit->GetWindowText(TRUE), L"ab");
  EXPECT_EQ(edit->GetCompositionText(), L"zhong");
  EXPECT_EQ(changes, 0);

  drv::Compose(L"zhongwen", L"中文");
  EXPECT_EQ(edit->GetWindowText(TRUE), L"ab中文") << "once: DefWindowProcW made no characters of it";
  EXPECT_EQ(edit->GetCompositionText(), L"");
  EXPECT_EQ(changes, 1);

  drv::Type(L"好");  // without a key: an input method's character
  drv::PumpUntilIdle();
  EXPECT_EQ(edit->GetWindowText(TRUE), L"ab中文好");
}

TEST_F(EditTest, LosingTheFocusCancelsTheComposition) {
  SRichEdit* edit = ShowEdit("text='ab'");
  drv::Compose(L"ni", L"");
  ASSERT_EQ(edit->GetCompositionText(), L"ni");
  ASSERT_TRUE(drv::Click(L"btn"));
  drv::PumpUntilIdle();
  EXPECT_EQ(edit->GetCompositionText(), L"");
  EXPECT_EQ(edit->GetWindowText(TRUE), L"ab");
  auto cancels = ImmCalls("ImmNotifyIME");
  ASSERT_EQ(cancels.size(), 1u);
  EXPECT_EQ(cancels[0]["index"], CPS_CANCEL);
  EXPECT_EQ(cancels[0]["hwnd"], reinterpret_cast<uintptr_t>(host_->m_hWnd));
}

TEST_F(EditTest, TheCompositionWindowFollowsTheCaret) {
  ShowEdit("");
  auto placed = ImmCalls("ImmSetCompositionWindow");
  ASSERT_FALSE(placed.empty()) << "placed when the edit takes the focus";
  const int x0 = placed.back()["pos"][0];
  EXPECT_EQ(placed.back()["style"], CFS_POINT);
  drv::Type(L"Ann");
  drv::Compose(L"zhong", L"");
  placed = ImmCalls("ImmSetCompositionWindow");
  const int x1 = placed.back()["pos"][0];
  // Measured apart, with the edit's font.
  CAutoRefPtr<IRenderTarget> rt;
  app_->GetRenderFactory()->CreateRenderTarget(&rt, 0, 0);
  rt->SelectObject(host_->FindChildByName(L"edt")->GetStyle().GetTextFont(100));
  SIZE ann{};
  rt->MeasureText(L"Ann", 3, &ann);
  EXPECT_EQ(x1 - x0, ann.cx);
  EXPECT_EQ(placed.back()["hwnd"], reinterpret_cast<uintptr_t>(host_->m_hWnd));
}

// Pixels of the edit's back buffer: how many have the colour, and the longest row run of it.
struct ColourInk {
  int count = 0, longestRun = 0;
};
ColourInk InkOf(SHostWnd& host, const RECT& rc, uint32_t colour) {
  ColourInk ink;
  for (int y = rc.top; y < rc.bottom; ++y)
    for (int x = rc.left, run = 0; x < rc.right; ++x) {
      run = drv::Pixel(host.m_hWnd, x, y) == colour ? run + 1 : 0;
      ink.count += run > 0;
      ink.longestRun = std::max(ink.longestRun, run);
    }
  return ink;
}

TEST_F(EditTest, TheSelectionAndAnUnderlinedReadingArePainted) {
  SRichEdit* edit = ShowEdit("text='WWWW' font='size:20' colorBkgnd='#FFFFFF'");
  const RECT rc = edit->GetWindowRect();
  constexpr uint32_t kSelection = 0xFF3399FFu, kBlack = 0xFF000000u;
  Keys({{'A', kCtrl}});
  EXPECT_GT(InkOf(*host_, rc, kSelection).count, 0) << "selected";
  Keys({{VK_END, 0}});
  EXPECT_EQ(InkOf(*host_, rc, kSelection).count, 0) << "no longer";
  EXPECT_LT(InkOf(*host_, rc, kBlack).longestRun, 30) << "no line under the text";
  drv::Compose(L"zhongwen", L"");
  EXPECT_GE(InkOf(*host_, rc, kBlack).longestRun, 30) << "the reading is underlined";
  drv::Compose(L"zhongwen", L"中文");
  EXPECT_LT(InkOf(*host_, rc, kBlack).longestRun, 30) << "the result is plain text";
}

TEST_F(EditTest, AutoSizeFollowsTheTextUpToMaxWidth) {
  host_ = std::make_unique<SHostWnd>();
  Show(*host_, "<edit name='edt' pos='10,10' maxWidth='120'/>");
  auto* edit = sobj_cast<SRichEdit>(host_->FindChildByName(L"edt"));
  const int empty = edit->GetWindowRect().right - edit->GetWindowRect().left;
  edit->SetWindowText(L"abc");
  drv::PumpUntilIdle();
  const int some = edit->GetWindowRect().right - edit->GetWindowRect().left;
  EXPECT_GT(some, empty);
  edit->SetWindowText(std::wstring(200, L'w'));
  drv::PumpUntilIdle();
  EXPECT_EQ(edit->GetWindowRect().right - edit->GetWindowRect().left, 120);
}

}  // namespace
}  // namespace toolkittest
