// The machine's Windows environment, the current directory and the Windows folders.
#include <windows.h>

#include <algorithm>
#include <map>

#include "qx/environment.h"
#include "qx/files.h"
#include "qx/machine.h"
#include "qx/per_machine.h"
#include "qx/process.h"
#include "qx/utf8.h"
#include "textout.h"

namespace qx::environment {
namespace {

using Table = std::map<std::wstring, std::pair<std::wstring, std::wstring>>;  // folded -> (name, value)

std::shared_ptr<const Table> BuildMachine() {
  auto snap = qx::machine::Current();
  std::wstring sys = std::wstring(1, static_cast<wchar_t>(snap->systemDrive)) + L":";
  std::wstring user = qx::utf8::Decode(snap->user.name);
  const std::string& arch = snap->windows.arch;
  std::wstring profile = sys + L"\\Users\\" + user;
  std::wstring windows = sys + L"\\Windows";
  std::wstring local = profile + L"\\AppData\\Local";
  Table t;
  auto set = [&t](const std::wstring& name, const std::wstring& value) {
    std::wstring key = qx::files::Fold(name);
    if (value.empty())
      t.erase(key);
    else
      t[key] = {name, value};
  };
  set(L"ALLUSERSPROFILE", sys + L"\\ProgramData");
  set(L"APPDATA", profile + L"\\AppData\\Roaming");
  set(L"CommonProgramFiles", sys + L"\\Program Files\\Common Files");
  set(L"ComSpec", windows + L"\\system32\\cmd.exe");
  set(L"HOMEDRIVE", sys);
  set(L"HOMEPATH", L"\\Users\\" + user);
  set(L"LOCALAPPDATA", local);
  set(L"NUMBER_OF_PROCESSORS", std::to_wstring(snap->processor.logical));
  set(L"OS", L"Windows_NT");
  set(L"Path", windows + L"\\system32;" + windows + L";" + windows + L"\\System32\\Wbem");
  set(L"PATHEXT", L".COM;.EXE;.BAT;.CMD");
  set(L"PROCESSOR_ARCHITECTURE", arch == "x86" ? L"x86" : arch == "arm64" ? L"ARM64" : L"AMD64");
  set(L"ProgramData", sys + L"\\ProgramData");
  set(L"ProgramFiles", sys + L"\\Program Files");
  if (arch != "x86") {
    set(L"CommonProgramFiles(x86)", sys + L"\\Program Files (x86)\\Common Files");
    set(L"CommonProgramW6432", sys + L"\\Program Files\\Common Files");
    set(L"ProgramFiles(x86)", sys + L"\\Program Files (x86)");
    set(L"ProgramW6432", sys + L"\\Program Files");
  }
  set(L"PUBLIC", sys + L"\\Users\\Public");
  set(L"SystemDrive", sys);
  set(L"SystemRoot", windows);
  set(L"TEMP", local + L"\\Temp");
  set(L"TMP", local + L"\\Temp");
  set(L"USERNAME", user);
  set(L"USERPROFILE", profile);
  set(L"windir", windows);
  for (const auto& [name, value] : snap->environment) set(qx::utf8::Decode(name), qx::utf8::Decode(value));
  return std::make_shared<const Table>(std::move(t));
}

// A layer parent's block ("NAME=value" each, a name may start with "=") replaces the machine's.
std::shared_ptr<const Table> Build() {
  const auto& given = qx::process::InheritedEnvironment();
  if (!given) return BuildMachine();
  Table t;
  for (const auto& entry : *given) {
    size_t eq = entry.find(L'=', 1);
    if (eq == std::wstring::npos) continue;
    t[qx::files::Fold(entry.substr(0, eq))] = {entry.substr(0, eq), entry.substr(eq + 1)};
  }
  return std::make_shared<const Table>(std::move(t));
}

std::shared_ptr<const Table> Current() {
  static auto* table = new qx::machine::PerMachine<const Table>(Build);
  return table->Get();
}

}  // namespace

std::optional<std::wstring> Get(std::wstring_view name) {
  auto table = Current();
  auto it = table->find(qx::files::Fold(name));
  if (it == table->end()) return std::nullopt;
  return it->second.second;
}

std::vector<std::pair<std::wstring, std::wstring>> All() {
  std::vector<std::pair<std::wstring, std::wstring>> out;
  for (const auto& [key, entry] : *Current()) out.push_back(entry);
  return out;
}

std::vector<std::pair<std::wstring, std::wstring>> MachineVariables() {
  std::vector<std::pair<std::wstring, std::wstring>> out;
  auto table = BuildMachine();
  for (const auto& [key, entry] : *table) out.push_back(entry);
  return out;
}

std::wstring WindowsDirectory() {
  return std::wstring(1, static_cast<wchar_t>(qx::machine::Current()->systemDrive)) + L":\\Windows";
}

std::wstring SystemDirectory() { return WindowsDirectory() + L"\\system32"; }

}  // namespace qx::environment

