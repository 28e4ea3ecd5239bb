#include "FirstStart.h"

#include <windows.h>
#include <shlobj.h>
#include <shlwapi.h>

#include <algorithm>

#include "FileHelper.h"
#include "FileIni.h"
#include "FileUtility.h"
#include "GlobalParamsMgr.h"
#include "QXLog.h"
#include "ServiceSettings.h"
#include "StringConvert.h"
#include "SysInfo.h"
#include "Utility.h"

namespace BLLWin {
namespace {

const wchar_t kProductName[] = L"栖云重装助手";
const wchar_t kCompany[] = L"沐岚信息科技有限公司";
const wchar_t kProgramFile[] = L"QXReNewSystem.exe";
const wchar_t kUninstaller[] = L"uninstx.exe";
const wchar_t kUninstallKey[] = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\QXReNewSystem";
const wchar_t kAppKey[] = L"Applications\\QXReNewSystem.App";
const wchar_t kMidKey[] = L"Software\\WvMid";
const DWORD kFirstBuildWithoutOverrides = 21996;
const REGSAM kAllAccess64 = KEY_ALL_ACCESS | KEY_WOW64_64KEY;
// Characters of the machine id's buffer: 520 bytes of UTF-16.
const DWORD kMidChars = 260;

// The running program's folder, without a trailing backslash.
std::wstring ProgramFolder() {
  const std::wstring& exe = GetAppExePath();
  size_t slash = exe.find_last_of(L'\\');
  return slash == std::wstring::npos ? L"" : exe.substr(0, slash);
}

std::wstring ParentFolder(const std::wstring& folder) {
  size_t slash = folder.find_last_of(L'\\');
  return slash == std::wstring::npos ? folder : folder.substr(0, slash);
}

// REG_SZ without the terminating zero: two bytes a character.
void SetText(HKEY key, const wchar_t* name, const std::wstring& text) {
  RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                 static_cast<DWORD>(text.size() * 2));
}

void SetNumber(HKEY key, const wchar_t* name, DWORD value) {
  RegSetValueExW(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof value);
}

HKEY CreateKey(HKEY root, const wchar_t* path, LSTATUS* status) {
  HKEY key = nullptr;
  *status = RegCreateKeyExW(root, path, 0, nullptr, REG_OPTION_NON_VOLATILE, kAllAccess64, nullptr, &key, nullptr);
  return *status == ERROR_SUCCESS ? key : nullptr;
}

struct Folders {
  std::wstring folder;  // no trailing backslash
  std::wstring program;
};

Folders ProgramFiles() {
  std::wstring folder = ProgramFolder();
  return {folder, folder + L"\\" + kProgramFile};
}

void WriteUninstallEntry(HKEY key) {
  Folders f = ProgramFiles();
  const std::wstring page = Utf82UnicodeStr(ServiceSettings::Load().product_page);
  SetText(key, L"DisplayName", kProductName);
  SetText(key, L"InstallLocation", f.folder + L"\\");
  SetText(key, L"Path", f.folder);
  SetText(key, L"UninstallString", f.folder + L"\\" + kUninstaller);
  SetText(key, L"DisplayIcon", f.program);
  SetText(key, L"DisplayVersion", L"3.5.0.0");
  SetText(key, L"Publisher", kCompany);
  SetText(key, L"URLInfoAbout", page);
  SetText(key, L"URLUpdateInfo", page);
  SetText(key, L"Ver", L"2");
  SetNumber(key, L"NoModify", 1);
  SetNumber(key, L"EstimatedSize", static_cast<DWORD>(SumProgramFolder(f.folder) / 1024));
}

void WriteAppKey(HKEY key) {
  SetText(key, L"", kProductName);
  SetText(key, L"FriendlyAppName", kProductName);
  SetText(key, L"DefaultIcon", ProgramFiles().program);
}

// Only keys the system already has: a missing one is not made.
void SetExistingNumber(const wchar_t* path, const wchar_t* name) {
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_CURRENT_USER, path, 0, kAllAccess64, &key) != ERROR_SUCCESS) return;
  SetNumber(key, name, 1);
  RegCloseKey(key);
}

void SetInputMethodOverrides() {
  if (static_cast<DWORD>(CSysInfo::GetCurrentBuild()) >= kFirstBuildWithoutOverrides) return;
  SetExistingNumber(L"SOFTWARE\\Microsoft\\Input\\TSF\\Tsf3Override\\{81d4e9c9-1d3b-41bc-9e6c-4b40bf79e35e}",
                    L"NoTsf3Override2");
  SetExistingNumber(L"SOFTWARE\\Microsoft\\CTF\\TIP\\{81D4E9C9-1D3B-41BC-9E6C-4B40BF79E35E}", L"DummyValue");
}

uint64_t SumTree(const std::wstring& folder) {
  WIN32_FIND_DATAW fd;
  HANDLE find = FindFirstFileW((folder + L"\\*").c_str(), &fd);
  if (find == INVALID_HANDLE_VALUE) return 0;
  uint64_t total = 0;
  do {
    std::wstring name = fd.cFileName;
    if (name == L"." || name == L"..") continue;
    if (fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
      total += SumTree(folder + L"\\" + name);
    else
      total += (static_cast<uint64_t>(fd.nFileSizeHigh) << 32) | fd.nFileSizeLow;
  } while (FindNextFileW(find, &fd));
  FindClose(find);
  return total;
}

// A folder that exists or could be made; false when it cannot be.
bool EnsureFolder(const std::wstring& folder) {
  if (PathIsDirectoryW(folder.c_str())) return true;
  return CreateDirectoryW(folder.c_str(), nullptr) != FALSE;
}

bool ConfigIniExists(const std::wstring& configIni) { return !configIni.empty() && IsFileExist(configIni); }

CFileIni OpenAppSection(const std::wstring& configIni) {
  CFileIni ini;
  ini.SetFilePath(configIni.c_str());
  ini.SetSection(L"App");
  return ini;
}

// The default value as the byte count read gives it: a shorter value than the buffer leaves no
// stale characters, and a value stored with or without its terminator reads the same.
std::wstring ReadMidValue(HKEY key, bool* exists) {
  wchar_t buffer[kMidChars] = {};
  DWORD type = 0, bytes = sizeof(char16_t) * kMidChars;
  *exists = RegQueryValueExW(key, L"", nullptr, &type, reinterpret_cast<BYTE*>(buffer), &bytes) == ERROR_SUCCESS;
  if (!*exists) return L"";
  std::wstring text(buffer, std::min<DWORD>(bytes / 2, kMidChars));
  size_t zero = text.find(L'\0');
  return zero == std::wstring::npos ? text : text.substr(0, zero);
}

}  // namespace

