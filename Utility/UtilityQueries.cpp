// Small questions about the machine: word size, version, power, BitLocker, the bus of a volume,
// compatibility layers, a screen capture, a ping and the internet connection.
#include <propsys.h>
#include <shellapi.h>
#include <shobjidl.h>
#include <windows.h>

#include <corecrt_time.h>

#include <algorithm>
#include <cstring>
#include <future>
#include <stdexcept>
#include <string>
#include <vector>

#include "CommandInteraction.h"
#include "FileUtility.h"
#include "Utility.h"
#include "WindowsUtility.h"

namespace Utility {

namespace {

constexpr DWORD kOsVersionInfoExSize = 284;
constexpr DWORD kPowerNoBattery = 128, kPowerUnknown = 255;
constexpr DWORD kBusUsb = 7, kBusVirtual = 14;
// Volumes whose write probe answers "duplicate name" are asked again, at most this often; a
// probe that kept failing so would otherwise hold its caller for good.
constexpr int kBitLockerTries = 3;
constexpr DWORD kBitLockerRetryMs = 1000;

SYSTEM_POWER_STATUS PowerStatus() {
  SYSTEM_POWER_STATUS status{};
  if (!GetSystemPowerStatus(&status))
    throw std::runtime_error("Error GetSystemPowerStatus error: " + std::to_string(GetLastError()));
  return status;
}

bool NoBattery(const SYSTEM_POWER_STATUS& s) {
  return s.BatteryFlag == kPowerNoBattery || s.BatteryFlag == kPowerUnknown;
}

// The protection property of the volume: its VT_I4 value, or -1 when it has none.
LONG ProtectionProperty(const std::wstring& volume) {
  IShellItem2* item = nullptr;
  if (FAILED(SHCreateItemFromParsingName(volume.c_str(), nullptr, IID_IShellItem2, reinterpret_cast<void**>(&item))))
    return -1;
  LONG value = -1;
  PROPERTYKEY key{};
  PROPVARIANT prop;
  PropVariantInit(&prop);
  if (SUCCEEDED(PSGetPropertyKeyFromName(L"System.Volume.BitLockerProtection", &key)) &&
      SUCCEEDED(item->GetProperty(key, &prop)) && prop.vt == VT_I4)
    value = prop.lVal;
  PropVariantClear(&prop);
  item->Release();
  return value;
}

// A new UUID's text, empty when none can be had.
std::wstring UuidText() {
  UUID uuid{};
  RPC_STATUS made = UuidCreate(&uuid);
  if (made != RPC_S_OK && made != RPC_S_UUID_LOCAL_ONLY) return L"";
  RPC_WSTR text = nullptr;
  if (UuidToStringW(&uuid, &text) != RPC_S_OK) return L"";
  std::wstring out = reinterpret_cast<wchar_t*>(text);
  RpcStringFreeW(&text);
  return out;
}

// Removes a folder with whatever it holds, as the shell does.
void RemoveTree(const std::wstring& path) {
  std::wstring from = path + L'\0';  // the second terminator ends the list
  SHFILEOPSTRUCTW op{};
  op.wFunc = FO_DELETE;
  op.pFrom = from.c_str();
  op.fFlags = FOF_NO_UI;
  SHFileOperationW(&op);
}

// Makes and removes a folder on the volume: 0 when that worked, else the failure's code.
DWORD WriteProbe(const std::wstring& volume) {
  const std::wstring folder = ToLongPath(volume) + UuidText() + std::to_wstring(_time64(nullptr));
  if (!CreateDirectoryW(folder.c_str(), nullptr)) return GetLastError();
  if (!RemoveDirectoryW(folder.c_str())) RemoveTree(folder);
  return 0;
}

// The head of the storage descriptor of the volume's disk, or false.
bool QueryStorage(std::wstring volume, STORAGE_DEVICE_DESCRIPTOR* head) {
  if (!volume.empty() && volume.back() == L'\\') volume.pop_back();
  HANDLE h = CreateFileW(volume.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  STORAGE_PROPERTY_QUERY query{};
  query.PropertyId = StorageDeviceProperty;
  query.QueryType = PropertyStandardQuery;
  BYTE buffer[40] = {};
  DWORD got = 0;
  BOOL ok =
      DeviceIoControl(h, IOCTL_STORAGE_QUERY_PROPERTY, &query, sizeof query, buffer, sizeof buffer, &got, nullptr);
  CloseHandle(h);
  if (!ok) return false;
  std::memcpy(head, buffer, std::min(sizeof buffer, sizeof *head));
  return true;
}

// An export as the function type the caller knows it by; null when it is missing.
template <class Fn>
Fn Export(const wchar_t* module, const char* name) {
  HMODULE h = GetModuleHandleW(module);
  return h ? reinterpret_cast<Fn>(reinterpret_cast<void (*)()>(GetProcAddress(h, name))) : nullptr;
}

bool IsHostCharacter(wchar_t c) {
  return (c >= L'a' && c <= L'z') || (c >= L'A' && c <= L'Z') || (c >= L'0' && c <= L'9') || c == L'.' || c == L'-' ||
         c == L':';
}

}  // namespace

void QueryNativeSystemInfo(SYSTEM_INFO* info) {
  using NativeInfo = void (*)(LPSYSTEM_INFO);
  auto native = Export<NativeInfo>(L"kernel32", "GetNativeSystemInfo");
  if (native)
    native(info);
  else
    GetSystemInfo(info);
}

int GetOsBits() {
  SYSTEM_INFO info{};
  QueryNativeSystemInfo(&info);
  const WORD arch = info.wProcessorArchitecture;
  return arch == PROCESSOR_ARCHITECTURE_AMD64 || arch == PROCESSOR_ARCHITECTURE_IA64 ? 64 : 32;
}

bool IsOs64Bit() { return GetOsBits() == 64; }

DWORD GetOsMajorVersion() {
  using GetVersionFn = LONG (*)(PRTL_OSVERSIONINFOW);
  auto get = Export<GetVersionFn>(L"ntdll", "RtlGetVersion");
  if (!get) return 0;
  OSVERSIONINFOEXW info{};
  info.dwOSVersionInfoSize = kOsVersionInfoExSize;
  get(reinterpret_cast<PRTL_OSVERSIONINFOW>(&info));
  return info.dwMajorVersion;
}

bool GetWindowsVersionFromRegistry(OSVERSIONINFOW* info) {
  *info = OSVERSIONINFOW{};
  info->dwOSVersionInfoSize = sizeof(OSVERSIONINFOW);
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion", 0, KEY_READ, &key) !=
      ERROR_SUCCESS)
    return false;
  int read = 0;
  DWORD type = 0, size = 0;
  if (RegQueryValueExW(key, L"CurrentBuild", nullptr, &type, nullptr, &size) == ERROR_SUCCESS &&
      (type == REG_SZ || type == REG_EXPAND_SZ)) {
    std::vector<wchar_t> text(size / 2 + 1, L'\0');  // size counts UTF-16 bytes
    if (RegQueryValueExW(key, L"CurrentBuild", nullptr, &type, reinterpret_cast<LPBYTE>(text.data()), &size) ==
        ERROR_SUCCESS) {
      info->dwBuildNumber = static_cast<DWORD>(wcstoul(text.data(), nullptr, 10));
      ++read;
    }
  }
  for (auto [name, field] : {std::pair{L"CurrentMajorVersionNumber", &info->dwMajorVersion},
                             std::pair{L"CurrentMinorVersionNumber", &info->dwMinorVersion}}) {
    DWORD value = 0;
    size = sizeof value;
    if (RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<LPBYTE>(&value), &size) == ERROR_SUCCESS &&
        type == REG_DWORD) {
      *field = value;
      ++read;
    }
  }
  RegCloseKey(key);
  return read == 3;
}

