#include "OsFacts.h"

#include <windows.h>

#include <mutex>
#include <stdexcept>

#include "BLLUtil.h"
#include "FileUtility.h"
#include "RegistryEx.h"
#include "StringHelper.h"
#include "Utility.h"
#include "WmiQuery.h"
#include "drive/identify.h"

namespace {

const wchar_t kCurrentVersion[] = L"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion";

std::wstring CurrentVersionText(const wchar_t* name) {
  return CRegistryEx(HKEY_LOCAL_MACHINE, kCurrentVersion, name, 1).GetSz(L"");
}

std::mutex g_buildLock;
int64_t g_build = 0;  // g_buildLock

// One WMI text, kept once found. The lock spans the query, so threads that ask at once share one
// session rather than each opening their own.
struct WmiText {
  const wchar_t* query;
  const wchar_t* property;
  bool dropMicrosoft;  // a caption without its first "Microsoft"
  bool lastRowWins;
  std::mutex lock;
  std::wstring value;  // lock
};

WmiText g_caption{L"SELECT Caption FROM Win32_OperatingSystem", L"Caption", true, true, {}, {}};
WmiText g_arch{L"SELECT OSArchitecture FROM Win32_OperatingSystem", L"OSArchitecture", false, false, {}, {}};
WmiText g_board{L"SELECT Manufacturer FROM Win32_BaseBoard", L"Manufacturer", false, false, {}, {}};

// *asked is false when WMI could not be asked: no session, or the query failed.
std::wstring Query(const WmiText& text, bool* asked) {
  CWmiHardwareQuery wmi;
  std::wstring answer;
  *asked = wmi.Init() && wmi.ExecQuery(text.query);
  if (*asked) {
    for (WmiQueryResult row = wmi.Begin(); row != wmi.End(); row.Next()) {
      std::wstring value;
      if (!row.GetString(text.property, value)) continue;
      if (text.dropMicrosoft) {
        size_t at = value.find(L"Microsoft");
        if (at != std::wstring::npos) value.erase(at, 9);
      }
      answer = value;
      if (!text.lastRowWins) break;
    }
  }
  wmi.Release();
  return answer;
}

std::wstring Cached(WmiText& text, bool* asked = nullptr) {
  std::lock_guard<std::mutex> hold(text.lock);
  bool queried = true;
  if (text.value.empty()) text.value = Query(text, &queried);
  if (asked) *asked = queried;
  return text.value;
}

std::wstring BuildText() {
  std::wstring text = CurrentVersionText(L"CurrentBuild");
  if (text.empty()) text = CurrentVersionText(L"CurrentBuildNumber");
  if (!text.empty()) return text;
  text = CurrentVersionText(L"BuildLabEx");
  return text.substr(0, text.find(L'.'));
}

}  // namespace

int64_t GetOSBuildNumber() {
  std::lock_guard<std::mutex> hold(g_buildLock);
  if (g_build > 0) return g_build;
  try {
    std::wstring text = BuildText();
    size_t used = 0;
    if (!text.empty()) g_build = std::stoll(text, &used);
    if (used != text.size()) throw std::invalid_argument("not a number");
  } catch (const std::exception&) {
    g_build = 0;
  }
  return g_build;
}

std::wstring GetOSDisplayVersion() {
  try {
    return CurrentVersionText(L"DisplayVersion");
  } catch (const std::exception&) {
    return L"";
  }
}

std::wstring GetOSCaption() { return Cached(g_caption); }
bool GetOSCaptionChecked(std::wstring* caption) {
  bool asked = false;
  *caption = Cached(g_caption, &asked);
  return asked;
}
std::wstring GetOSArchitectureWmi() { return Cached(g_arch); }
std::wstring GetBoardManufacturerWmi() { return Cached(g_board); }

std::wstring GetOSSummaryText() {
  std::wstring text = GetOSCaption() + L" " + GetOSDisplayVersion() + L" " + GetOSArchitectureWmi();
  return text.empty() ? L"Unknown" : text;
}

std::wstring GetOSArchText() {
  int bits = Utility::GetOsBits();
  return bits == 64 ? L"amdx64" : bits == 32 ? L"x86" : L"";
}

std::wstring GetPartitionStyleName() {
  switch (BLLUtil::GetPartitionFromDiskLetter(Utility::GetSystemDriveLetter())) {
    case 0:
      return L"MBR";
    case 1:
      return L"GPT";
    default:
      return L"RAW";
  }
}

bool IsSystemDiskGpt() { return BLLUtil::GetPartitionFromDiskLetter(Utility::GetSystemDriveLetter()) == 1; }

bool IsSysDriveBitLocker() {
  std::wstring windows = Utility::GetWindowsDir();
  if (windows.empty()) return false;
  std::wstring volume = StrFormatW(L"\\\\?\\%c:", windows[0]);
  return IsBitLockerVolume(volume.c_str()) == 1;
}
