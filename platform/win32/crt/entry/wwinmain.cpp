// The C runtime's start of a Windows program: a program that defines wWinMain gets main from here.
// What the program's manifest would ask of Windows is the machine's already: the rights it runs
// with are machine.json "user" (elevated), its DPI awareness the "monitors" scale.
#include <windows.h>

#include <string>

#include "qx/process.h"

int main() {
  // The text after the program's name (quoted by the runtime's rules) and the blanks after it.
  static std::wstring tail = qx::process::ArgumentsText(GetCommandLineW());
  return wWinMain(GetModuleHandleW(nullptr), nullptr, tail.data(), SW_SHOWDEFAULT);
}
