// The runtime's command interpreter call over the layer's processes.
#include <windows.h>

#include <cerrno>
#include <string>

#include "qx/environment.h"

namespace {

bool Start(const std::wstring& interpreter, const wchar_t* command, PROCESS_INFORMATION* pi) {
  std::wstring line = L"\"" + interpreter + L"\" /c " + command;
  STARTUPINFOW si{};
  si.cb = sizeof si;
  return CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &si, pi) != FALSE;
}

}  // namespace

int _wsystem(const wchar_t* command) {
  auto comspec = qx::environment::Get(L"ComSpec");
  if (!command) return comspec ? 1 : 0;
  PROCESS_INFORMATION pi{};
  if (!(comspec && Start(*comspec, command, &pi)) && !Start(L"cmd.exe", command, &pi)) {
    errno = ENOENT;
    return -1;
  }
  WaitForSingleObject(pi.hProcess, INFINITE);
  DWORD code = 0;
  GetExitCodeProcess(pi.hProcess, &code);
  CloseHandle(pi.hThread);
  CloseHandle(pi.hProcess);
  return static_cast<int>(code);
}