bool HasBattery() { return !NoBattery(PowerStatus()); }

bool IsOnAcPower() {
  SYSTEM_POWER_STATUS status = PowerStatus();
  if (NoBattery(status)) throw std::runtime_error("is not notebook");
  return status.ACLineStatus == 1;
}

int IsBitLockerProtected(const std::wstring& volume) {
  for (int attempt = 1;; ++attempt) {
    // Balanced here, so the caller's thread keeps whatever apartment it had.
    HRESULT init = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
    LONG value = ProtectionProperty(volume);
    if (SUCCEEDED(init)) CoUninitialize();
    if (value >= 0) return value == 1 || value == 3 || value == 5 ? 1 : 0;
    DWORD error = WriteProbe(volume);
    if (error == 0) return 0;
    if (error != ERROR_DUP_NAME || attempt == kBitLockerTries) return 1;
    Sleep(kBitLockerRetryMs);
  }
}

bool IsVirtualDisk(const std::wstring& volume) {
  STORAGE_DEVICE_DESCRIPTOR head{};
  return QueryStorage(volume, &head) && head.BusType == kBusVirtual;
}

bool IsRemovableOrUsbDisk(const std::wstring& volume) {
  STORAGE_DEVICE_DESCRIPTOR head{};
  return QueryStorage(volume, &head) && (head.RemovableMedia || head.BusType == kBusUsb);
}

