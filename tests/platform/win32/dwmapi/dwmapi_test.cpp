// Window manager attributes: accepted for live windows, refused for gone ones and empty values.
#include <gtest/gtest.h>
#include <windows.h>

#include <dwmapi.h>

#include "../user32/test_window.h"

namespace {

TEST(DwmSetWindowAttribute, LiveWindowsTakeItGoneOnesAndEmptyValuesDoNot) {
  HWND live = qx::test::MakeWindow([](HWND h, UINT m, WPARAM w, LPARAM l) { return DefWindowProcW(h, m, w, l); });
  ASSERT_NE(live, nullptr);
  HWND gone = qx::test::MakeWindow([](HWND h, UINT m, WPARAM w, LPARAM l) { return DefWindowProcW(h, m, w, l); });
  DestroyWindow(gone);
  BOOL on = TRUE;
  struct Case {
    const char* what;
    HWND hwnd;
    const void* value;
    DWORD size;
    HRESULT expected;
  } cases[] = {
      {"transitions off", live, &on, sizeof(on), S_OK},    {"gone window", gone, &on, sizeof(on), E_HANDLE},
      {"null window", nullptr, &on, sizeof(on), E_HANDLE}, {"null value", live, nullptr, sizeof(on), E_INVALIDARG},
      {"empty value", live, &on, 0, E_INVALIDARG},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(DwmSetWindowAttribute(c.hwnd, DWMWA_TRANSITIONS_FORCEDISABLED, c.value, c.size), c.expected);
  }
  DestroyWindow(live);
}

}  // namespace
