// Part controls: content from "src", messages to the handler by its handled state, and the
// caption's move modes.
#include <gtest/gtest.h>

#include "debug_lines.h"
#include "dlgbase_support.h"
#include "uikit/SCtrlPart.h"

namespace uikittest {
namespace {

// Takes the messages the test says it takes, and counts each kind.
class Handler : public ISCtrlPartHandler {
 public:
  Handler(SHostWnd* host, SCtrlPart* part, bool takes) : ISCtrlPartHandler(host, part), takes_(takes) {}
  void OnInitPart() override { ++inits; }
  void OnPartCommand(UINT code, int id, LPARAM) override { commands.push_back({code, id}), Take(); }
  LRESULT OnPartMessage(UINT, WPARAM, LPARAM) override { return ++messages, Take(), 42; }
  void OnPartCopyData(WPARAM, LPARAM) override { ++copies, Take(); }
  void OnPartTimer(UINT_PTR) override { ++timers, Take(); }
  int inits = 0, messages = 0, copies = 0, timers = 0;
  std::vector<std::pair<UINT, int>> commands;

 private:
  void Take() {
    if (takes_) GetPart()->SetMsgHandled(TRUE);
  }
  bool takes_;
};

class PartTest : public DlgBaseTest {
 protected:
  // A host holding one part "p" of the given attributes.
  SCtrlPart* ShowPart(SDlgBaseWnd& host, const std::string& attrs = "") {
    Show(host, "<part name='p' pos='10,10' size='200,40'" + attrs + "/>");
    return Child<SCtrlPart>(host, L"p");
  }
};

TEST_F(PartTest, SourcesLoadByTypeAndNameAndReplaceTheContent) {
  struct Case {
    const char* what;
    const wchar_t* src;
    bool content;  // a fresh "part_content" afterwards
    const wchar_t* kept;
  } cases[] = {
      {"global layout", L"LAYOUTGLOBAL:part_a", true, L"LAYOUTGLOBAL:part_a"},
      {"bare name is a LAYOUT", L"part_b", true, L"part_b"},
      {"split at the first colon", L"a:b:c", true, L"a:b:c"},
      {"empty keeps the content", L"", true, L"LAYOUTGLOBAL:part_a"},
      {"failed load leaves none", L"LAYOUT:nosuch", false, L"LAYOUT:nosuch"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SDlgBaseWnd host;
    SCtrlPart* part = ShowPart(host, " src='LAYOUTGLOBAL:part_a'");
    ASSERT_NE(part, nullptr);
    SWindow* before = part->FindChildByName(L"part_content");
    ASSERT_NE(before, nullptr);
    before->SetUserData(7);  // a fresh content does not carry it
    qx::test::DebugLines lines;
    EXPECT_EQ(part->SetAttribute(L"src", c.src, FALSE), S_FALSE) << "the part's own, without a repaint";
    EXPECT_FALSE(lines.Has("unknown attribute"));
    EXPECT_EQ(part->GetSrc(), c.kept);
    EXPECT_EQ(part->GetChildrenCount(), c.content ? 1u : 0u);
    if (c.content) {
      SWindow* now = part->FindChildByName(L"part_content");
      ASSERT_NE(now, nullptr);
      EXPECT_EQ(now->GetUserData(), c.src == std::wstring(L"") ? 7u : 0u);
    }
    EXPECT_TRUE(part->IsClass(L"part") && part->IsClass(L"captionex") && part->IsClass(L"caption"));
  }
}

TEST_F(PartTest, MessagesEndAtThePartOnlyWhenItsHandlerTakesThem) {
  for (bool takes : {true, false}) {
    SCOPED_TRACE(takes ? "taken" : "left");
    SDlgBaseWnd host;
    SCtrlPart* part = ShowPart(host);
    BOOL handled = TRUE;
    part->SSendMessage(WM_USER + 5, 0, 0, &handled);
    EXPECT_FALSE(handled);  // no handler yet
    Handler h(&host, part, takes);
    part->SetPartHandler(&h);
    EXPECT_EQ(h.inits, 1);
    EXPECT_EQ(part->GetPartHandler(), &h);
    EXPECT_EQ(h.GetHost(), &host);
    EXPECT_EQ(part->SSendMessage(WM_USER + 5, 0, 0, &handled), 42);  // the handler's result either way
    EXPECT_EQ(handled, takes);
    host.AddPartWindow(part);
    SendMessageW(host.m_hWnd, WM_COMMAND, MAKEWPARAM(7, 3), 0);
    SendMessageW(host.m_hWnd, WM_COPYDATA, 0, 0);
    SendMessageW(host.m_hWnd, WM_USER + 6, 0, 0);
    EXPECT_EQ(h.commands, (std::vector<std::pair<UINT, int>>{{3, 7}}));
    EXPECT_EQ(h.copies, 1);
    EXPECT_EQ(h.messages, 2);
    EXPECT_EQ(h.inits, 1);
  }
}

// The caption's own handling, seen from a derived control.
class Probe : public SCaptionEx {
 public:
  using SCaptionEx::OnCaptionMouse;
};

TEST_F(PartTest, MoveModesKeepTheCaptionDragTheControlOrIgnoreTheMouse) {
  SDlgBaseWnd host;
  Show(host, "<captionex name='c' pos='10,10' size='100,30'/>");
  auto* caption = Child<SCaptionEx>(host, L"c");
  ASSERT_NE(caption, nullptr);
  auto mouse = &Probe::OnCaptionMouse;  // names the caption's own member: no cast of the object
  EXPECT_FALSE((caption->*mouse)(WM_LBUTTONDOWN, MAKELPARAM(20, 20)));  // mode 1: the caption's
  struct Case {
    const char* what;
    int mode;
    RECT expected;
  } cases[] = {{"mode 0 drags it", 0, {15, 17, 115, 47}}, {"mode 2 ignores it", 2, {10, 10, 110, 40}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    caption->Move(10, 10, 100, 30);
    caption->SetMoveMode(c.mode);
    BOOL handled = FALSE;
    caption->SSendMessage(WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(20, 20), &handled);
    EXPECT_TRUE(handled);
    caption->SSendMessage(WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(25, 27));
    caption->SSendMessage(WM_LBUTTONDBLCLK, MK_LBUTTON, MAKELPARAM(25, 27));
    caption->SSendMessage(WM_LBUTTONUP, 0, MAKELPARAM(25, 27));
    caption->SSendMessage(WM_MOUSEMOVE, 0, MAKELPARAM(90, 90));  // released: no more dragging
    EXPECT_EQ(R(caption->GetWindowRect()), R(c.expected));
  }
}

}  // namespace
}  // namespace uikittest
