#include "ProductConfig.h"

#include <windows.h>

#include <algorithm>

#include "FileHelper.h"
#include "FileIni.h"
#include "SysInfo.h"

namespace {

const wchar_t kProductName[] = L"QXReNewSystem";
const wchar_t kDefaultChannel[] = L"001";

}  // namespace

std::wstring GetDataFolder() {
  // The shell's folder query, then its current-path form, as GetSpecialFolder tries them.
  std::wstring folder = CSysSpecialFolder::GetCommonAppData();
  if (!folder.empty() && folder.back() != L'\\' && folder.back() != L'/') folder += L'\\';
  folder += kProductName;
  std::replace(folder.begin(), folder.end(), L'/', L'\\');
  return folder;
}

std::wstring GetConfigIniPath() { return GetDataFolder() + L"\\config.ini"; }

namespace BLLWin {

std::wstring GetChannelId() {
  std::wstring path = GetConfigIniPath();
  if (!IsFileExist(path)) return kDefaultChannel;
  CFileIni ini;
  ini.SetFilePath(path.c_str());
  ini.SetSection(L"App");
  return ini.GetString(L"sid", kDefaultChannel);
}

}  // namespace BLLWin

std::wstring GetVersionText() { return L"119350" + BLLWin::GetChannelId(); }
