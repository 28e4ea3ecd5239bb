// Keyboard input of hosts: focus, Tab, accelerators, the keys' routing, system keys and the caret.
#include <gtest/gtest.h>

#include <tuple>

#include "host_support.h"
#include "qx/testing.h"

namespace toolkittest {
namespace {

struct Seen {
  std::wstring name;
  UINT msg;
  WPARAM wp;
  bool shift = false;  // GetKeyState(VK_SHIFT) while it ran
  bool operator==(const Seen& o) const { return std::tie(name, msg, wp) == std::tie(o.name, o.msg, o.wp); }
};
std::vector<Seen>& Log() {
  static std::vector<Seen> log;
  return log;
}
std::vector<Seen> Taken(std::initializer_list<UINT> msgs) {
  std::vector<Seen> out;
  for (const Seen& s : Log())
    for (UINT m : msgs)
      if (s.msg == m) out.push_back(s);
  Log().clear();
  return out;
}

// A focusable window that logs its keys and focus and answers its "dlgCode".
class KeyProbe : public SWindow {
 public:
  SOUI_CLASS_NAME(KeyProbe, SWindow, L"keyprobe")
 public:
  KeyProbe() { m_bFocusable = TRUE; }
  UINT OnGetDlgCode() override { return m_code; }
  HRESULT SetAttribute(const SStringW& name, const SStringW& value, BOOL bLoading) override {
    if (SAttr::NameIs(name, L"dlgCode")) {
      m_code = static_cast<UINT>(SAttr::Int(value));
      return S_FALSE;
    }
    return SWindow::SetAttribute(name, value, bLoading);
  }

