#include "UpdateCheck.h"

#include <shellapi.h>

#include <algorithm>
#include <climits>
#include <vector>

#include "BLLUserMgr.h"
#include "FileHelper.h"
#include "RegEx.h"
#include "SApp.h"
#include "StringConvert.h"
#include "SysInfo.h"
#include "UserModule.h"
#include "WinUtil.h"
#include "uikit/SDlgTipChina.h"

namespace {

const wchar_t kUpdater[] = L"WvUp.exe";

std::wstring Tr(const wchar_t* text) {
  SOUI::SApplication* app = SOUI::SApplication::getSingletonPtr();
  return app ? app->tr(text, L"text") : text;
}

// The digit runs of "1", "1.0.10"...; false for anything else (an empty text, "1.", "v2").
bool SplitNumbers(const std::wstring& text, std::vector<std::wstring>* parts) {
  parts->assign(1, L"");
  for (wchar_t c : text) {
    if (c == L'.') {
      if (parts->back().empty()) return false;
      parts->emplace_back();
    } else if (c >= L'0' && c <= L'9') {
      parts->back().push_back(c);
    } else {
      return false;
    }
  }
  return !parts->back().empty();
}

// Digit runs of any length compare without overflow: length first once leading zeros are gone.
int CompareNumber(std::wstring a, std::wstring b) {
  a.erase(0, a.find_first_not_of(L'0'));
  b.erase(0, b.find_first_not_of(L'0'));
  if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
  return a.compare(b) < 0 ? -1 : a == b ? 0 : 1;
}

// A tip with the accept button alone.
void ShowTip(HWND owner, const std::wstring& body) {
  SOUI::SDlgTipChina tip(Tr(L"提示"), Tr(L"确认"), L"");
  tip.AddTextLine(body);
  tip.DoModal(owner);
}

// The new-version question; true when the updater should start.
bool AskToUpdate(HWND owner, bool forced) {
  SOUI::SDlgTipChina tip(Tr(L"提示"), Tr(L"更新"), forced ? L"" : Tr(L"取消"));
  tip.AddTextLine(Tr(L"检测到新版本，是否关闭软件并更新？"));
  tip.SetLayoutOption(forced ? 0 : 1);
  if (owner) WinUtil::ActivateWindow(owner);
  // A forced update goes on however the dialog was closed.
  return tip.DoModal(owner) == 1 || forced;
}

}  // namespace

int CompareVersionText(const std::wstring& a, const std::wstring& b) {
  std::vector<std::wstring> left, right;
  if (!SplitNumbers(a, &left) || !SplitNumbers(b, &right)) return a.compare(b) < 0 ? -1 : a == b ? 0 : 1;
  size_t n = std::max(left.size(), right.size());
  left.resize(n, L"0");
  right.resize(n, L"0");
  for (size_t i = 0; i < n; ++i)
    if (int c = CompareNumber(left[i], right[i])) return c;
  return 0;
}

long ReadForceUpdateValue(const std::wstring& text) {
  long value = 0;
  for (wchar_t c : text) {
    if (c < L'0' || c > L'9') break;
    int digit = c - L'0';
    value = value > (LONG_MAX - digit) / 10 ? LONG_MAX : value * 10 + digit;
  }
  return value;
}

std::wstring GetDefaultUpdaterIniPath(const std::wstring& programPath) {
  std::wstring path = CSysSpecialFolder::GetCommonAppData();
  if (!path.empty() && path.back() != L'\\') path += L'\\';
  path += GetFileNameOfPath(programPath, true);
  if (path.back() != L'\\') path += L'\\';
  return path + L"config.ini";
}

std::wstring BuildUpdaterParams(const std::wstring& serviceBase, const std::wstring& versionInfo,
                                const std::wstring& programPath, DWORD processId, const std::wstring& iniPath) {
  CCmdLineParse switches;
  switches.SetValue(L"/urlbasemain", serviceBase);
  switches.SetValue(L"/verinfo", versionInfo);
  switches.SetValue(L"/appfile", programPath);
  wchar_t pid[16] = {};
  swprintf_s(pid, 16, L"%d", static_cast<int>(processId));
  switches.SetValue(L"/ppid", pid);
  switches.SetValue(L"/oversea", L"0");
  if (iniPath != GetDefaultUpdaterIniPath(programPath)) switches.SetValue(L"/inipath", iniPath);
  return switches.BuildCmdLine();
}

bool CheckForUpdate(HWND owner, const std::wstring& serviceBase, bool manual) {
  CBLLUserMgr* users = CBLLUserMgr::Instance();
  IServerConfig* config = users->GetServerConfig();
  IClientInfo* client = users->GetClientInfo();
  std::wstring latest = config ? TextOrEmpty(config->GetLatestVersion()) : L"";
  std::wstring current = client ? TextOrEmpty(client->GetVersion()) : L"";
  if (CompareVersionText(latest, current) <= 0) {
    if (manual) ShowTip(owner, Tr(L"当前已是最新版！"));
    return false;
  }
  bool forced = config && ReadForceUpdateValue(TextOrEmpty(config->GetValue(L"ForceUpdate"))) > 0;
  if (!AskToUpdate(owner, forced)) return false;

  std::wstring versionInfo = client ? TextOrEmpty(client->GetVersionInformation()) : L"";
  std::wstring programPath;
  if (!GetModulePath(programPath)) {
    ShowTip(owner, Tr(L"Error:无法获取本产品路径"));
    return false;
  }
  std::wstring params =
      BuildUpdaterParams(serviceBase, versionInfo, programPath, GetCurrentProcessId(), users->GetConfigIniPath());
  std::wstring folder, updater = kUpdater;
  if (GetModuleDir(folder)) updater = folder + kUpdater;
  INT_PTR result =
      reinterpret_cast<INT_PTR>(ShellExecuteW(owner, L"open", updater.c_str(), params.c_str(), nullptr, 5));
  if (result > 32) return true;
  wchar_t body[128] = {};
  swprintf_s(body, 128, Tr(L"Error:无法启动更新器,%d").c_str(), static_cast<int>(result));
  ShowTip(owner, body);
  return false;
}
