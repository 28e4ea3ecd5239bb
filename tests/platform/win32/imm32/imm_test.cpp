// What an input method holds for a window's context, as the product's edits read it, and a result
// nobody takes turned into characters.
#include <gtest/gtest.h>
#include <windows.h>
#include <imm.h>

#include <cstring>
#include <vector>

#include "../user32/test_window.h"
#include "qx/imm.h"
#include "qx/testing.h"

namespace {

struct SeenMessage {
  UINT msg;
  WPARAM wp;
  bool operator==(const SeenMessage&) const = default;
};

// Pumps what is queued now.
void Drain() {
  MSG m;
  while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) {
    TranslateMessage(&m);
    DispatchMessageW(&m);
  }
}

TEST(ImmTest, CompositionStringsAreAnsweredInBytesAndCopiedOnlyWhenTheyFit) {
  qx::test::TempMachine machine;
  HWND hwnd = qx::test::MakeWindow();
  HIMC himc = ImmGetContext(hwnd);
  qx::imm::SetComposition(hwnd, L"zhong", L"中文");
  struct Case {
    const char* what;
    DWORD index, bufferBytes;
    LONG answer;
    std::wstring copied;
  } cases[] = {
      {"size of the reading", GCS_COMPSTR, 0, 5 * sizeof(wchar_t), L"....."},
      {"the reading", GCS_COMPSTR, 5 * sizeof(wchar_t), 5 * sizeof(wchar_t), L"zhong"},
      {"a buffer too small takes nothing", GCS_COMPSTR, 4 * sizeof(wchar_t), 5 * sizeof(wchar_t), L"....."},
      {"the result", GCS_RESULTSTR, 64, 2 * sizeof(wchar_t), L"中文..."},
      {"another index", GCS_CURSORPOS, 64, IMM_ERROR_GENERAL, L"....."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::wstring buffer(5, L'.');
    buffer.resize(16, L'\0');
    EXPECT_EQ(ImmGetCompositionStringW(himc, c.index, buffer.data(), c.bufferBytes), c.answer);
    EXPECT_EQ(buffer.substr(0, c.copied.size()), c.copied);
  }
  EXPECT_EQ(ImmGetCompositionStringW(reinterpret_cast<HIMC>(0x77), GCS_COMPSTR, nullptr, 0), IMM_ERROR_GENERAL);
  ImmReleaseContext(hwnd, himc);
  DestroyWindow(hwnd);
}

TEST(ImmTest, AResultNobodyTakesArrivesAsCharactersAndNotifyEndsTheComposition) {
  qx::test::TempMachine machine;
  std::vector<SeenMessage> seen;
  HWND hwnd = qx::test::MakeWindow([&](HWND h, UINT m, WPARAM w, LPARAM l) {
    if (m == WM_IME_CHAR || m == WM_CHAR || m == WM_IME_COMPOSITION || m == WM_IME_ENDCOMPOSITION)
      seen.push_back({m, m == WM_IME_ENDCOMPOSITION ? 0 : w});
    return DefWindowProcW(h, m, w, l);
  });
  qx::imm::SetComposition(hwnd, L"", L"中文");
  SendMessageW(hwnd, WM_IME_COMPOSITION, L'中', GCS_RESULTSTR);
  Drain();
  EXPECT_EQ(seen, (std::vector<SeenMessage>{{WM_IME_COMPOSITION, L'中'},
                                            {WM_IME_CHAR, L'中'},
                                            {WM_IME_CHAR, L'文'},
                                            {WM_CHAR, L'中'},
                                            {WM_CHAR, L'文'}}));

  struct Case {
    const char* what;
    DWORD index;
    std::vector<SeenMessage> seen;
  } cases[] = {
      {"cancel drops the reading", CPS_CANCEL, {{WM_IME_ENDCOMPOSITION, 0}}},
      {"complete commits it",
       CPS_COMPLETE,
       {{WM_IME_COMPOSITION, L'n'},
        {WM_IME_ENDCOMPOSITION, 0},
        {WM_IME_CHAR, L'n'},
        {WM_IME_CHAR, L'i'},
        {WM_CHAR, L'n'},
        {WM_CHAR, L'i'}}},
  };
  HIMC himc = ImmGetContext(hwnd);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    seen.clear();
    qx::imm::SetComposition(hwnd, L"ni", L"");
    EXPECT_TRUE(ImmNotifyIME(himc, NI_COMPOSITIONSTR, c.index, 0));
    EXPECT_FALSE(qx::imm::Composing(hwnd));
    Drain();
    EXPECT_EQ(seen, c.seen);
  }
  EXPECT_FALSE(ImmNotifyIME(himc, 0x11, 0, 0)) << "another action";
  ImmReleaseContext(hwnd, himc);
  DestroyWindow(hwnd);
}

}  // namespace
