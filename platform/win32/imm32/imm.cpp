// Input method contexts: one per window; what the product asks of them is recorded for tests.
#include <windows.h>
#include <imm.h>

#include <cstdint>
#include <cstring>
#include <map>
#include <mutex>
#include <string>

#include "qx/display.h"
#include "qx/fixme.h"
#include "qx/imm.h"
#include "qx/machine.h"

namespace {

std::mutex g_lock;
std::map<HWND, HIMC>& Contexts() {
  static std::map<HWND, HIMC> contexts;
  return contexts;
}

struct Composition {
  std::wstring reading, result;
};
std::map<HWND, Composition>& Compositions() {  // g_lock
  static std::map<HWND, Composition> compositions;
  return compositions;
}

bool Known(HIMC himc, HWND* owner) {
  std::lock_guard<std::mutex> lock(g_lock);
  for (auto& [hwnd, ctx] : Contexts())
    if (ctx == himc) {
      if (owner) *owner = hwnd;
      return true;
    }
  return false;
}

uint64_t Num(const void* p) { return static_cast<uint64_t>(reinterpret_cast<uintptr_t>(p)); }

void Record(const char* call, HWND hwnd, qx::machine::Json extra = qx::machine::Json::object()) {
  qx::machine::Json line{{"call", call}, {"hwnd", Num(hwnd)}};
  line.update(extra);
  qx::machine::RecordOut("imm.jsonl", line);
}

qx::machine::Json Area(const POINT& pt, const RECT& rc) {
  return {{"pos", {pt.x, pt.y}}, {"area", {rc.left, rc.top, rc.right, rc.bottom}}};
}

}  // namespace

HIMC ImmGetContext(HWND hWnd) {
  if (!IsWindow(hWnd)) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return nullptr;
  }
  HIMC himc;
  {
    std::lock_guard<std::mutex> lock(g_lock);
    static uintptr_t next = 0x1000;
    HIMC& slot = Contexts()[hWnd];
    // A window handle may come back for a new window; its context is still a context.
    if (!slot) slot = reinterpret_cast<HIMC>(next += 4);
    himc = slot;
  }
  Record("ImmGetContext", hWnd);
  return himc;
}

BOOL ImmReleaseContext(HWND hWnd, HIMC hIMC) {
  HWND owner = nullptr;
  if (!hIMC || !Known(hIMC, &owner) || owner != hWnd) return FALSE;
  Record("ImmReleaseContext", hWnd);
  return TRUE;
}

BOOL ImmSetCompositionWindow(HIMC hIMC, LPCOMPOSITIONFORM lpCompForm) {
  HWND owner = nullptr;
  if (!lpCompForm || !Known(hIMC, &owner)) return FALSE;
  qx::machine::Json extra = Area(lpCompForm->ptCurrentPos, lpCompForm->rcArea);
  extra["style"] = lpCompForm->dwStyle;
  Record("ImmSetCompositionWindow", owner, extra);
  qx::display::NotifyImeSpot(owner, lpCompForm->ptCurrentPos);
  return TRUE;
}

BOOL ImmSetCandidateWindow(HIMC hIMC, LPCANDIDATEFORM lpCandidate) {
  HWND owner = nullptr;
  if (!lpCandidate || lpCandidate->dwIndex > 3 || !Known(hIMC, &owner)) return FALSE;
  qx::machine::Json extra = Area(lpCandidate->ptCurrentPos, lpCandidate->rcArea);
  extra["index"] = lpCandidate->dwIndex;
  extra["style"] = lpCandidate->dwStyle;
  Record("ImmSetCandidateWindow", owner, extra);
  qx::display::NotifyImeSpot(owner, lpCandidate->ptCurrentPos);
  return TRUE;
}

namespace qx::imm {

void SetComposition(HWND hwnd, const std::wstring& reading, const std::wstring& result) {
  std::lock_guard<std::mutex> lock(g_lock);
  Compositions()[hwnd] = Composition{reading, result};
}

bool Composing(HWND hwnd) {
  std::lock_guard<std::mutex> lock(g_lock);
  auto it = Compositions().find(hwnd);
  return it != Compositions().end() && !it->second.reading.empty();
}

std::wstring Result(HWND hwnd) {
  std::lock_guard<std::mutex> lock(g_lock);
  auto it = Compositions().find(hwnd);
  return it == Compositions().end() ? std::wstring() : it->second.result;
}

}  // namespace qx::imm

LONG ImmGetCompositionStringW(HIMC hIMC, DWORD dwIndex, LPVOID lpBuf, DWORD dwBufLen) {
  HWND owner = nullptr;
  if (!Known(hIMC, &owner) || (dwIndex != GCS_COMPSTR && dwIndex != GCS_RESULTSTR)) return IMM_ERROR_GENERAL;
  std::wstring text;
  {
    std::lock_guard<std::mutex> lock(g_lock);
    const Composition& c = Compositions()[owner];
    text = dwIndex == GCS_COMPSTR ? c.reading : c.result;
  }
  const DWORD bytes = static_cast<DWORD>(text.size() * sizeof(wchar_t));
  if (lpBuf && dwBufLen >= bytes) memcpy(lpBuf, text.data(), bytes);
  return static_cast<LONG>(bytes);
}

BOOL ImmNotifyIME(HIMC hIMC, DWORD dwAction, DWORD dwIndex, DWORD dwValue) {
  HWND owner = nullptr;
  if (!Known(hIMC, &owner)) return FALSE;
  if (dwAction != NI_COMPOSITIONSTR || (dwIndex != CPS_CANCEL && dwIndex != CPS_COMPLETE)) {
    qx::Fixme("ImmNotifyIME", "action 0x%x index 0x%x ignored", dwAction, dwIndex);
    return FALSE;
  }
  (void)dwValue;
  Record("ImmNotifyIME", owner, {{"action", dwAction}, {"index", dwIndex}});
  std::wstring reading;
  {
    std::lock_guard<std::mutex> lock(g_lock);
    reading = Compositions()[owner].reading;
    Compositions()[owner] = Composition{L"", dwIndex == CPS_COMPLETE ? reading : L""};
  }
  if (reading.empty()) return TRUE;
  if (dwIndex == CPS_COMPLETE) PostMessageW(owner, WM_IME_COMPOSITION, reading[0], GCS_RESULTSTR);
  PostMessageW(owner, WM_IME_ENDCOMPOSITION, 0, 0);
  return TRUE;
}
