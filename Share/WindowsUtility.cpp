#include "WindowsUtility.h"

#include <netlistmgr.h>
#include <shellapi.h>
#include <shlobj.h>
#include <shobjidl.h>
#include <shlwapi.h>

#include <atomic>
#include <cwchar>
#include <mutex>

#include "StringConvert.h"
#include "StringHelper.h"
#include "http/HttpClient.h"

namespace {

constexpr wchar_t kProductKey[] = L"SOFTWARE\\QXReNewSystem";
constexpr wchar_t kProbeValue[] = L"NetworkProbeUrl";
constexpr wchar_t kDefaultProbeUrl[] = L"http://example.com/";
constexpr long kProbeConnectMs = 3000;
constexpr long kProbeTotalMs = 10000;  // a server that accepts and never answers must not hold the caller

// Atomics: the first callers may race to compute the same value.
std::atomic<double> g_dpiScaleX{0};
std::atomic<double> g_dpiScaleY{0};
std::atomic<int> g_counter{0};
std::mutex g_uniqueNameLock;  // held for MakeUniqueConvertFileName's whole search and create

std::wstring ProbeUrl() {
  wchar_t value[2048];
  DWORD size = 2048 * 2;  // UTF-16 bytes: sizeof value would admit twice the room
  LSTATUS status = RegGetValueW(HKEY_LOCAL_MACHINE, kProductKey, kProbeValue, RRF_RT_REG_SZ, nullptr, value, &size);
  return status == ERROR_SUCCESS && value[0] ? value : kDefaultProbeUrl;
}

double DpiScale(std::atomic<double>& cache, int index) {
  double cached = cache.load();
  if (cached != 0) return cached;
  HDC screen = GetDC(nullptr);
  double scale = GetDeviceCaps(screen, index) / 96.0;
  ReleaseDC(nullptr, screen);
  cache.store(scale);
  return scale;
}

std::wstring UniqueName(const std::wstring& path, const wchar_t* suffix) {
  std::wstring candidate = path;
  const std::wstring stem = WinUtil::GetFileFolder(path) + WinUtil::GetFileTitle(path) + suffix;
  const std::wstring ext = L"." + WinUtil::GetFileExt(path);
  for (int attempt = 0; PathFileExistsW(candidate.c_str()) && attempt < 2147483647; ++attempt)
    candidate = attempt == 0 ? stem + ext : stem + L"(" + std::to_wstring(attempt - 1) + L")" + ext;
  return candidate;
}

SYSTEMTIME UtcNow() {
  SYSTEMTIME now{};
  GetSystemTime(&now);
  return now;
}

std::wstring SpecialFolder(int csidl) {
  PIDLIST_ABSOLUTE list = nullptr;
  if (FAILED(SHGetSpecialFolderLocation(nullptr, csidl, &list))) return L"";
  wchar_t path[MAX_PATH] = L"";
  BOOL ok = SHGetPathFromIDListW(list, path);
  CoTaskMemFree(list);
  return ok ? path : L"";
}

BOOL CALLBACK CollectMonitor(HMONITOR monitor, HDC, LPRECT, LPARAM data) {
  MONITORINFO info{};
  info.cbSize = sizeof info;
  if (GetMonitorInfoW(monitor, &info)) reinterpret_cast<std::vector<MONITORINFO>*>(data)->push_back(info);
  return TRUE;
}

BOOL CALLBACK CountMonitor(HMONITOR, HDC, LPRECT, LPARAM data) {
  ++*reinterpret_cast<int*>(data);
  return TRUE;
}

}  // namespace

