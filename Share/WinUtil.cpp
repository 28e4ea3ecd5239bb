#include "WinUtil.h"

#include <shlwapi.h>

#include <cmath>
#include <cstdlib>
#include <mutex>
#include <random>
#include <vector>

namespace WinUtil {
namespace {

const wchar_t kCurrentVersionKey[] = L"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion";
const wchar_t kRunKey[] = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run";

// Closes the key on every path out.
class Key {
 public:
  Key(HKEY root, const wchar_t* path, REGSAM access) {
    if (RegOpenKeyExW(root, path, 0, access, &key_) != ERROR_SUCCESS) key_ = nullptr;
  }
  ~Key() {
    if (key_) RegCloseKey(key_);
  }
  Key(const Key&) = delete;
  Key& operator=(const Key&) = delete;
  explicit operator bool() const { return key_ != nullptr; }
  HKEY get() const { return key_; }

  bool Dword(const wchar_t* name, DWORD* value) const {
    DWORD size = sizeof(DWORD);
    return RegQueryValueExW(key_, name, nullptr, nullptr, reinterpret_cast<BYTE*>(value), &size) == ERROR_SUCCESS &&
           size == sizeof(DWORD);
  }

 private:
  HKEY key_ = nullptr;
};

}  // namespace

int GetNativeArch() {
  SYSTEM_INFO info{};
  GetNativeSystemInfo(&info);
  switch (info.wProcessorArchitecture) {
    case PROCESSOR_ARCHITECTURE_INTEL:
      return 0;
    case PROCESSOR_ARCHITECTURE_AMD64:
      return 1;
    case PROCESSOR_ARCHITECTURE_ARM64:
      return 3;
    default:
      return 4;
  }
}

bool IsWindows10OrLater() {
  Key key(HKEY_LOCAL_MACHINE, kCurrentVersionKey, KEY_READ);
  if (!key) return false;
  DWORD major = 0;
  if (key.Dword(L"CurrentMajorVersionNumber", &major)) return major >= 10;
  wchar_t text[32] = {};  // 64 bytes of UTF-16
  DWORD size = 64;
  if (RegQueryValueExW(key.get(), L"CurrentVersion", nullptr, nullptr, reinterpret_cast<BYTE*>(text), &size) !=
      ERROR_SUCCESS)
    return false;
  text[31] = 0;
  return _wtof(text) >= 10.0;
}

VersionInfo GetFileVersion(const std::wstring& path) {
  VersionInfo version;
  DWORD size = GetFileVersionInfoSizeW(path.c_str(), nullptr);
  if (!size) return version;
  std::vector<BYTE> block(size);
  if (!GetFileVersionInfoW(path.c_str(), 0, size, block.data())) return version;
  VS_FIXEDFILEINFO* fixed = nullptr;
  UINT length = 0;
  if (!VerQueryValueW(block.data(), L"\\", reinterpret_cast<LPVOID*>(&fixed), &length) || !fixed || !length)
    return version;
  version.major = HIWORD(fixed->dwFileVersionMS);
  version.minor = LOWORD(fixed->dwFileVersionMS);
  version.build = HIWORD(fixed->dwFileVersionLS);
  version.revision = LOWORD(fixed->dwFileVersionLS);
  return version;
}

VersionInfo ReadWindowsVersion() {
  VersionInfo version = GetFileVersion(L"kernel32");
  if (version.major <= 9) return version;
  Key key(HKEY_LOCAL_MACHINE, kCurrentVersionKey, KEY_QUERY_VALUE);
  DWORD ubr = 0;
  if (key && key.Dword(L"UBR", &ubr) && static_cast<int>(ubr) > version.revision)
    version.revision = static_cast<int>(ubr);
  return version;
}

const VersionInfo* GetWindowsVersion() {
  static VersionInfo cache;
  static std::once_flag once;
  std::call_once(once, [] { cache = ReadWindowsVersion(); });
  return &cache;
}

bool HasD3DCompiler() {
  for (int n = 30; n <= 99; ++n) {
    std::wstring name = L"D3DCompiler_" + std::to_wstring(n) + L".dll";
    if (HMODULE module = LoadLibraryExW(name.c_str(), nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32)) {
      FreeLibrary(module);
      return true;
    }
  }
  return false;
}

bool SupportsD3DCompiler() {
  bool compiler = HasD3DCompiler();
  const VersionInfo* version = GetWindowsVersion();
  return compiler && version->major >= 10 && version->build >= 18362;
}

bool CreateFolderTree(const std::wstring& path) {
  for (size_t i = 0; i < path.size(); ++i) {
    if (path[i] != L'\\' && path[i] != L'/') continue;
    std::wstring prefix = path.substr(0, i + 1);
    if (!PathFileExistsW(prefix.c_str())) CreateDirectoryW(prefix.c_str(), nullptr);
  }
  if (!PathFileExistsW(path.c_str())) CreateDirectoryW(path.c_str(), nullptr);
  return PathFileExistsW(path.c_str()) != FALSE;
}

std::wstring GetParentFolder(const std::wstring& path) {
  if (path.size() <= 3) return path;
  std::vector<wchar_t> buffer(path.begin(), path.end());
  buffer.push_back(L'\0');
  PathRemoveFileSpecW(buffer.data());
  return buffer.data();
}

bool SetAutoStart(bool add, const std::wstring& name, const std::wstring& commandLine) {
  if (name.empty()) return false;
  Key key(HKEY_CURRENT_USER, kRunKey, KEY_ALL_ACCESS);
  if (!key) return false;
  if (add)
    return RegSetValueExW(key.get(), name.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(commandLine.c_str()),
                          static_cast<DWORD>(commandLine.size() * 2)) == ERROR_SUCCESS;
  LSTATUS status = RegDeleteValueW(key.get(), name.c_str());
  return status == ERROR_SUCCESS || status == ERROR_FILE_NOT_FOUND;
}

bool IsAutoStart(const std::wstring& name) {
  Key key(HKEY_CURRENT_USER, kRunKey, KEY_READ);
  if (!key) return false;
  wchar_t value[512];  // 1024 bytes of UTF-16
  DWORD size = 1024;
  LSTATUS status = RegQueryValueExW(key.get(), name.c_str(), nullptr, nullptr, reinterpret_cast<BYTE*>(value), &size);
  return status == ERROR_SUCCESS || status == ERROR_MORE_DATA;
}

int ScaleByPercent(int value, int percent) {
  return static_cast<int>(std::floor(static_cast<float>(value) * static_cast<float>(percent) / 100.0f + 0.5f));
}

bool ActivateWindow(HWND window) {
  if (!IsWindow(window)) return true;
  if (IsIconic(window)) SendMessageW(window, WM_SYSCOMMAND, SC_RESTORE, 0);
  ShowWindow(window, SW_SHOW);
  DWORD foreground = GetWindowThreadProcessId(GetForegroundWindow(), nullptr);
  DWORD self = GetCurrentThreadId();
  if (foreground == self) {
    SetForegroundWindow(window);
    return true;
  }
  BOOL attached = AttachThreadInput(foreground, self, TRUE);
  SetForegroundWindow(window);
  if (attached) AttachThreadInput(foreground, self, FALSE);
  return true;
}

int RandomInt(int lower, int upper) {
  std::random_device device;
  std::mt19937 engine(device());
  return std::uniform_int_distribution<int>(lower, upper)(engine);
}

}  // namespace WinUtil