uint64_t SumProgramFolder(const std::wstring& folder) {
  const std::wstring kLongPrefix = L"\\\\?\\";
  return SumTree(folder.rfind(kLongPrefix, 0) == 0 ? folder : kLongPrefix + folder);
}

namespace {

struct EnumState {
  bool found = false;
};

BOOL CALLBACK FindDesktopView(HWND child, LPARAM lParam) {
  wchar_t cls[256] = {};
  GetClassNameW(child, cls, 256);
  if (wcscmp(cls, L"SHELLDLL_DefView") != 0) return TRUE;
  reinterpret_cast<EnumState*>(lParam)->found = true;
  return FALSE;
}

bool HoldsDesktopView(HWND top) {
  EnumState state;
  EnumChildWindows(top, FindDesktopView, reinterpret_cast<LPARAM>(&state));
  return state.found;
}

}  // namespace

bool IsDesktopReady() {
  HWND progman = FindWindowW(L"Progman", nullptr);
  if (progman && HoldsDesktopView(progman)) return true;
  for (HWND w = FindWindowExW(nullptr, nullptr, L"WorkerW", nullptr); w;
       w = FindWindowExW(nullptr, w, L"WorkerW", nullptr))
    if (HoldsDesktopView(w)) return true;
  return false;
}

void AddProductToRegistry() {
  LSTATUS status = ERROR_SUCCESS;
  if (HKEY key = CreateKey(HKEY_LOCAL_MACHINE, kUninstallKey, &status)) {
    QXLOG_TRACE(L"Registry create key of uninstall is OK");
    WriteUninstallEntry(key);
    RegCloseKey(key);
  } else {
    QXLOG_WARNING(L"Registry create key of uninstall is Error. Error code: {}", status);
  }
  if (HKEY key = CreateKey(HKEY_CLASSES_ROOT, kAppKey, &status)) {
    QXLOG_TRACE(L"Registry create key of applications is OK");
    WriteAppKey(key);
    RegCloseKey(key);
  } else {
    QXLOG_WARNING(L"Registry create key of applications is Error. Error code: {}", status);
  }
  SetInputMethodOverrides();
}

void AddShortcuts() {
  Folders f = ProgramFiles();
  const std::wstring uninstaller = ParentFolder(f.folder) + L"\\" + kUninstaller;
  QXLOG_TRACE(L"Main Product Path: {}", f.program);
  QXLOG_TRACE(L"Uninstall Path: {}", uninstaller);
  std::wstring desktop = Utility::GetSpecialFolder(CSIDL_COMMON_DESKTOPDIRECTORY);
  QXLOG_TRACE(L"All Desktop Path: {}", desktop);
  Utility::CreateShortcut(f.program, desktop, kProductName, kProductName);
  std::wstring programs = Utility::GetSpecialFolder(CSIDL_COMMON_PROGRAMS);
  QXLOG_TRACE(L"Programs Path: {}", programs);
  if (programs.empty()) return;
  std::wstring company = programs + kCompany + L"\\";
  if (!EnsureFolder(company)) return;
  QXLOG_TRACE(L"Add compname Path OK: {}", company);
  std::wstring product = company + kProductName + L"\\";
  if (!EnsureFolder(product)) return;
  QXLOG_TRACE(L"Add product Path OK: {}", product);
  Utility::CreateShortcut(f.program, product, kProductName, kProductName);
  const std::wstring uninstallName = std::wstring(L"卸载 ") + kProductName;
  Utility::CreateShortcut(uninstaller, product, uninstallName, uninstallName);
}

void SaveMachineMid(const std::wstring& configIni) {
  if (!ConfigIniExists(configIni)) return;
  std::wstring mid = OpenAppSection(configIni).GetString(L"wvmid", L"");
  if (mid.empty()) return;
  LSTATUS status = ERROR_SUCCESS;
  HKEY key = CreateKey(HKEY_CURRENT_USER, kMidKey, &status);
  if (!key) return;
  SetText(key, L"", mid);
  RegCloseKey(key);
}

bool GetMachineMid(const std::wstring& configIni, int mode) {
  if (!ConfigIniExists(configIni) || (mode != 1 && mode != 2)) return false;
  CFileIni ini = OpenAppSection(configIni);
  if (mode == 2) {
    ini.WriteStringW(L"userid", L"");
    ini.WriteStringW(L"wvmid", L"");
    return true;
  }
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_CURRENT_USER, kMidKey, 0, KEY_READ | KEY_WOW64_64KEY, &key) != ERROR_SUCCESS) return true;
  bool exists = false;
  std::wstring mid = ReadMidValue(key, &exists);
  if (exists) ini.WriteStringW(L"wvmid", mid);
  RegCloseKey(key);
  return true;
}

}  // namespace BLLWin