namespace WinUtil {

bool IsNetworkAvailable() {
  std::string url = Unicode2Utf8Str(ProbeUrl());
  if (!async_http_client::IsValidUrl(url)) return false;
  async_http_client::HttpClient client(url);
  client.SetConnectTimeout(kProbeConnectMs);
  client.SetTimeout(kProbeTotalMs);
  return client.Get().code == 0;
}

std::wstring GetExeDir() {
  wchar_t path[MAX_PATH] = L"";
  GetModuleFileNameW(nullptr, path, MAX_PATH);
  std::wstring text = path;
  size_t slash = text.rfind(L'\\');
  return slash == std::wstring::npos ? text : text.substr(0, slash);
}

void GetExeDirToBuffer(wchar_t* buffer) {
  std::wstring dir = GetExeDir();
  wcsncpy_s(buffer, MAX_PATH, dir.c_str(), _TRUNCATE);
}

std::vector<MONITORINFO> GetMonitorInfos() {
  std::vector<MONITORINFO> infos;
  EnumDisplayMonitors(nullptr, nullptr, CollectMonitor, reinterpret_cast<LPARAM>(&infos));
  return infos;
}

int GetMonitorCount() {
  int count = 0;
  EnumDisplayMonitors(nullptr, nullptr, CountMonitor, reinterpret_cast<LPARAM>(&count));
  return count;
}

bool DeleteFilesByPrefix(const std::wstring& prefix) {
  WIN32_FIND_DATAW data;
  HANDLE find = FindFirstFileW((prefix + L"*").c_str(), &data);
  if (find == INVALID_HANDLE_VALUE) return true;
  const std::wstring folder = GetFileFolder(prefix);
  do {
    if (!(data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) DeleteFileW((folder + data.cFileName).c_str());
  } while (FindNextFileW(find, &data));
  FindClose(find);
  return true;
}

bool SaveResourceToFile(int id, const std::wstring& type, const std::wstring& target) {
  HANDLE file = CreateFileW(target.c_str(), GENERIC_ALL, FILE_SHARE_WRITE, nullptr, CREATE_ALWAYS, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  HRSRC resource = FindResourceW(nullptr, MAKEINTRESOURCEW(id), type.c_str());
  HGLOBAL loaded = resource ? LoadResource(nullptr, resource) : nullptr;
  const void* bytes = loaded ? LockResource(loaded) : nullptr;
  DWORD size = bytes ? SizeofResource(nullptr, resource) : 0;
  DWORD written = 0;
  bool ok = !size || (WriteFile(file, bytes, size, &written, nullptr) && written == size);
  CloseHandle(file);
  return ok;
}

double GetDpiScaleY() { return DpiScale(g_dpiScaleY, LOGPIXELSY); }

double GetDpiScaleX() { return DpiScale(g_dpiScaleX, LOGPIXELSX); }

std::wstring MakeUniqueConvertFileName(const std::wstring& path, bool withSuffix) {
  std::lock_guard<std::mutex> lock(g_uniqueNameLock);
  std::wstring name = UniqueName(path, withSuffix ? L"_convert" : L"");
  HANDLE file = CreateFileW(name.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  if (file != INVALID_HANDLE_VALUE) CloseHandle(file);
  return name;
}

std::wstring MakeUniqueAudioFileName(const std::wstring& path, bool withSuffix) {
  return UniqueName(path, withSuffix ? L"_sdAudio" : L"");
}

std::wstring GetFileFolder(const std::wstring& path) {
  size_t slash = path.rfind(L'\\');
  return slash == std::wstring::npos ? L"" : path.substr(0, slash + 1);
}

std::wstring GetFileTitle(const std::wstring& path) {
  size_t slash = path.rfind(L'\\');
  size_t start = slash == std::wstring::npos ? 0 : slash + 1;
  size_t dot = path.rfind(L'.');
  return dot == std::wstring::npos || dot < start ? path.substr(start) : path.substr(start, dot - start);
}

std::wstring GetFileExt(const std::wstring& path) {
  size_t dot = path.rfind(L'.');
  return dot == std::wstring::npos ? path : path.substr(dot + 1);
}

std::wstring GetUtcDateText() {
  SYSTEMTIME t = UtcNow();
  return StrFormatW(L"%04d / %02d / %02d", t.wYear, t.wMonth, t.wDay);
}

std::wstring GetUtcPlus8TimeText() {
  SYSTEMTIME utc = UtcNow(), t{};
  FILETIME ft{};
  SystemTimeToFileTime(&utc, &ft);
  ULARGE_INTEGER ticks{};
  ticks.LowPart = ft.dwLowDateTime;
  ticks.HighPart = ft.dwHighDateTime;
  ticks.QuadPart += 8ULL * 3600 * 10000000;
  ft.dwLowDateTime = ticks.LowPart;
  ft.dwHighDateTime = ticks.HighPart;
  FileTimeToSystemTime(&ft, &t);
  return StrFormatW(L"%04d-%02d-%02d-%02d-%02d-%02d", t.wYear, t.wMonth, t.wDay, t.wHour, t.wMinute, t.wSecond);
}

uint64_t GetUtcStampNumber() {
  SYSTEMTIME t = UtcNow();
  return (t.wYear % 100) * 10000000000ULL + t.wMonth * 100000000ULL + t.wDay * 1000000ULL + t.wHour * 10000ULL +
         t.wMinute * 100ULL + t.wSecond;
}

std::wstring NextCounterText() { return std::to_wstring(g_counter.fetch_add(1)); }

void FitToPreviewSize(double& width, double& height) {
  constexpr double kWidth = 395, kHeight = 295;
  if (width < kWidth && height < kHeight) return;
  if (width <= 0 || height <= 0) return;
  double scale = std::min(kWidth / width, kHeight / height);
  width *= scale;
  height *= scale;
}

DWORD GetFileSizeLow(const std::wstring& pathOrPattern) {
  WIN32_FIND_DATAW data;
  HANDLE find = FindFirstFileW(pathOrPattern.c_str(), &data);
  if (find == INVALID_HANDLE_VALUE) return 0;
  FindClose(find);
  return data.nFileSizeLow;
}

uint64_t GetFreeSpace(const std::wstring& path) {
  ULARGE_INTEGER total{};
  return GetDiskFreeSpaceExW(path.c_str(), nullptr, nullptr, &total) ? total.QuadPart : 0;
}

std::string WideToOem(const std::wstring& text) {
  if (text.empty()) return "";
  int size = WideCharToMultiByte(CP_OEMCP, 0, text.c_str(), -1, nullptr, 0, nullptr, nullptr);
  if (size <= 0) return "";
  std::string out(static_cast<size_t>(size), '\0');
  WideCharToMultiByte(CP_OEMCP, 0, text.c_str(), -1, out.data(), size, nullptr, nullptr);
  out.resize(static_cast<size_t>(size - 1));
  return out;
}

std::string WideToUtf8A(const std::wstring& text) { return Unicode2Utf8Str(text); }

std::wstring Utf8ToWideS(const std::string& text) { return Utf82UnicodeStr(text); }

void AsciiToLower(wchar_t* buffer) {
  for (; buffer && *buffer; ++buffer)
    if (*buffer >= L'A' && *buffer <= L'Z') *buffer += L'a' - L'A';
}

bool StripQuotes(wchar_t* buffer) {
  if (!buffer || !*buffer) return false;
  wchar_t* last = std::wcsrchr(buffer, L'"');
  if (!last) return false;
  *last = L'\0';
  size_t length = std::wcslen(buffer);
  std::wmemmove(buffer, buffer + 1, length);  // with the terminator
  return length > 1;
}

bool ActivateRunningInstance(const std::wstring& title) {
  // Never closed: the open handle marks this instance for the process's life.
  HANDLE mutex = CreateMutexW(nullptr, FALSE, L"QXReNewSystem.exe");
  if (!mutex || GetLastError() != ERROR_ALREADY_EXISTS) return false;
  if (HWND window = FindWindowW(L"CMainDlg", title.c_str())) {
    SetForegroundWindow(window);
    ShowWindow(window, SW_SHOW);
    SetWindowPos(window, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
  }
  return true;
}

bool BringWindowToFront(HWND window) {
  if (!IsWindow(window)) return false;
  if (IsIconic(window)) SendMessageW(window, WM_SYSCOMMAND, SC_RESTORE, 0);
  ShowWindow(window, SW_SHOW);
  SetActiveWindow(window);
  SetFocus(window);
  SetWindowPos(window, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
  SetWindowPos(window, HWND_NOTOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
  SetForegroundWindow(window);
  return true;
}

std::wstring GetLocalAppDataDir() { return SpecialFolder(CSIDL_LOCAL_APPDATA); }

std::wstring GetMyVideosDir() { return SpecialFolder(CSIDL_MYVIDEO); }

bool GetDesktopFolder(wchar_t* buffer) {
  std::wstring path = SpecialFolder(CSIDL_DESKTOP);
  if (!buffer || path.empty()) return false;
  wcsncpy_s(buffer, MAX_PATH, path.c_str(), _TRUNCATE);
  return true;
}

std::wstring GetLocalAppDataProductDir() { return GetLocalAppDataDir() + L"\\QXReNewSystem\\"; }

bool SetCurrentDirToLocalAppData() { return SetCurrentDirectoryW(GetLocalAppDataProductDir().c_str()) != FALSE; }

bool SetCurrentDirToExeDir() { return SetCurrentDirectoryW((GetExeDir() + L"\\").c_str()) != FALSE; }

bool IsInternetConnected() {
  if (FAILED(CoInitialize(nullptr))) return false;
  bool connected = false;
  INetworkListManager* manager = nullptr;
  if (SUCCEEDED(CoCreateInstance(CLSID_NetworkListManager, nullptr, CLSCTX_ALL, IID_INetworkListManager,
                                 reinterpret_cast<void**>(&manager)))) {
    VARIANT_BOOL answer = VARIANT_FALSE;
    connected = SUCCEEDED(manager->get_IsConnectedToInternet(&answer)) && answer == VARIANT_TRUE;
    manager->Release();
  }
  CoUninitialize();
  return connected;
}

void ShowInTaskbar(HWND window, bool show) {
  ITaskbarList* list = nullptr;
  if (FAILED(CoCreateInstance(CLSID_TaskbarList, nullptr, CLSCTX_INPROC_SERVER, IID_ITaskbarList,
                              reinterpret_cast<void**>(&list))))
    return;
  if (SUCCEEDED(list->HrInit())) show ? list->AddTab(window) : list->DeleteTab(window);
  list->Release();
}

bool RunAsAdmin() {
  if (IsUserAnAdmin()) return false;
  wchar_t self[MAX_PATH] = {};
  GetModuleFileNameW(nullptr, self, MAX_PATH);
  ShellExecuteW(nullptr, L"runas", self, nullptr, nullptr, SW_SHOWNORMAL);
  return true;
}

bool IsAdminToken() {
  HANDLE token = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return false;
  alignas(TOKEN_GROUPS) BYTE buffer[1024];
  DWORD size = 0;
  bool admin = false;
  if (GetTokenInformation(token, TokenGroups, buffer, sizeof buffer, &size)) {
    SID_IDENTIFIER_AUTHORITY nt = SECURITY_NT_AUTHORITY;
    PSID administrators = nullptr;
    if (AllocateAndInitializeSid(&nt, 2, SECURITY_BUILTIN_DOMAIN_RID, DOMAIN_ALIAS_RID_ADMINS, 0, 0, 0, 0, 0, 0,
                                 &administrators)) {
      const auto* groups = reinterpret_cast<const TOKEN_GROUPS*>(buffer);
      for (DWORD i = 0; i < groups->GroupCount && !admin; ++i) admin = EqualSid(groups->Groups[i].Sid, administrators);
      FreeSid(administrators);
    }
  }
  CloseHandle(token);
  return admin;
}

}  // namespace WinUtil
