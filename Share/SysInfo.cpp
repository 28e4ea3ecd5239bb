#include "SysInfo.h"

#include <shlobj.h>
#include <winternl.h>

#include <cwchar>
#include <mutex>
#include <stdexcept>

#include "FileHelper.h"
#include "RegistryEx.h"

namespace {

const wchar_t kCurrentVersion[] = L"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion";
constexpr unsigned kFirstWindows11Build = 21996;

std::mutex g_versionLock;
OSVERSIONINFOEXW g_version{};  // g_versionLock
bool g_haveVersion = false;    // g_versionLock

// The CurrentVersion value as text; throws when the key cannot be opened.
std::wstring CurrentVersionText(const wchar_t* name) {
  return CRegistryEx(HKEY_LOCAL_MACHINE, kCurrentVersion, name, 1).GetSz(L"");
}

int DecimalOrZero(const std::wstring& text) {
  wchar_t* end = nullptr;
  long value = std::wcstol(text.c_str(), &end, 10);
  return end == text.c_str() ? 0 : static_cast<int>(value);
}

struct NameRow {
  DWORD major, minor;
  int condition;  // 0 any, 1 workstation, 2 not a workstation, 3 platform 2, 4 platform 1
  const wchar_t* name;
};

const NameRow kNames[] = {
    {4, 0, 3, L"Microsoft Windows NT 4.0"}, {4, 0, 4, L"Microsoft Windows 95"},
    {4, 10, 0, L"Microsoft Windows 98"},    {4, 90, 0, L"Microsoft Windows Me"},
    {5, 0, 0, L"Microsoft Windows 2000"},   {5, 1, 0, L"Microsoft Windows XP"},
    {6, 0, 1, L"Microsoft Windows Vista"},  {6, 0, 2, L"Microsoft Windows Server 2008"},
    {6, 1, 1, L"Microsoft Windows 7"},      {6, 1, 2, L"Microsoft Windows Server 2008 R2"},
    {6, 2, 1, L"Microsoft Windows 8"},      {6, 2, 2, L"Microsoft Windows Server 2012"},
    {6, 3, 1, L"Microsoft Windows 8.1"},    {6, 3, 2, L"Microsoft Windows Server 2012 R2"},
    {10, 0, 1, L"Microsoft Windows 10"},    {10, 0, 2, L"Microsoft Windows Server 2016 Technical Preview"},
};

bool Holds(const NameRow& row, const OSVERSIONINFOEXW& v) {
  bool workstation = v.wProductType == VER_NT_WORKSTATION;
  switch (row.condition) {
    case 1:
      return workstation;
    case 2:
      return !workstation;
    case 3:
      return v.dwPlatformId == 2;
    case 4:
      return v.dwPlatformId == 1;
    default:
      return true;
  }
}

// 5.2 is told apart by the processor and the R2 flag rather than by the product type alone.
std::wstring Windows2003Family(const OSVERSIONINFOEXW& v, WORD arch) {
  if (v.wProductType == VER_NT_WORKSTATION && arch == PROCESSOR_ARCHITECTURE_AMD64)
    return L"Microsoft Windows XP Professional x64 Edition";
  return GetSystemMetrics(SM_SERVERR2) ? L"Microsoft Windows Server 2003 R2" : L"Microsoft Windows Server 2003";
}

bool NameIs(const wchar_t* name) { return CSysInfo::GetOSName() == name; }

}  // namespace

void CSysInfo::GetNativeSystemInfo(LPSYSTEM_INFO info) {
  using NativeInfo = void (*)(LPSYSTEM_INFO);
  HMODULE kernel = GetModuleHandleW(L"kernel32");
  // Older systems lack the export; their answer is the process's own.
  auto native =
      kernel ? reinterpret_cast<NativeInfo>(reinterpret_cast<void (*)()>(GetProcAddress(kernel, "GetNativeSystemInfo")))
             : nullptr;
  if (native)
    native(info);
  else
    ::GetSystemInfo(info);
}