bool HasCompatibilityLayer(const std::wstring& programPath) {
  static const std::pair<HKEY, REGSAM> kOrder[] = {{HKEY_CURRENT_USER, KEY_WOW64_64KEY},
                                                   {HKEY_LOCAL_MACHINE, KEY_WOW64_64KEY},
                                                   {HKEY_CURRENT_USER, KEY_WOW64_32KEY},
                                                   {HKEY_LOCAL_MACHINE, KEY_WOW64_32KEY}};
  for (const auto& [root, view] : kOrder) {
    HKEY key = nullptr;
    if (RegOpenKeyExW(root, L"Software\\Microsoft\\Windows NT\\CurrentVersion\\AppCompatFlags\\Layers", 0,
                      KEY_QUERY_VALUE | view, &key) != ERROR_SUCCESS)
      continue;
    LSTATUS found = RegQueryValueExW(key, programPath.c_str(), nullptr, nullptr, nullptr, nullptr);
    RegCloseKey(key);
    if (found == ERROR_SUCCESS) return true;
  }
  return false;
}

HBITMAP CaptureScreenRect(const RECT& rect) {
  HWND desktop = GetDesktopWindow();
  HDC screen = GetDC(desktop);
  HDC memory = CreateCompatibleDC(screen);
  const int width = rect.right - rect.left, height = rect.bottom - rect.top;
  HBITMAP bitmap = CreateCompatibleBitmap(screen, width, height);
  HGDIOBJ old = SelectObject(memory, bitmap);
  BitBlt(memory, 0, 0, width, height, screen, rect.left, rect.top, SRCCOPY);
  SelectObject(memory, old);
  DeleteDC(memory);
  ReleaseDC(desktop, screen);
  return bitmap;
}

bool Ping(const std::wstring& host) {
  if (host.empty()) return false;
  // The host goes into a command line: anything but a plain name or address could add arguments.
  for (wchar_t c : host)
    if (!IsHostCharacter(c)) return false;
  command_interaction::CommandInteractor interactor;
  command_interaction::CommandChannel* channel = interactor.RunW(L"ping -n 1 " + host);
  if (!channel) return false;
  channel->WaitForExit(INFINITE);
  return channel->GetExitCode() == 0;
}

bool IsInternetConnected() { return WinUtil::IsInternetConnected(); }

bool IsInternetConnectedAsync() { return std::async(std::launch::async, IsInternetConnected).get(); }

}  // namespace Utility
