// The program's own module, the layer's built-in exports and the WOW64 calls of a 64-bit process.
#include <windows.h>

#include <map>
#include <memory>

#include "qx/environment.h"
#include "qx/files.h"
#include "qx/handles.h"
#include "textout.h"

using qx::text::Fail;

namespace {

class Module : public qx::handles::Object {
 public:
  bool ClosableByCloseHandle() const override { return false; }
  bool program = false;
  std::map<std::string, FARPROC> exports;
};

struct Modules {
  HMODULE program;
  HMODULE kernel32;
};

const Modules& TheModules() {
  static const Modules modules = [] {
    auto program = std::make_shared<Module>();
    program->program = true;
    auto kernel32 = std::make_shared<Module>();
    kernel32->exports["IsWow64Process"] = reinterpret_cast<FARPROC>(reinterpret_cast<void (*)()>(&IsWow64Process));
    return Modules{static_cast<HMODULE>(qx::handles::Insert(program)),
                   static_cast<HMODULE>(qx::handles::Insert(kernel32))};
  }();
  return modules;
}

std::wstring ModulePath(HMODULE h) {
  const Modules& m = TheModules();
  if (!h || h == m.program) return qx::files::ProgramPath();
  if (h == m.kernel32) return qx::environment::SystemDirectory() + L"\\kernel32.dll";
  return L"";
}

}  // namespace

DWORD GetModuleFileNameW(HMODULE hModule, LPWSTR lpFilename, DWORD nSize) {
  std::wstring path = ModulePath(hModule);
  if (path.empty()) return Fail(ERROR_MOD_NOT_FOUND, 0u);
  if (!lpFilename || nSize == 0) return Fail(ERROR_INSUFFICIENT_BUFFER, 0u);
  if (path.size() + 1 <= nSize) {
    std::wmemcpy(lpFilename, path.c_str(), path.size() + 1);
    SetLastError(0);
    return static_cast<DWORD>(path.size());
  }
  std::wmemcpy(lpFilename, path.c_str(), nSize - 1);
  lpFilename[nSize - 1] = 0;
  return Fail(ERROR_INSUFFICIENT_BUFFER, nSize);
}

HMODULE GetModuleHandleW(LPCWSTR lpModuleName) {
  const Modules& m = TheModules();
  if (!lpModuleName) return m.program;
  std::wstring name = qx::files::Fold(lpModuleName);
  if (name == L"KERNEL32" || name == L"KERNEL32.DLL") return m.kernel32;
  return Fail(ERROR_MOD_NOT_FOUND, static_cast<HMODULE>(nullptr));
}

FARPROC GetProcAddress(HMODULE hModule, LPCSTR lpProcName) {
  auto module = qx::handles::Get<Module>(hModule ? hModule : TheModules().program);
  if (!module) return Fail(ERROR_MOD_NOT_FOUND, static_cast<FARPROC>(nullptr));
  if (reinterpret_cast<uintptr_t>(lpProcName) < 0x10000) return Fail(ERROR_PROC_NOT_FOUND, static_cast<FARPROC>(nullptr));
  auto it = module->exports.find(lpProcName);
  if (it == module->exports.end()) return Fail(ERROR_PROC_NOT_FOUND, static_cast<FARPROC>(nullptr));
  return it->second;
}

HANDLE GetCurrentProcess() { return reinterpret_cast<HANDLE>(static_cast<LONG_PTR>(-1)); }

BOOL Wow64DisableWow64FsRedirection(PVOID* OldValue) {
  (void)OldValue;
  return Fail(ERROR_INVALID_FUNCTION, FALSE);
}

BOOL Wow64RevertWow64FsRedirection(PVOID OlValue) {
  (void)OlValue;
  return Fail(ERROR_INVALID_FUNCTION, FALSE);
}

BOOL IsWow64Process(HANDLE hProcess, PBOOL Wow64Process) {
  (void)hProcess;
  if (!Wow64Process) return Fail(ERROR_INVALID_PARAMETER, FALSE);
  *Wow64Process = FALSE;
  return TRUE;
}
