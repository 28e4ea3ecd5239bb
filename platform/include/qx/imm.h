// The input method's side of a window's context, for the test driver and DefWindowProcW.
#pragma once
#include <windows.h>

#include <string>

namespace qx::imm {

// What an input method holds for the window: the reading being composed and the result it
// commits. A reading opens a composition; an empty one with an empty result closes it.
void SetComposition(HWND hwnd, const std::wstring& reading, const std::wstring& result);
bool Composing(HWND hwnd);
// The result string (DefWindowProcW turns it into WM_IME_CHAR).
std::wstring Result(HWND hwnd);

}  // namespace qx::imm