int CSysInfo::GetOSBits() {
  SYSTEM_INFO info{};
  GetNativeSystemInfo(&info);
  return info.wProcessorArchitecture == PROCESSOR_ARCHITECTURE_AMD64 ||
                 info.wProcessorArchitecture == PROCESSOR_ARCHITECTURE_IA64
             ? 64
             : 32;
}

bool CSysInfo::Is64BitOS() { return GetOSBits() == 64; }

bool CSysInfo::GetRtlVersion() {
  std::lock_guard<std::mutex> hold(g_versionLock);
  if (g_haveVersion) return true;
  using RtlGetVersionFn = NTSTATUS (*)(PRTL_OSVERSIONINFOW);
  HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
  auto get =
      ntdll ? reinterpret_cast<RtlGetVersionFn>(reinterpret_cast<void (*)()>(GetProcAddress(ntdll, "RtlGetVersion")))
            : nullptr;
  if (!get) return false;
  g_version = {};
  g_version.dwOSVersionInfoSize = sizeof(OSVERSIONINFOEXW);
  g_haveVersion = get(reinterpret_cast<PRTL_OSVERSIONINFOW>(&g_version)) == 0;
  return g_haveVersion;
}

bool CSysInfo::CopyRtlVersion(OSVERSIONINFOEXW* out) {
  bool have = GetRtlVersion();
  std::lock_guard<std::mutex> hold(g_versionLock);
  *out = have ? g_version : OSVERSIONINFOEXW{};
  return have;
}

int CSysInfo::GetCurrentBuild() {
  try {
    return DecimalOrZero(CurrentVersionText(L"CurrentBuild"));
  } catch (const std::exception&) {
    OSVERSIONINFOEXW v{};
    return CopyRtlVersion(&v) ? static_cast<int>(v.dwBuildNumber) : 0;
  }
}

std::wstring CSysInfo::GetOSName() {
  SYSTEM_INFO info{};
  GetNativeSystemInfo(&info);
  OSVERSIONINFOEXW v{};
  if (!CopyRtlVersion(&v)) return L"unknown";
  if (static_cast<unsigned>(GetCurrentBuild()) >= kFirstWindows11Build) return L"Microsoft Windows 11";
  if (v.dwMajorVersion == 5 && v.dwMinorVersion == 2) return Windows2003Family(v, info.wProcessorArchitecture);
  for (const NameRow& row : kNames)
    if (row.major == v.dwMajorVersion && row.minor == v.dwMinorVersion && Holds(row, v)) return row.name;
  return L"unknown";
}

std::wstring CSysInfo::GetProductNameText() {
  try {
    if (static_cast<unsigned>(DecimalOrZero(CurrentVersionText(L"CurrentBuild"))) < kFirstWindows11Build)
      return CurrentVersionText(L"ProductName");
    return L"Windows 11 " + CurrentVersionText(L"EditionID");
  } catch (const std::exception&) {
    return L"unknown";
  }
}

void CSysInfo::GetScreenSize(int& width, int& height) {
  width = GetSystemMetrics(SM_CXSCREEN);
  height = GetSystemMetrics(SM_CYSCREEN);
}

bool CSysInfo::IsWinXP64() { return NameIs(L"Microsoft Windows XP Professional x64 Edition"); }
bool CSysInfo::IsWinXP() { return NameIs(L"Microsoft Windows XP"); }
bool CSysInfo::IsWin2008R2() { return NameIs(L"Microsoft Windows Server 2008 R2"); }
bool CSysInfo::IsWin2008() { return NameIs(L"Microsoft Windows Server 2008"); }
bool CSysInfo::IsWin2003R2() { return NameIs(L"Microsoft Windows Server 2003 R2"); }
bool CSysInfo::IsWin2003() { return NameIs(L"Microsoft Windows Server 2003"); }
bool CSysInfo::IsWin7() { return NameIs(L"Microsoft Windows 7"); }
bool CSysInfo::IsWin81() { return NameIs(L"Microsoft Windows 8.1"); }
bool CSysInfo::IsWin8() { return NameIs(L"Microsoft Windows 8"); }
bool CSysInfo::IsWin10() { return NameIs(L"Microsoft Windows 10"); }
bool CSysInfo::IsWin11() { return NameIs(L"Microsoft Windows 11"); }

