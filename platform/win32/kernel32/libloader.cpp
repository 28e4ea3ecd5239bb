// The program's own module, the layer's built-in exports and the WOW64 calls of a 64-bit process.
#include <windows.h>

#include <cwctype>
#include <map>
#include <memory>
#include <mutex>

#include "qx/environment.h"
#include "qx/files.h"
#include "modules.h"
#include "qx/handles.h"
#include "textout.h"

using qx::text::Fail;

namespace {

class Module : public qx::handles::Object {
 public:
  bool ClosableByCloseHandle() const override { return false; }
  bool program = false;
  std::wstring name;    // folded base name without ".dll"; empty for the program
  bool always = false;  // mapped into every process (kernel32, ntdll)
  uint32_t loads = 0;   // LoadLibraryExW references not yet freed
  std::map<std::string, FARPROC> exports;
};

struct Modules {
  std::mutex mutex;
  HMODULE program;
  std::map<std::wstring, HMODULE> system;  // the layer's built-in system modules by name
};

Modules& TheModules() {
  static Modules* modules = [] {
    auto* m = new Modules;
    auto program = std::make_shared<Module>();
    program->program = true;
    m->program = static_cast<HMODULE>(qx::handles::Insert(program));
    for (const wchar_t* name : {L"KERNEL32", L"NTDLL", L"WININET"}) {
      auto module = std::make_shared<Module>();
      module->name = name;
      module->always = module->name != L"WININET";
      if (module->name == L"KERNEL32") {
        module->exports["IsWow64Process"] = reinterpret_cast<FARPROC>(reinterpret_cast<void (*)()>(&IsWow64Process));
        module->exports["GetNativeSystemInfo"] =
            reinterpret_cast<FARPROC>(reinterpret_cast<void (*)()>(&GetNativeSystemInfo));
      }
      m->system[name] = static_cast<HMODULE>(qx::handles::Insert(module));
    }
    return m;
  }();
  return *modules;
}

// "ntdll", "NTDLL.DLL" -> NTDLL; empty for names with a path.
std::wstring SystemName(LPCWSTR name) {
  std::wstring folded = qx::files::Fold(name);
  if (folded.find_first_of(L"\\/:") != std::wstring::npos) return L"";
  if (folded.size() > 4 && folded.compare(folded.size() - 4, 4, L".DLL") == 0) folded.resize(folded.size() - 4);
  return folded;
}

std::wstring ModulePath(HMODULE h) {
  Modules& m = TheModules();
  if (!h || h == m.program) return qx::files::ProgramPath();
  auto module = qx::handles::Get<Module>(h);
  if (module && !module->name.empty()) {
    std::wstring lower;
    for (wchar_t c : module->name) lower += static_cast<wchar_t>(std::towlower(c));
    return qx::environment::SystemDirectory() + L"\\" + lower + L".dll";
  }
  return L"";
}

}  // namespace

namespace qx::modules {

std::wstring Name(HMODULE h) {
  auto module = qx::handles::Get<Module>(h);
  return module ? module->name : L"";
}

}  // namespace qx::modules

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
  Modules& m = TheModules();
  if (!lpModuleName) return m.program;
  if (qx::files::Fold(lpModuleName) == qx::files::Fold(qx::files::ProgramPath())) return m.program;
  auto it = m.system.find(SystemName(lpModuleName));
  if (it != m.system.end()) {
    std::lock_guard<std::mutex> lock(m.mutex);
    auto module = qx::handles::Get<Module>(it->second);
    if (module->always || module->loads) return it->second;
  }
  return Fail(ERROR_MOD_NOT_FOUND, static_cast<HMODULE>(nullptr));
}

HMODULE GetModuleHandleA(LPCSTR lpModuleName) {
  if (!lpModuleName) return GetModuleHandleW(nullptr);
  int n = MultiByteToWideChar(CP_ACP, 0, lpModuleName, -1, nullptr, 0);
  if (n <= 0) return nullptr;
  std::wstring name(static_cast<size_t>(n), L'\0');
  MultiByteToWideChar(CP_ACP, 0, lpModuleName, -1, name.data(), n);
  return GetModuleHandleW(name.c_str());
}

HMODULE LoadLibraryExW(LPCWSTR lpLibFileName, HANDLE hFile, DWORD dwFlags) {
  if (!lpLibFileName || hFile) return Fail(ERROR_INVALID_PARAMETER, static_cast<HMODULE>(nullptr));
  Modules& m = TheModules();
  auto it = m.system.find(SystemName(lpLibFileName));
  if (it == m.system.end() || !(dwFlags & LOAD_LIBRARY_SEARCH_SYSTEM32))
    return Fail(ERROR_MOD_NOT_FOUND, static_cast<HMODULE>(nullptr));
  std::lock_guard<std::mutex> lock(m.mutex);
  ++qx::handles::Get<Module>(it->second)->loads;
  return it->second;
}

BOOL FreeLibrary(HMODULE hLibModule) {
  auto module = qx::handles::Get<Module>(hLibModule);
  if (!module) return Fail(ERROR_INVALID_HANDLE, FALSE);
  std::lock_guard<std::mutex> lock(TheModules().mutex);
  if (module->loads) --module->loads;
  return TRUE;
}

FARPROC GetProcAddress(HMODULE hModule, LPCSTR lpProcName) {
  auto module = qx::handles::Get<Module>(hModule ? hModule : TheModules().program);
  if (module && !module->always && !module->program && !module->loads)
    return Fail(ERROR_MOD_NOT_FOUND, static_cast<FARPROC>(nullptr));
  if (!module) return Fail(ERROR_MOD_NOT_FOUND, static_cast<FARPROC>(nullptr));
  if (reinterpret_cast<uintptr_t>(lpProcName) < 0x10000)
    return Fail(ERROR_PROC_NOT_FOUND, static_cast<FARPROC>(nullptr));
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
