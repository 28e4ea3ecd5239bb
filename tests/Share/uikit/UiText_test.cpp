// Text fitting measured against the window's own font, and the window helpers.
#include "uikit/UiText.h"

#include <gtest/gtest.h>

#include "uikit/SComboBoxEx.h"
#include "uikit/UiKit.h"
#include "uikit/UiWnd.h"
#include "host_support.h"
#include "untouched.h"

namespace toolkittest {
namespace {

// A pinned font: the widths the tests expect are measured in it, independently of the kit.
constexpr wchar_t kText[] = L"<text name='t' pos='0,0' size='300,30' font='face:DejaVu Sans,size:14'/>";

class UiTextTest : public ToolkitTest {
 protected:
  void SetUp() override {
    ToolkitTest::SetUp();
    root_ = Tree(kText);
    wnd_ = root_->FindChildByName(L"t");
    ASSERT_TRUE(factory_.render->CreateRenderTarget(&rt_, 0, 0));
    wnd_->BeforePaintEx(rt_);
  }
  int W(const std::wstring& s) {
    SIZE sz{};
    rt_->MeasureText(s.c_str(), static_cast<int>(s.size()), &sz);
    return sz.cx;
  }
  static RECT Width(int w) { return RECT{0, 0, w, 10}; }
  std::unique_ptr<SRootWindow> root_;
  SWindow* wnd_ = nullptr;
  CAutoRefPtr<IRenderTarget> rt_;
};

TEST_F(UiTextTest, ElideMiddleKeepsEqualHeadAndTail) {
  const std::wstring same(40, L'x');
  struct Case {
    const char* what;
    std::wstring text;
    int width;
    std::wstring want;  // "*" for a shortened text
  } cases[] = {
      {"fits", L"short", W(L"short") + 1, L"short"},
      {"narrower than the dots", L"anything at all", W(L"...") - 1, L""},
      {"exactly as wide is shortened", same, W(same), L"*"},
      {"long", same, 100, L"*"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::wstring got = UiText::ElideMiddle(c.text, wnd_, Width(c.width));
    if (c.want != L"*") {
      EXPECT_EQ(got, c.want);
      continue;
    }
    size_t dots = got.find(L"...");
    ASSERT_NE(dots, std::wstring::npos) << "got " << got.size();
    size_t head = dots, tail = got.size() - dots - 3;
    EXPECT_EQ(head, tail);
    EXPECT_GT(head, 0u);
    int half = (c.width - W(L"...")) / 2;
    EXPECT_LE(W(std::wstring(head, L'x')), half);
    EXPECT_GT(W(std::wstring(head + 1, L'x')), half) << "as long as fits";
  }
}

TEST_F(UiTextTest, ElideEndShortensAtTheBoundaries) {
  const std::wstring text = L"abcdefghijkl";
  struct Case {
    const char* what;
    int width;
    std::wstring want;
  } cases[] = {
      {"narrower than the whole", W(text) + 1, text},
      {"exactly as wide is shortened", W(text), L"?"},
      {"a candidate exactly as wide is kept", W(L"abc..."), L"abc..."},
      {"not even the dots", W(L"...") - 1, L""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::wstring got = UiText::ElideEnd(wnd_, text, Width(c.width));
    if (c.want == L"?") {
      ASSERT_GE(got.size(), 3u);
      EXPECT_EQ(got.substr(got.size() - 3), L"...");
      EXPECT_LE(W(got), c.width);
    } else {
      EXPECT_EQ(got, c.want);
    }
  }
  EXPECT_EQ(UiText::ElideEnd(wnd_, L"", Width(1)), L"");
}

TEST_F(UiTextTest, ElideKeepExtensionShortensOnlyTheNameBeforeTheLastDot) {
  const std::wstring name = L"holiday.photos.from.the.coast.2024.tar";
  std::wstring got = UiText::ElideKeepExtension(wnd_, name, Width(W(L"holiday.ph... .tar")));
  EXPECT_EQ(got, L"holiday.ph... .tar");
  EXPECT_EQ(UiText::ElideKeepExtension(wnd_, L"a.b.txt", Width(W(L"a.b.txt"))), L"a.b.txt") << "fits";
  std::wstring narrow = UiText::ElideKeepExtension(wnd_, L"archive.backup.txt", Width(W(L"ar... .txt")));
  EXPECT_EQ(narrow, L"ar... .txt");
  EXPECT_EQ(UiText::ElideKeepExtension(wnd_, L"archive.backup.txt", Width(W(L"a... .txt") - 1)), L"");
}

TEST_F(UiTextTest, MeasuringBoundedWrapsTaller) {
  root_ = Tree(L"<text name='m' pos='0,0' size='60,30' multiLines='1' font='face:DejaVu Sans,size:14'/>");
  SWindow* m = root_->FindChildByName(L"m");
  const std::wstring text = L"a line long enough to wrap several times";
  SIZE free = UiText::MeasureTextSizeAtWidth(m, text, true);
  SIZE bounded = UiText::MeasureTextSizeAtWidth(m, text, false);
  EXPECT_GT(bounded.cy, free.cy);
  EXPECT_LE(bounded.cx, 60);
  EXPECT_EQ(UiText::MeasureTextSize(m, text).cx, free.cx);
  SIZE none = UiText::MeasureTextSize(nullptr, text), empty = UiText::MeasureTextSize(m, L"");
  EXPECT_EQ(none.cx + none.cy + empty.cx + empty.cy, 0);
}

TEST_F(UiTextTest, MeasuringUsesTheWindowsFont) {
  EXPECT_EQ(UiText::MeasureTextSize(wnd_, L"abc").cx, W(L"abc"));
  root_ = Tree(L"<text name='big' pos='0,0' size='300,30' font='face:DejaVu Sans,size:28'/>");
  EXPECT_GT(UiText::MeasureTextSize(root_->FindChildByName(L"big"), L"abc").cx, W(L"abc") * 3 / 2);
}

TEST_F(UiTextTest, ElidePathFitsTheWindowsWidth) {
  const std::wstring path = L"C:\\Program Files\\A Rather Long Folder Name\\Another One\\setup-image.wim";
  ASSERT_GT(W(path), 300);
  std::wstring got = UiText::ElidePath(wnd_, path);
  EXPECT_NE(got.find(L"..."), std::wstring::npos) << "shortened";
  EXPECT_LE(W(got), 300);
  EXPECT_EQ(UiText::ElidePath(wnd_, L"C:\\a.txt"), L"C:\\a.txt");
}

TEST(UiWndTest, ClampRectIntoMovesInsideOrRefuses) {
  const RECT bounds{0, 0, 100, 80};
  struct Case {
    const char* what;
    RECT in;
    bool ok;
    RECT want;
  } cases[] = {
      {"inside", {10, 10, 20, 20}, true, {10, 10, 20, 20}},
      {"left and above", {-5, -7, 15, 3}, true, {0, 0, 20, 10}},
      {"right and below", {90, 75, 110, 95}, true, {80, 60, 100, 80}},
      {"wider", {0, 0, 101, 10}, false, {0, 0, 101, 10}},
      {"taller", {5, 5, 10, 90}, false, {5, 5, 10, 90}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    RECT r = c.in;
    EXPECT_EQ(UiWnd::ClampRectInto(&r, &bounds), c.ok);
    EXPECT_EQ(r.left, c.want.left);
    EXPECT_EQ(r.top, c.want.top);
    EXPECT_EQ(r.right, c.want.right);
    EXPECT_EQ(r.bottom, c.want.bottom);
  }
  RECT r{};
  EXPECT_FALSE(UiWnd::ClampRectInto(&r, nullptr));
  EXPECT_FALSE(UiWnd::ClampRectInto(nullptr, &bounds));
}

// Answers the selection messages with a range it keeps.
class RangeEdit : public SWindow {
 public:
  SOUI_CLASS_NAME(RangeEdit, SWindow, L"rangeedit")
 public:
  RangeEdit() { m_bFocusable = TRUE; }
  LONG cpMin = 0, cpMax = 0;
  int sets = 0;

 protected:
  BOOL ProcessSwndMessage(UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lResult) override {
    auto* range = reinterpret_cast<LONG*>(lParam);
    if (uMsg == 0x434) {
      range[0] = cpMin, range[1] = cpMax;
      return TRUE;
    }
    if (uMsg == 0x437) {
      cpMin = range[0], cpMax = range[1], ++sets;
      return TRUE;
    }
    return SWindow::ProcessSwndMessage(uMsg, wParam, lParam, lResult);
  }
};

class KeepSelectionTest : public HostTest {};

TEST_F(KeepSelectionTest, SetTextKeepSelectionSelectsToTheEndOnlyFromAnEmptyStart) {
  app_->RegisterWindowClass<RangeEdit>();
  SHostWnd host;
  Show(host, "<rangeedit name='e' pos='0,0' size='100,20'/>");
  auto* e = static_cast<RangeEdit*>(host.FindChildByName(L"e"));
  UiWnd::SetTextKeepSelection(e, L"unfocused");
  EXPECT_EQ(e->GetWindowText(), L"unfocused");
  EXPECT_EQ(e->GetToolTipText(), L"unfocused");
  EXPECT_EQ(e->sets, 0) << "an edit without the focus keeps what it has";
  e->SetFocus();
  ASSERT_TRUE(e->IsFocused());
  UiWnd::SetTextKeepSelection(e, L"hello");
  EXPECT_EQ(e->cpMin, 0);
  EXPECT_EQ(e->cpMax, 5);
  e->cpMin = 1, e->cpMax = 2;
  UiWnd::SetTextKeepSelection(e, L"world");
  EXPECT_EQ(e->cpMin, 1);
  EXPECT_EQ(e->cpMax, 2);
  EXPECT_FALSE(e->GetEventSet()->isMuted());
}

TEST_F(UiTextTest, SelectComboItemByTextComparesExactly) {
  RegisterUiKit(app_.get());
  root_ = Tree(
      L"<comboboxEx name='c' pos='0,0' size='200,30'><items><item text='Alpha'/><item text='Beta'/>"
      L"</items></comboboxEx>");
  auto* combo = sobj_cast<SComboBoxEx>(root_->FindChildByName(L"c"));
  ASSERT_NE(combo, nullptr);
  EXPECT_FALSE(UiWnd::SelectComboItemByText(combo, L"beta"));
  EXPECT_EQ(combo->GetCurSel(), -1);
  EXPECT_TRUE(UiWnd::SelectComboItemByText(combo, L"Beta"));
  EXPECT_EQ(combo->GetCurSel(), 1);
  EXPECT_FALSE(UiWnd::SelectComboItemByText(nullptr, L"Beta"));
}

// Notes each window registered with it, by name, and the target it was given.
class RecordingRoot : public SRootWindow {
 public:
  std::wstring names;
  std::vector<IDropTarget*> targets;
  BOOL RegisterDragDrop(SWND swnd, IDropTarget* pDropTarget) override {
    names += names.empty() ? L"" : L" ";
    names += SWindowMgr::GetWindow(swnd)->GetName();
    targets.push_back(pDropTarget);
    return TRUE;
  }
};

TEST_F(UiTextTest, RegisterDropTargetRecursiveRegistersChildrenBeforeTheirParent) {
  pugi::xml_document doc;
  ASSERT_TRUE(doc.load_string(
      "<SOUI width='400' height='300'><root name='top'><window name='a'><window name='a1'/><window name='a2'>"
      "<window name='a2x'/></window></window><window name='b'/><window name='c'><window name='c1'/></window>"
      "</root></SOUI>"));
  LoggedDropTarget target;
  struct Case {
    const char* what;
    const wchar_t* from;
    std::wstring want;
  } cases[] = {
      {"the whole tree", nullptr, L"a1 a2x a2 a b c1 c top"},
      {"a subtree", L"a", L"a1 a2x a2 a"},
      {"a window without children", L"b", L"b"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    RecordingRoot root;
    ASSERT_TRUE(root.InitFromXml(doc.child("SOUI")));
    SWindow* from = c.from ? root.FindChildByName(c.from) : &root;
    UiWnd::RegisterDropTargetRecursive(from, &target);
    EXPECT_EQ(root.names, c.want);
    EXPECT_EQ(root.targets, std::vector<IDropTarget*>(root.targets.size(), &target));
  }
  UiWnd::RegisterDropTargetRecursive(nullptr, &target);
  UiWnd::RegisterDropTargetRecursive(root_.get(), &target);  // a tree without a host takes no drags
  EXPECT_EQ(target.refs, 1u);
}

class DropTargetTest : public HostTest {
 protected:
  // Who answers a drag entering the window at its bottom right corner, left clear of its children.
  static DWORD EffectAt(SHostWnd& host, const wchar_t* name) {
    RECT rc = host.FindChildByName(name)->GetWindowRect();
    POINT pt{rc.right - 1, rc.bottom - 1};
    ClientToScreen(host.m_hWnd, &pt);
    DWORD effect = qx::test::kUntouched;
    host.GetDropTarget()->DragEnter(nullptr, 0, POINTL{pt.x, pt.y}, &effect);
    host.GetDropTarget()->DragLeave();
    return effect;
  }
};

TEST_F(DropTargetTest, RegisterDropTargetRecursiveReachesEveryWindowOfTheSubtreeInItsHost) {
  LoggedDropTarget target(DROPEFFECT_COPY), first(DROPEFFECT_MOVE);
  SHostWnd host;
  Show(host,
       "<window name='panel' pos='0,0' size='200,200'><window name='leaf' pos='0,0' size='50,50'/>"
       "<window name='group' pos='100,0' size='100,100'><window name='inner' pos='0,0' size='50,50'/></window>"
       "<window name='kept' pos='0,100' size='50,50'/></window><window name='outside' pos='250,0' size='100,100'/>");
  ASSERT_TRUE(host.RegisterDragDrop(host.FindChildByName(L"kept")->GetSwnd(), &first));
  UiWnd::RegisterDropTargetRecursive(host.FindChildByName(L"panel"), &target);
  UiWnd::RegisterDropTargetRecursive(host.FindChildByName(L"outside"), nullptr);
  // "kept" was registered before and keeps its first target.
  struct Case {
    const wchar_t* name;
    DWORD effect;
  } cases[] = {
      {L"panel", DROPEFFECT_COPY}, {L"leaf", DROPEFFECT_COPY}, {L"group", DROPEFFECT_COPY},
      {L"inner", DROPEFFECT_COPY}, {L"kept", DROPEFFECT_MOVE}, {L"outside", DROPEFFECT_NONE},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.name);
    EXPECT_EQ(EffectAt(host, c.name), c.effect);
  }
  EXPECT_EQ(target.refs, 5u) << "four windows hold it";
}

}  // namespace
}  // namespace toolkittest