using qx::text::CopyOut;
using qx::text::Fail;

DWORD GetEnvironmentVariableW(LPCWSTR lpName, LPWSTR lpBuffer, DWORD nSize) {
  if (!lpName) return Fail(ERROR_INVALID_PARAMETER, 0u);
  auto value = qx::environment::Get(lpName);
  if (!value) return Fail(ERROR_ENVVAR_NOT_FOUND, 0u);
  SetLastError(0);
  return CopyOut(*value, lpBuffer, nSize);
}

DWORD GetCurrentDirectoryW(DWORD nBufferLength, LPWSTR lpBuffer) {
  return CopyOut(qx::files::CurrentDirectory(), lpBuffer, nBufferLength);
}

BOOL SetCurrentDirectoryW(LPCWSTR lpPathName) {
  if (!lpPathName) return Fail(ERROR_INVALID_PARAMETER, FALSE);
  qx::files::Target t;
  if (uint32_t e = qx::files::Resolve(lpPathName, &t)) return Fail(e, FALSE);
  if (!t.exists) return Fail(ERROR_FILE_NOT_FOUND, FALSE);
  if (!S_ISDIR(t.target.st_mode)) return Fail(ERROR_DIRECTORY, FALSE);
  qx::files::SetCurrentDirectoryText(t.full);
  return TRUE;
}

UINT GetWindowsDirectoryW(LPWSTR lpBuffer, UINT uSize) {
  return CopyOut(qx::environment::WindowsDirectory(), lpBuffer, uSize);
}

UINT GetWindowsDirectoryA(LPSTR lpBuffer, UINT uSize) {
  std::wstring wide = qx::environment::WindowsDirectory();
  return CopyOut(std::string(wide.begin(), wide.end()), lpBuffer, uSize);
}

UINT GetSystemDirectoryW(LPWSTR lpBuffer, UINT uSize) {
  return CopyOut(qx::environment::SystemDirectory(), lpBuffer, uSize);
}

UINT GetSystemDirectoryA(LPSTR lpBuffer, UINT uSize) {
  std::wstring wide = qx::environment::SystemDirectory();
  return CopyOut(std::string(wide.begin(), wide.end()), lpBuffer, uSize);
}

DWORD GetTempPathW(DWORD nBufferLength, LPWSTR lpBuffer) {
  std::optional<std::wstring> value;
  for (const wchar_t* name : {L"TMP", L"TEMP", L"USERPROFILE"})
    if (!value) value = qx::environment::Get(name);
  std::wstring path = value ? *value : qx::environment::WindowsDirectory();
  std::wstring full;
  if (qx::files::FullPath(path, &full) != 0) full = qx::environment::WindowsDirectory();
  if (full.back() != L'\\') full += L'\\';
  return CopyOut(full, lpBuffer, nBufferLength);
}
