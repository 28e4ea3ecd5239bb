// The driver's input method: a composition sent to the focused window as an input method would.
#include <windows.h>
#include <imm.h>

#include "SDriver.h"
#include "qx/imm.h"

namespace SOUI::testing {

void Compose(const SStringW& reading, const SStringW& result) {
  PumpUntilIdle();
  HWND hwnd = ::GetFocus();
  if (!hwnd) return;
  if (!qx::imm::Composing(hwnd)) SendMessageW(hwnd, WM_IME_STARTCOMPOSITION, 0, 0);
  qx::imm::SetComposition(hwnd, reading, L"");
  SendMessageW(hwnd, WM_IME_COMPOSITION, reading.empty() ? 0 : reading.back(), GCS_COMPSTR | GCS_CURSORPOS);
  if (!result.empty()) {
    qx::imm::SetComposition(hwnd, L"", result);
    SendMessageW(hwnd, WM_IME_COMPOSITION, result[0], GCS_RESULTSTR);
    qx::imm::SetComposition(hwnd, L"", L"");
    SendMessageW(hwnd, WM_IME_ENDCOMPOSITION, 0, 0);
  }
  PumpUntilIdle();
}

}  // namespace SOUI::testing
