// Stepping through text: wchar_t holds whole code points here, so a step is one unit.
#include <windows.h>

LPWSTR CharNextW(LPCWSTR lpsz) {
  if (!lpsz) return nullptr;
  return const_cast<LPWSTR>(*lpsz ? lpsz + 1 : lpsz);
}

LPWSTR CharPrevW(LPCWSTR lpszStart, LPCWSTR lpszCurrent) {
  if (!lpszCurrent) return nullptr;
  return const_cast<LPWSTR>(lpszCurrent > lpszStart ? lpszCurrent - 1 : lpszStart);
}
