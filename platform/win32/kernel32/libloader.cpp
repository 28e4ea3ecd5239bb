// The program's own module, the loader of project-built modules, the layer's built-in exports
// and the WOW64 calls of a 64-bit process.
#include <dlfcn.h>
#include <sys/stat.h>
#include <windows.h>
#include <winternl.h>

#include <cstring>
#include <cwctype>
#include <map>
#include <memory>
#include <mutex>
#include <tuple>

#include "modules.h"
#include "qx/environment.h"
#include "qx/files.h"
#include "qx/fixme.h"
#include "qx/handles.h"
#include "qx/machine.h"
#include "qx/utf8.h"
#include "textout.h"

using qx::text::Fail;

namespace {

class Module : public qx::handles::Object {
 public:
  bool ClosableByCloseHandle() const override { return false; }
  bool program = false;
  std::wstring name;    // folded base name without ".dll"; empty for the program
  bool always = false;  // mapped into every process (kernel32, ntdll)
  bool listed = false;  // an export-less system module of the machine's "modules" list
  uint32_t loads = 0;   // LoadLibraryExW references not yet freed
  std::map<std::string, FARPROC> exports;
  // A project-built module: what dlopen gave, its Windows path and the host file's identity.
  void* dl = nullptr;
  std::wstring path;
  std::pair<dev_t, ino_t> file{};
};

// Loads, frees and the tables change under one lock; it is recursive because a module's
// constructors, run by dlopen, may load modules themselves.
struct Modules {
  std::recursive_mutex mutex;
  HMODULE program;
  std::map<std::wstring, HMODULE> system;            // mutex; built-in and export-less system modules
  std::map<std::pair<dev_t, ino_t>, HMODULE> files;  // mutex; project-built modules by host file
};

template <class F>
FARPROC Export(F* function) {
  return reinterpret_cast<FARPROC>(reinterpret_cast<void (*)()>(function));
}

// Built-in exports that came with a later Windows: older systems have no such name.
bool ExportedOnThisWindows(const char* name) {
  struct Since {
    const char* name;
    unsigned major, minor, build;
  };
  static const Since kSince[] = {{"IsWow64Process2", 10, 0, 16299}, {"GetFirmwareType", 6, 2, 0}};
  const auto& w = qx::machine::Current()->windows;
  for (const Since& s : kSince)
    if (std::strcmp(s.name, name) == 0)
      return std::tuple(w.major, w.minor, w.build) >= std::tuple(s.major, s.minor, s.build);
  return true;
}

HMODULE AddSystem(Modules* m, const std::wstring& name, bool always) {
  auto module = std::make_shared<Module>();
  module->name = name;
  module->always = always;
  HMODULE h = static_cast<HMODULE>(qx::handles::Insert(module));
  m->system[name] = h;
  return h;
}

Modules& TheModules() {
  static Modules* modules = [] {
    auto* m = new Modules;
    auto program = std::make_shared<Module>();
    program->program = true;
    m->program = static_cast<HMODULE>(qx::handles::Insert(program));
    auto kernel = qx::handles::Get<Module>(AddSystem(m, L"KERNEL32", true));
    kernel->exports["IsWow64Process"] = Export(&IsWow64Process);
    kernel->exports["GetNativeSystemInfo"] = Export(&GetNativeSystemInfo);
    kernel->exports["IsWow64Process2"] = Export(&IsWow64Process2);
    kernel->exports["GetFirmwareType"] = Export(&GetFirmwareType);
    auto ntdll = qx::handles::Get<Module>(AddSystem(m, L"NTDLL", true));
    ntdll->exports["RtlGetVersion"] = Export(&RtlGetVersion);
    ntdll->exports["NtQueryVolumeInformationFile"] = Export(&NtQueryVolumeInformationFile);
    ntdll->exports["NtQuerySystemInformation"] = Export(&NtQuerySystemInformation);
    ntdll->exports["NtOpenProcess"] = Export(&NtOpenProcess);
    ntdll->exports["NtDuplicateObject"] = Export(&NtDuplicateObject);
    ntdll->exports["NtQueryObject"] = Export(&NtQueryObject);
    ntdll->exports["NtClose"] = Export(&NtClose);
    ntdll->exports["NtQueryInformationProcess"] = Export(&NtQueryInformationProcess);
    ntdll->exports["RtlCreateHeap"] = Export(&RtlCreateHeap);
    ntdll->exports["RtlAllocateHeap"] = Export(&RtlAllocateHeap);
    ntdll->exports["RtlFreeHeap"] = Export(&RtlFreeHeap);
    ntdll->exports["RtlDestroyHeap"] = Export(&RtlDestroyHeap);
    AddSystem(m, L"WININET", false);
    return m;
  }();
  return *modules;
}

// The file name a module name stands for: ".dll" added to a last component without extension,
// a trailing "." dropped instead.
std::wstring FileName(std::wstring_view name) {
  std::wstring out(name);
  size_t last = out.find_last_of(L"\\/");
  last = last == std::wstring::npos ? 0 : last + 1;
  if (!out.empty() && out.back() == L'.') {
    out.pop_back();
  } else if (out.find(L'.', last) == std::wstring::npos) {
    out += L".dll";
  }
  return out;
}

std::wstring BaseName(const std::wstring& path) {
  size_t last = path.find_last_of(L"\\/");
  return last == std::wstring::npos ? path : path.substr(last + 1);
}

bool IsPath(std::wstring_view name) { return name.find_first_of(L"\\/:") != std::wstring::npos; }

// The built-in name of a file name ("NTDLL.DLL" -> NTDLL); empty for other extensions.
std::wstring SystemName(const std::wstring& fileName) {
  std::wstring folded = qx::files::Fold(fileName);
  if (folded.size() <= 4 || folded.compare(folded.size() - 4, 4, L".DLL") != 0) return L"";
  return folded.substr(0, folded.size() - 4);
}

// The machine's entry for a file name, if any.
const qx::machine::Module* Entry(const qx::machine::Snapshot& snap, const std::wstring& fileName) {
  std::wstring folded = qx::files::Fold(fileName);
  for (const auto& entry : snap.modules)
    if (qx::files::Fold(FileName(qx::utf8::Decode(entry.name))) == folded) return &entry;
  return nullptr;
}

std::wstring ModulePath(HMODULE h) {
  Modules& m = TheModules();
  if (!h || h == m.program) return qx::files::ProgramPath();
  auto module = qx::handles::Get<Module>(h);
  if (module && module->dl) return module->path;
  if (module && !module->name.empty()) {
    std::wstring lower;
    for (wchar_t c : module->name) lower += static_cast<wchar_t>(std::towlower(c));
    return qx::environment::SystemDirectory() + L"\\" + lower + L".dll";
  }
  return L"";
}

// Maps a resolved file, or counts one more load of it. 0, 126 or 193.
uint32_t LoadFile(const qx::files::Target& t, HMODULE* out) {
  struct stat st {};
  if (!t.exists || ::stat(t.host.c_str(), &st) != 0) return ERROR_MOD_NOT_FOUND;
  if (S_ISDIR(st.st_mode)) return ERROR_MOD_NOT_FOUND;
  Modules& m = TheModules();
  std::lock_guard<std::recursive_mutex> lock(m.mutex);
  auto known = m.files.find({st.st_dev, st.st_ino});
  if (known != m.files.end()) {
    ++qx::handles::Get<Module>(known->second)->loads;
    *out = known->second;
    return 0;
  }
  void* dl = ::dlopen(t.host.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!dl) return ERROR_BAD_EXE_FORMAT;
  auto module = std::make_shared<Module>();
  module->name = SystemName(BaseName(t.full));
  module->loads = 1;
  module->dl = dl;
  module->path = t.full;
  module->file = {st.st_dev, st.st_ino};
  *out = static_cast<HMODULE>(qx::handles::Insert(module));
  m.files[module->file] = *out;
  return 0;
}

// A full Windows path names that file; anything relative would lean on the current folder.
uint32_t LoadPath(const std::wstring& path, HMODULE* out) {
  if (path.size() < 3 || path[1] != L':' || (path[2] != L'\\' && path[2] != L'/')) return ERROR_MOD_NOT_FOUND;
  std::wstring full;
  qx::files::Target t;
  if (qx::files::FullPath(path, &full) != 0 || qx::files::Resolve(full, &t) != 0) return ERROR_MOD_NOT_FOUND;
  return LoadFile(t, out);
}

// System32 answers first for the built-in modules and the machine's export-less ones (while the
// machine lists them).
uint32_t LoadSystem(const qx::machine::Snapshot& snap, const std::wstring& fileName, HMODULE* out) {
  std::wstring name = SystemName(fileName);
  const qx::machine::Module* entry = Entry(snap, fileName);
  bool listed = entry && entry->system && !name.empty();
  Modules& m = TheModules();
  std::lock_guard<std::recursive_mutex> lock(m.mutex);
  auto it = m.system.find(name);
  std::shared_ptr<Module> module = it == m.system.end() ? nullptr : qx::handles::Get<Module>(it->second);
  if (module && module->listed && !listed) module = nullptr;
  if (!module && !listed) return LoadPath(qx::environment::SystemDirectory() + L"\\" + fileName, out);
  if (!module) {
    module = qx::handles::Get<Module>(it == m.system.end() ? AddSystem(&m, name, false) : it->second);
    module->listed = true;
  }
  *out = m.system[name];
  ++module->loads;
  return 0;
}

uint32_t Load(std::wstring_view name, DWORD flags, HMODULE* out) {
  std::wstring fileName = FileName(name);
  auto snap = qx::machine::Current();
  const qx::machine::Module* entry = Entry(*snap, BaseName(fileName));
  if (entry && entry->missing) return ERROR_MOD_NOT_FOUND;
  if (IsPath(fileName)) return LoadPath(fileName, out);
  if (!(flags & LOAD_LIBRARY_SEARCH_SYSTEM32)) {
    uint32_t e = LoadPath(qx::files::ProgramFolder() + L"\\" + fileName, out);
    if (e != ERROR_MOD_NOT_FOUND) return e;
  }
  return LoadSystem(*snap, fileName, out);
}

// Unmaps a project-built module at its last free.
void Unload(Modules& m, HMODULE h, Module& module) {
  m.files.erase(module.file);
  qx::handles::Remove(h);
  ::dlclose(module.dl);
  module.dl = nullptr;
}

// A loaded project-built module by folded file name or full path; null when none.
HMODULE FindLoaded(Modules& m, const std::wstring& fileName) {
  std::wstring folded = qx::files::Fold(fileName);
  bool path = IsPath(fileName);
  for (const auto& [file, h] : m.files) {
    auto module = qx::handles::Get<Module>(h);
    if (module && qx::files::Fold(path ? module->path : BaseName(module->path)) == folded) return h;
  }
  return nullptr;
}

// Built-in modules (no file) answer to their name, so their exports can be hidden too.
bool Hidden(const Module& module, const char* proc) {
  std::wstring file = module.path.empty() ? module.name + L".dll" : BaseName(module.path);
  const qx::machine::Module* entry = Entry(*qx::machine::Current(), file);
  if (!entry) return false;
  for (const auto& hidden : entry->hide)
    if (hidden == proc) return true;
  return false;
}

// A name in the ANSI code page; false (the conversion's error set) when it does not convert.
bool AnsiName(LPCSTR name, std::wstring* out) {
  int n = MultiByteToWideChar(CP_ACP, 0, name, -1, nullptr, 0);
  if (n <= 0) return false;
  out->assign(static_cast<size_t>(n), L'\0');
  MultiByteToWideChar(CP_ACP, 0, name, -1, out->data(), n);
  out->resize(static_cast<size_t>(n - 1));
  return true;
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
  std::wstring fileName = FileName(lpModuleName);
  std::lock_guard<std::recursive_mutex> lock(m.mutex);
  if (HMODULE loaded = FindLoaded(m, fileName)) return loaded;
  auto it = IsPath(fileName) ? m.system.end() : m.system.find(SystemName(fileName));
  if (it != m.system.end()) {
    auto module = qx::handles::Get<Module>(it->second);
    if (module->always || module->loads) return it->second;
  }
  return Fail(ERROR_MOD_NOT_FOUND, static_cast<HMODULE>(nullptr));
}

HMODULE GetModuleHandleA(LPCSTR lpModuleName) {
  if (!lpModuleName) return GetModuleHandleW(nullptr);
  std::wstring name;
  return AnsiName(lpModuleName, &name) ? GetModuleHandleW(name.c_str()) : nullptr;
}

HMODULE LoadLibraryExW(LPCWSTR lpLibFileName, HANDLE hFile, DWORD dwFlags) {
  if (!lpLibFileName || !*lpLibFileName || hFile) return Fail(ERROR_INVALID_PARAMETER, static_cast<HMODULE>(nullptr));
  if (DWORD rest = dwFlags & ~static_cast<DWORD>(LOAD_LIBRARY_SEARCH_SYSTEM32))
    qx::Fixme("LoadLibraryExW", "flags 0x%08x ignored", rest);
  HMODULE h = nullptr;
  if (uint32_t e = Load(lpLibFileName, dwFlags, &h)) return Fail(e, static_cast<HMODULE>(nullptr));
  return h;
}

HMODULE LoadLibraryW(LPCWSTR lpLibFileName) { return LoadLibraryExW(lpLibFileName, nullptr, 0); }

HMODULE LoadLibraryA(LPCSTR lpLibFileName) {
  if (!lpLibFileName) return Fail(ERROR_INVALID_PARAMETER, static_cast<HMODULE>(nullptr));
  std::wstring name;
  return AnsiName(lpLibFileName, &name) ? LoadLibraryExW(name.c_str(), nullptr, 0) : nullptr;
}

BOOL FreeLibrary(HMODULE hLibModule) {
  Modules& m = TheModules();
  std::lock_guard<std::recursive_mutex> lock(m.mutex);
  auto module = qx::handles::Get<Module>(hLibModule);
  if (!module || module->program) return Fail(ERROR_INVALID_HANDLE, FALSE);
  if (module->loads) --module->loads;
  if (module->dl && !module->loads) Unload(m, hLibModule, *module);
  return TRUE;
}

FARPROC GetProcAddress(HMODULE hModule, LPCSTR lpProcName) {
  auto module = qx::handles::Get<Module>(hModule ? hModule : TheModules().program);
  if (!module || (!module->always && !module->program && !module->loads))
    return Fail(ERROR_MOD_NOT_FOUND, static_cast<FARPROC>(nullptr));
  if (reinterpret_cast<uintptr_t>(lpProcName) < 0x10000)
    return Fail(ERROR_PROC_NOT_FOUND, static_cast<FARPROC>(nullptr));
  if (module->dl) {
    void* symbol = Hidden(*module, lpProcName) ? nullptr : ::dlsym(module->dl, lpProcName);
    if (!symbol) return Fail(ERROR_PROC_NOT_FOUND, static_cast<FARPROC>(nullptr));
    return reinterpret_cast<FARPROC>(symbol);
  }
  auto it = module->exports.find(lpProcName);
  if (it == module->exports.end() || !ExportedOnThisWindows(lpProcName) || Hidden(*module, lpProcName))
    return Fail(ERROR_PROC_NOT_FOUND, static_cast<FARPROC>(nullptr));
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

BOOL IsWow64Process2(HANDLE hProcess, USHORT* pProcessMachine, USHORT* pNativeMachine) {
  (void)hProcess;
  if (!pProcessMachine) return Fail(ERROR_INVALID_PARAMETER, FALSE);
  static const std::pair<const char*, USHORT> kMachines[] = {
      {"amd64", IMAGE_FILE_MACHINE_AMD64},
      {"x86", IMAGE_FILE_MACHINE_I386},
      {"arm64", IMAGE_FILE_MACHINE_ARM64},
      {"ia64", IMAGE_FILE_MACHINE_IA64},
  };
  *pProcessMachine = IMAGE_FILE_MACHINE_UNKNOWN;
  if (!pNativeMachine) return TRUE;
  const std::string& arch = qx::machine::Current()->windows.arch;
  *pNativeMachine = IMAGE_FILE_MACHINE_UNKNOWN;
  for (const auto& [name, machine] : kMachines)
    if (arch == name) *pNativeMachine = machine;
  return TRUE;
}

BOOL IsWow64Process(HANDLE hProcess, PBOOL Wow64Process) {
  (void)hProcess;
  if (!Wow64Process) return Fail(ERROR_INVALID_PARAMETER, FALSE);
  *Wow64Process = FALSE;
  return TRUE;
}