std::wstring CSysSpecialFolder::GetSpecialFolder(int csidl) {
  wchar_t path[MAX_PATH] = {};
  if (!SHGetSpecialFolderPathW(nullptr, path, csidl, FALSE) &&
      FAILED(SHGetFolderPathW(nullptr, csidl, nullptr, SHGFP_TYPE_CURRENT, path)))
    return L"";
  std::wstring out = path;
  if (out.empty()) return out;
  PathAddSlash(out);
  return out;
}

std::wstring CSysSpecialFolder::GetDocuments() {
  std::wstring documents = GetSpecialFolder(CSIDL_PERSONAL);
  if (!documents.empty()) return documents;
  std::wstring profile = GetProfile();
  return profile.empty() ? L"" : profile + L"Documents";
}

std::wstring CSysSpecialFolder::GetDownloads() {
  PWSTR path = nullptr;
  if (FAILED(SHGetKnownFolderPath(FOLDERID_Downloads, 0, nullptr, &path))) return L"";
  std::wstring out = path ? path : L"";
  CoTaskMemFree(path);
  return out;
}

std::wstring CSysSpecialFolder::GetCommonAppData() { return GetSpecialFolder(CSIDL_COMMON_APPDATA); }
std::wstring CSysSpecialFolder::GetStartup() { return GetSpecialFolder(CSIDL_STARTUP); }
std::wstring CSysSpecialFolder::GetWindows() { return GetSpecialFolder(CSIDL_WINDOWS); }
std::wstring CSysSpecialFolder::GetProfile() { return GetSpecialFolder(CSIDL_PROFILE); }
std::wstring CSysSpecialFolder::GetVideos() { return GetSpecialFolder(CSIDL_MYVIDEO); }
std::wstring CSysSpecialFolder::GetPictures() { return GetSpecialFolder(CSIDL_MYPICTURES); }
std::wstring CSysSpecialFolder::GetMusic() { return GetSpecialFolder(CSIDL_MYMUSIC); }
std::wstring CSysSpecialFolder::GetFonts() { return GetSpecialFolder(CSIDL_FONTS); }
std::wstring CSysSpecialFolder::GetFavorites() { return GetSpecialFolder(CSIDL_FAVORITES); }
std::wstring CSysSpecialFolder::GetCommonDesktop() { return GetSpecialFolder(CSIDL_COMMON_DESKTOPDIRECTORY); }
std::wstring CSysSpecialFolder::GetAllUsersDesktop() { return GetSpecialFolder(CSIDL_COMMON_DESKTOPDIRECTORY); }
std::wstring CSysSpecialFolder::GetDesktopDirectory() { return GetSpecialFolder(CSIDL_DESKTOPDIRECTORY); }
std::wstring CSysSpecialFolder::GetDesktop() { return GetSpecialFolder(CSIDL_DESKTOP); }
std::wstring CSysSpecialFolder::GetRecent() { return GetSpecialFolder(CSIDL_RECENT); }
std::wstring CSysSpecialFolder::GetPrograms() { return GetSpecialFolder(CSIDL_PROGRAMS); }
std::wstring CSysSpecialFolder::GetCommonPrograms() { return GetSpecialFolder(CSIDL_COMMON_PROGRAMS); }
std::wstring CSysSpecialFolder::GetProgramFiles() { return GetSpecialFolder(CSIDL_PROGRAM_FILES); }
std::wstring CSysSpecialFolder::GetAppData() { return GetSpecialFolder(CSIDL_APPDATA); }