 protected:
  BOOL ProcessSwndMessage(UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lResult) override {
    switch (uMsg) {
      case WM_KEYDOWN:
      case WM_KEYUP:
      case WM_CHAR:
      case WM_SYSKEYDOWN:
      case WM_SETFOCUS:
      case WM_KILLFOCUS:
      case WM_IME_STARTCOMPOSITION:
        Log().push_back(
            {GetName(), uMsg, uMsg == WM_SETFOCUS || uMsg == WM_KILLFOCUS ? 0 : wParam, GetKeyState(VK_SHIFT) < 0});
        return TRUE;
    }
    return SWindow::ProcessSwndMessage(uMsg, wParam, lParam, lResult);
  }
  UINT m_code = 0;
};

class KeysTest : public HostTest {
 protected:
  void SetUp() override {
    HostTest::SetUp();
    app_->RegisterWindowClass<KeyProbe>();
    qx::soui::ResetKeyboard();
    Log().clear();
  }
  void TearDown() override {
    qx::soui::ResetKeyboard();
    HostTest::TearDown();
  }
  static void Press(UINT vk, UINT mods = 0) {
    drv::Key(vk, mods);
    drv::PumpUntilIdle();
  }
  static std::wstring Focused(SHostWnd& host) {
    SWindow* w = SWindowMgr::GetWindow(host.GetFocus());
    return w ? w->GetName() : L"-";
  }
};

TEST_F(KeysTest, TabMovesFocusInLayoutOrderSkippingHiddenAndDisabled) {
  SHostWnd host;
  Show(host,
       "<keyprobe name='a' pos='10,10' size='50,20'/><button name='b' pos='70,10' size='50,20'/>"
       "<keyprobe name='hid' pos='10,40' size='50,20' visible='0'/>"
       "<button name='off' pos='70,40' size='50,20' enable='0'/><text name='t' pos='10,70' size='50,20'/>"
       "<window name='box' pos='10,100' size='200,50'><keyprobe name='c' pos='0,0' size='50,20'/></window>"
       "<window name='gone' pos='10,160' size='200,50' visible='0'><keyprobe name='d' pos='0,0' "
       "size='50,20'/></window>");
  EXPECT_EQ(GetFocus(), host.m_hWnd);
  EXPECT_EQ(Focused(host), L"-");
  struct Case {
    UINT mods;
    const wchar_t* want;
  } cases[] = {{0, L"a"}, {0, L"b"}, {0, L"c"}, {0, L"a"}, {HOTKEYF_SHIFT, L"c"}, {HOTKEYF_SHIFT, L"b"}};
  for (const Case& c : cases) {
    Press(VK_TAB, c.mods);
    EXPECT_EQ(Focused(host), c.want);
  }
  // The Tab's key-down reached nobody, nor did its character (its key-up goes to the new focus).
  for (const Seen& s : Log()) EXPECT_FALSE(s.msg != WM_KEYUP && s.wp == VK_TAB) << XmlU(s.name) << " " << s.msg;
  EXPECT_EQ(Taken({WM_SETFOCUS, WM_KILLFOCUS}), (std::vector<Seen>{{L"a", WM_SETFOCUS, 0},
                                                                   {L"a", WM_KILLFOCUS, 0},
                                                                   {L"c", WM_SETFOCUS, 0},
                                                                   {L"c", WM_KILLFOCUS, 0},
                                                                   {L"a", WM_SETFOCUS, 0},
                                                                   {L"a", WM_KILLFOCUS, 0},
                                                                   {L"c", WM_SETFOCUS, 0},
                                                                   {L"c", WM_KILLFOCUS, 0}}));
}

TEST_F(KeysTest, DialogCodeKeepsTabForTheWindow) {
  struct Case {
    const char* code;
    bool keeps;
  } cases[] = {{"0", false}, {"1", false}, {"2", true}, {"0xFFFF", true}};
  for (const Case& c : cases) {
    SHostWnd host;
    Show(host, std::string("<keyprobe name='p' pos='10,10' size='50,20' dlgCode='") + c.code +
                   "'/><button name='b' pos='70,10' size='50,20'/>");
    ASSERT_TRUE(drv::Click(L"p"));  // a click focuses a focusable window
    drv::PumpUntilIdle();
    EXPECT_EQ(Focused(host), L"p");
    Log().clear();
    Press(VK_TAB);
    EXPECT_EQ(Focused(host), c.keeps ? L"p" : L"b") << c.code;
    auto want = c.keeps ? std::vector<Seen>{{L"p", WM_KEYDOWN, VK_TAB}, {L"p", WM_CHAR, '\t'}} : std::vector<Seen>{};
    EXPECT_EQ(Taken({WM_KEYDOWN, WM_CHAR}), want) << c.code;
  }
}

TEST_F(KeysTest, KeysAndShiftedCharactersReachTheFocusedWindow) {
  SHostWnd host;
  Show(host, "<keyprobe name='p' pos='10,10' size='50,20'/><window name='plain' pos='70,10' size='50,20'/>");
  host.FindChildByName(L"p")->SetFocus();
  ASSERT_TRUE(drv::Click(L"plain"));  // not focusable: the focus stays
  drv::Type(L"aB1!\x4E2D");
  drv::PumpUntilIdle();
  EXPECT_EQ(Focused(host), L"p");
  auto chars = Taken({WM_CHAR, WM_KEYDOWN, WM_IME_STARTCOMPOSITION});
  std::vector<Seen> typed;
  for (const Seen& s : chars)
    if (s.msg != WM_KEYDOWN) typed.push_back(s);
  // What the layout lacks comes through an input method, whose start reaches the window too.
  EXPECT_EQ(typed, (std::vector<Seen>{{L"p", WM_CHAR, 'a'},
                                      {L"p", WM_CHAR, 'B'},
                                      {L"p", WM_CHAR, '1'},
                                      {L"p", WM_CHAR, '!'},
                                      {L"p", WM_IME_STARTCOMPOSITION, 0},
                                      {L"p", WM_CHAR, 0x4E2D}}));
  // GetKeyState follows the keys the window has been given: Shift for B and !.
  std::vector<std::pair<WPARAM, bool>> downs;
  for (const Seen& s : chars)
    if (s.msg == WM_KEYDOWN && s.wp != VK_SHIFT) downs.emplace_back(s.wp, s.shift);
  EXPECT_EQ(downs, (std::vector<std::pair<WPARAM, bool>>{{'A', false}, {'B', true}, {'1', false}, {'1', true}}));
  EXPECT_GE(GetKeyState(VK_SHIFT), 0);
}

TEST_F(KeysTest, NativeFocusStoresAndRestoresTheFocusedWindow) {
  SHostWnd host, other;
  Show(host, "<keyprobe name='p' pos='10,10' size='50,20'/>");
  Show(other, "<keyprobe name='q' pos='10,10' size='50,20'/>", 600, 100);
  SetActiveWindow(host.m_hWnd);
  host.FindChildByName(L"p")->SetFocus();
  EXPECT_EQ(Focused(host), L"p");
  // Focusing a window of the other host takes the native focus there.
  other.FindChildByName(L"q")->SetFocus();
  EXPECT_EQ(GetFocus(), other.m_hWnd);
  EXPECT_EQ(Focused(host), L"-");
  Press('X');
  SetFocus(host.m_hWnd);
  EXPECT_EQ(Focused(host), L"p");
  EXPECT_EQ(Focused(other), L"-");
  EXPECT_EQ(Taken({WM_SETFOCUS, WM_KILLFOCUS, WM_KEYDOWN}), (std::vector<Seen>{{L"p", WM_SETFOCUS, 0},
                                                                               {L"p", WM_KILLFOCUS, 0},
                                                                               {L"q", WM_SETFOCUS, 0},
                                                                               {L"q", WM_KEYDOWN, 'X'},
                                                                               {L"q", WM_KILLFOCUS, 0},
                                                                               {L"p", WM_SETFOCUS, 0}}));
  host.FindChildByName(L"p")->KillFocus();
  EXPECT_EQ(Focused(host), L"-");
  // A disabled host takes no keys.
  EnableWindow(host.m_hWnd, FALSE);
  Press('Y');
  EXPECT_TRUE(Taken({WM_KEYDOWN}).empty());
  EnableWindow(host.m_hWnd, TRUE);
}

TEST(Accelerator, TextsParse) {
  struct Case {
    const wchar_t* text;
    DWORD want;
  } cases[] = {
      {L"esc", VK_ESCAPE},
      {L"Enter", VK_RETURN},
      {L"n", 'N'},
      {L"9", '9'},
      {L"ctrl+alt+shift+a", MAKELONG('A', HOTKEYF_CONTROL | HOTKEYF_ALT | HOTKEYF_SHIFT)},
      {L"SHIFT + Tab", MAKELONG(VK_TAB, HOTKEYF_SHIFT)},
      {L"Ctrl+F12", MAKELONG(VK_F12, HOTKEYF_CONTROL)},
      {L"alt+f1", MAKELONG(VK_F1, HOTKEYF_ALT)},
      {L"space", VK_SPACE},
      {L"del", VK_DELETE},
      {L"ctrl+left", MAKELONG(VK_LEFT, HOTKEYF_CONTROL)},
      {L"up", VK_UP},
      {L"right", VK_RIGHT},
      {L"Down", VK_DOWN},
      {L"", 0},
      {L"ctrl+", 0},
      {L"ctrl+ctrl+a", 0},
      {L"f13", 0},
      {L"f0", 0},
      {L"f01", 0},
      {L"meta+a", 0},
      {L"ab", 0},
      {L"a+ctrl", 0},
      {L"ctrl", 0},
  };
  for (const Case& c : cases) EXPECT_EQ(SAccelerator::TranslateAccelKey(c.text), c.want) << XmlU(c.text);
  SAccelerator acc(static_cast<DWORD>(MAKELONG('S', HOTKEYF_CONTROL)));
  EXPECT_EQ(acc.GetKey(), 'S');
  EXPECT_EQ(acc.GetModifier(), HOTKEYF_CONTROL);
  EXPECT_TRUE(acc == SAccelerator('S', true));
}

struct Target : IAcceleratorTarget {
  const wchar_t* name;
  bool consume;
  std::vector<std::wstring>* calls;
  Target(const wchar_t* n, bool c, std::vector<std::wstring>* log) : name(n), consume(c), calls(log) {}
  bool OnAcceleratorPressed(const SAccelerator&) override {
    calls->push_back(name);
    return consume;
  }
};

TEST_F(KeysTest, AcceleratorsComeBeforeTheFocusedWindowNewestFirst) {
  SHostWnd host;
  Show(host,
       "<keyprobe name='p' pos='10,10' size='50,20'/><button name='btn_close' pos='70,10' size='50,20' accel='esc'/>"
       "<button name='btn_hidden' pos='70,40' size='50,20' accel='h' visible='0'/>"
       "<button name='btn_off' pos='70,70' size='50,20' accel='o' enable='0'/>"
       "<button name='btn_ok' pos='130,10' size='50,20' accel='ctrl+shift+f5'/>");
  host.FindChildByName(L"p")->SetFocus();
  Log().clear();
  std::vector<std::wstring> calls;
  Target first(L"first", true, &calls), second(L"second", false, &calls), alt(L"alt", true, &calls);
  host.RegisterAccelerator(SAccelerator('S', true), &first);
  host.RegisterAccelerator(SAccelerator('S', true), &second);
  host.RegisterAccelerator(SAccelerator(SAccelerator::TranslateAccelKey(L"alt+x")), &alt);
  struct Case {
    UINT vk, mods;
    std::vector<std::wstring> calls;
    Ev events;
    bool reachesFocus;
  } cases[] = {
      {VK_ESCAPE, 0, {}, {{L"btn_close", 10000}}, false},
      {'H', 0, {}, {}, true},
      {'O', 0, {}, {}, true},
      {VK_F1 + 4, HOTKEYF_CONTROL | HOTKEYF_SHIFT, {}, {{L"btn_ok", 10000}}, false},
      {VK_F1 + 4, HOTKEYF_CONTROL, {}, {}, true},
      {'S', HOTKEYF_CONTROL, {L"second", L"first"}, {}, false},
      {'S', 0, {}, {}, true},
      {'X', HOTKEYF_ALT, {L"alt"}, {}, false},
  };
  for (const Case& c : cases) {
    Press(c.vk, c.mods);
    EXPECT_EQ(calls, c.calls) << c.vk;
    calls.clear();
    EXPECT_EQ(Fired(), c.events) << c.vk;
    bool reached = false;
    for (const Seen& s : Taken({WM_KEYDOWN, WM_CHAR, WM_SYSKEYDOWN}))
      if (s.wp == c.vk || s.msg == WM_CHAR) reached = true;
    EXPECT_EQ(reached, c.reachesFocus) << c.vk;
  }
  host.UnregisterAccelerator(SAccelerator('S', true), &first);
  Press('S', HOTKEYF_CONTROL);
  EXPECT_EQ(calls, (std::vector<std::wstring>{L"second"}));
  EXPECT_EQ(Taken({WM_KEYDOWN}).size(), 2u);  // Ctrl and S: nobody consumed them
}

// Esc as the message the modal loop gets: the accelerator needs no keyboard behind it.
TEST_F(KeysTest, PostedEscapeClicksTheCloseButton) {
  SHostWnd host;
  Show(host, "<button name='btn_close' pos='70,10' size='50,20' accel='esc'/>");
  PostMessageW(host.m_hWnd, WM_KEYDOWN, VK_ESCAPE, 1);
  drv::PumpUntilIdle();
  EXPECT_EQ(Fired(), (Ev{{L"btn_close", 10000}}));
}

// Keys reach the modal dialog, not its disabled owner; Esc does not end it, its map ends it on
// the button that Enter clicks.
TEST_F(KeysTest, KeysDriveAModalDialog) {
  Owner owner;
  Show(owner, "<button name='btn_open' pos='10,10' size='80,30'/>");
  INT_PTR result = -1;
  owner.onOpen = [&] {
    Dialog dlg;
    pugi::xml_document doc;
    ASSERT_TRUE(
        doc.load_string("<SOUI width='200' height='100'><root><keyprobe name='p' pos='100,10' size='50,20'/>"
                        "<button name='btn_ok' pos='10,10' size='80,30' accel='enter'/></root></SOUI>"));
    ASSERT_TRUE(dlg.InitFromXml(doc.child("SOUI")));
    dlg.onOk = [](Dialog* d) { d->EndDialog(1); };
    result = dlg.DoModal(owner.m_hWnd);
  };
  drv::RunSteps({[] { drv::Click(L"btn_open"); },
                 [] {
                   drv::Key(VK_TAB);
                   drv::Key(VK_ESCAPE);
                   drv::Type(L"x");
                 },
                 [] { drv::Key(VK_RETURN); }});
  drv::PumpUntilIdle();
  EXPECT_EQ(result, 1);
  EXPECT_EQ(Taken({WM_KEYDOWN, WM_CHAR}),
            (std::vector<Seen>{
                {L"p", WM_KEYDOWN, VK_ESCAPE}, {L"p", WM_CHAR, 0x1B}, {L"p", WM_KEYDOWN, 'X'}, {L"p", WM_CHAR, 'x'}}));
  // The owner's button, focused by its click, has the focus again.
  EXPECT_EQ(Focused(owner), L"btn_open");
}

class SysKeyHost : public SHostWnd {
 public:
  std::vector<std::tuple<UINT, WPARAM, bool>> seen;  // message, key, Alt held
  BEGIN_MSG_MAP_EX(SysKeyHost)
  if (uMsg == WM_SYSKEYDOWN || uMsg == WM_SYSKEYUP || uMsg == WM_SYSCHAR || uMsg == WM_KEYDOWN)
    seen.emplace_back(uMsg, wParam, GetKeyState(VK_MENU) < 0);
  CHAIN_MSG_MAP(SHostWnd)
  END_MSG_MAP()
};

TEST_F(KeysTest, AltMakesSystemKeysInTheNativeMap) {
  SysKeyHost host;
  Show(host, "<window name='w' pos='0,0' size='10,10'/>");
  Press('F', HOTKEYF_ALT);
  using S = std::tuple<UINT, WPARAM, bool>;
  EXPECT_EQ(host.seen,
            (std::vector<S>{S{WM_SYSKEYDOWN, VK_MENU, true}, S{WM_SYSKEYDOWN, 'F', true}, S{WM_SYSCHAR, 'f', true},
                            S{WM_SYSKEYUP, 'F', true}, S{WM_SYSKEYUP, VK_MENU, false}}));
  host.seen.clear();
  // Ctrl with Alt: plain keys.
  Press('F', HOTKEYF_ALT | HOTKEYF_CONTROL);
  EXPECT_EQ(host.seen,
            (std::vector<S>{S{WM_KEYDOWN, VK_CONTROL, false}, S{WM_KEYDOWN, VK_MENU, true}, S{WM_KEYDOWN, 'F', true}}));
}

TEST_F(KeysTest, CaretBlinksEvery530Ms) {
  qx::test::TempMachine machine{qx::machine::Json{{"clock", {{"mode", "manual"}}}}};
  SHostWnd host;
  Show(host, "<keyprobe name='p' pos='10,10' size='100,30'/>");
  SWindow* p = host.FindChildByName(L"p");
  ASSERT_TRUE(p->CreateCaret(nullptr, 2, 16));
  p->SetCaretPos(20, 15);
  HWND h = host.m_hWnd;
  EXPECT_EQ(drv::Pixel(h, 20, 20), 0xFFFFFFFFu);  // hidden until shown
  p->ShowCaret(TRUE);
  struct Step {
    UINT advance;
    uint32_t want;
  } steps[] = {{0, 0xFF000000u}, {529, 0xFF000000u}, {1, 0xFFFFFFFFu}, {530, 0xFF000000u}, {530, 0xFFFFFFFFu}};
  for (const Step& s : steps) {
    drv::Advance(s.advance);
    EXPECT_EQ(drv::Pixel(h, 20, 20), s.want) << s.advance;
    EXPECT_EQ(drv::Pixel(h, 22, 20), 0xFFFFFFFFu);  // two pixels wide
  }
  // Moving it shows it at once; hiding stops it.
  p->SetCaretPos(40, 15);
  EXPECT_EQ(drv::Pixel(h, 40, 20), 0xFF000000u);
  EXPECT_EQ(drv::Pixel(h, 20, 20), 0xFFFFFFFFu);
  p->ShowCaret(FALSE);
  EXPECT_EQ(drv::Pixel(h, 40, 20), 0xFFFFFFFFu);
  drv::Advance(530);
  EXPECT_EQ(drv::Pixel(h, 40, 20), 0xFFFFFFFFu);
  // Another window's calls do not touch it.
  EXPECT_FALSE(host.OnShowCaret(host.GetSwnd(), TRUE));
}

}  // namespace
}  // namespace toolkittest
