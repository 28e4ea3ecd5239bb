// The program's entry point.
#include <windows.h>

#include "StartupSequence.h"

int WINAPI wWinMain(HINSTANCE hInstance, HINSTANCE /*hPrevInstance*/, LPWSTR lpCmdLine, int /*nShowCmd*/) {
  return RunStartupSequence(hInstance, lpCmdLine ? lpCmdLine : L"", StartupHooks{});
}
