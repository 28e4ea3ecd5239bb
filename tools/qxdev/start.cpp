// qxdev start: the start-up services as the entry point runs them.
#include <shlobj.h>
#include <shlwapi.h>
#include <windows.h>

#include <chrono>
#include <cstdio>
#include <exception>
#include <string>
#include <vector>

#include "AppSelfCheck.h"
#include "BLLRegedit.h"
#include "FirstStart.h"
#include "FileUtility.h"
#include "GlobalParamsMgr.h"
#include "LoadingPipeServer.h"
#include "ProductConfig.h"
#include "RegistryPath.h"
#include "SingleExe.h"
#include "WinHelper.h"

#include "qxdev.h"

namespace qxdev {
int StartUpdate(const std::vector<std::string>& args);  // start_update.cpp
int StartTheme(const std::vector<std::string>& args);   // start_theme.cpp
}  // namespace qxdev

namespace {

const char kFamily[] = "start";
const wchar_t kMutexName[] = L"MUTEX_QXRENEWSYSTEM";
const wchar_t kMainClass[] = L"MainClsQXSysReNew";
const wchar_t kProductName[] = L"栖云重装助手";
const int kInstanceWaitMs = 3000;
const UINT_PTR kHoldTimer = 1;

int Flag(const std::vector<std::string>& args) {
  if (args.size() != 1) return qxdev::Usage(kFamily);
  ParseStartFlag(qxdev::Wide(args[0]));
  qxdev::Out(L"start flag: \"" + GlobalParamsMgr::GetInstance().GetStartFlag() + L"\"");
  return 0;
}

// The first instance's stand-in main window: says once that a second start restored it and put
// it in front (looked at on a short timer: the second start's calls are served inside the loop),
// and ends when the hold timer fires.
const UINT_PTR kLookTimer = 2;
bool g_told = false;

LRESULT CALLBACK MainProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (msg == WM_TIMER && wParam == kHoldTimer) PostQuitMessage(0);
  return DefWindowProcW(hwnd, msg, wParam, lParam);
}

void TellWhenInFront(HWND main) {
  if (g_told || IsIconic(main) || GetForegroundWindow() != main) return;
  g_told = true;
  qxdev::Out(L"restored, in front");
}

int HoldMainWindow(uint64_t holdMs) {
  WNDCLASSW wc{};
  wc.lpfnWndProc = MainProc;
  wc.lpszClassName = kMainClass;
  RegisterClassW(&wc);
  HWND main = CreateWindowExW(0, kMainClass, kProductName, WS_OVERLAPPEDWINDOW, 0, 0, 400, 300, nullptr, nullptr,
                              nullptr, nullptr);
  if (!main) return qxdev::Err(L"start instance: CreateWindowExW failed"), 1;
  ShowWindow(main, SW_SHOWMINIMIZED);
  qxdev::Out(L"first instance");
  if (holdMs == 0) return 0;
  SetTimer(main, kHoldTimer, static_cast<UINT>(holdMs), nullptr);
  SetTimer(main, kLookTimer, 100, nullptr);
  MSG m;
  while (GetMessageW(&m, nullptr, 0, 0) > 0) {
    DispatchMessageW(&m);
    TellWhenInFront(main);
  }
  return 0;
}

// instance [--hold MS]: the guard's check as start-up sets it up; the first instance then shows
// its main window minimised for MS clock milliseconds.
int Instance(const std::vector<std::string>& args) {
  uint64_t holdMs = 0;
  if (args.size() == 2 && args[0] == "--hold") {
    auto n = qxdev::Number("--hold", args[1], 0x7FFFFFFF);
    if (!n) return qxdev::kRefused;
    holdMs = *n;
  } else if (!args.empty()) {
    return qxdev::Usage(kFamily);
  }
  CSingleExe guard;
  guard.setMutexName(kMutexName);
  guard.setWndClassName(kMainClass);
  guard.setWndTitle(kProductName);
  guard.setWaitTime(kInstanceWaitMs);
  if (guard.check()) return HoldMainWindow(holdMs);
  if (!FindWindowByName(kMainClass, kProductName)) return qxdev::Out(L"another instance: no window found"), 1;
  qxdev::Out(std::wstring(L"another instance: brought ") + kProductName + L" to the front");
  return 1;
}

size_t CountUninstallValues() {
  try {
    return RegistryKey::Open(
               L"HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\QXReNewSystem")
        .EnumValueNames()
        .size();
  } catch (const std::exception&) {
    return 0;
  }
}

size_t CountShortcuts() {
  const std::wstring product = std::wstring(kProductName) + L".lnk";
  const std::wstring menu =
      Utility::GetSpecialFolder(CSIDL_COMMON_PROGRAMS) + L"沐岚信息科技有限公司\\" + kProductName + L"\\";
  const std::wstring links[] = {Utility::GetSpecialFolder(CSIDL_COMMON_DESKTOPDIRECTORY) + product, menu + product,
                                menu + L"卸载 " + product};
  size_t count = 0;
  for (const std::wstring& link : links) count += PathFileExistsW(link.c_str()) ? 1 : 0;
  return count;
}

// first-start: the steps of the first start after a reinstall that this layer can show, in
// start-up's order: the desktop wait, the uninstall entry, the shortcuts, the machine id.
int FirstStart(const std::vector<std::string>& args) {
  if (!args.empty()) return qxdev::Usage(kFamily);
  while (!BLLWin::IsDesktopReady()) Sleep(1000);
  qxdev::Out(L"desktop: ready");
  BLLWin::AddProductToRegistry();
  qxdev::Out(L"uninstall: " + std::to_wstring(CountUninstallValues()) + L" values");
  BLLWin::AddShortcuts();
  qxdev::Out(L"shortcuts: " + std::to_wstring(CountShortcuts()));
  BLLWin::SaveMachineMid(GetConfigIniPath());
  return 0;
}

// size FOLDER [--seconds]: the bytes of the files under the folder, as the uninstall entry's size
// counts them; --seconds adds the walk's own time on standard error (the benchmark compares the
// walk, not this program's start).
int Size(const std::vector<std::string>& args) {
  bool timed = args.size() == 2 && args[1] == "--seconds";
  if ((args.size() != 1 && !timed) || !qxdev::Given("the FOLDER", args[0])) return qxdev::Usage(kFamily);
  auto start = std::chrono::steady_clock::now();
  uint64_t bytes = BLLWin::SumProgramFolder(qxdev::Wide(args[0]));
  std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
  qxdev::Out(std::to_wstring(bytes));
  if (timed) std::fprintf(stderr, "seconds %.3f\n", took.count());
  return 0;
}

int Config(const std::vector<std::string>& args) {
  if (!args.empty()) return qxdev::Usage(kFamily);
  qxdev::Out(L"config: " + GetConfigIniPath());
  qxdev::Out(L"channel: " + GetVersionText());
  CBLLAppSelfCheck selfCheck;
  const bool passed = selfCheck.check();
  qxdev::Out(std::wstring(L"self-check: ") + (passed ? L"pass" : L"fail"));
  if (!CBLLRegedit::GetEnablePePlus())
    qxdev::Out(L"EnablePePlus: missing");
  else
    qxdev::Out(std::wstring(L"EnablePePlus: ") + (CBLLRegedit::IsEnablePePlus() ? L"1" : L"0"));
  return passed ? 0 : 1;
}

// splash: the splash as start-up starts it, then the caption bar's messages of a normal start.
int Splash(const std::vector<std::string>& args) {
  if (!args.empty()) return qxdev::Usage(kFamily);
  CLoadingPipeServer& server = CLoadingPipeServer::GetInstance();
  const int result = StartLoadingSplash(server, L"loading_uires");
  qxdev::Out(L"splash: " + std::to_wstring(result));
  if (result != kChildStarted) return 1;
  server.sendState("加载中...");
  for (int percent : {30, 60, 80, 100}) server.sendProgress(percent);
  server.sendExitAndWait();
  return 0;
}

int Run(const std::string& command, const std::vector<std::string>& args) {
  if (command == "flag") return Flag(args);
  if (command == "instance") return Instance(args);
  if (command == "first-start") return FirstStart(args);
  if (command == "config") return Config(args);
  if (command == "size") return Size(args);
  if (command == "splash") return Splash(args);
  if (command == "update") return qxdev::StartUpdate(args);
  if (command == "theme") return qxdev::StartTheme(args);
  return qxdev::Usage(kFamily);
}

}  // namespace

QXDEV_FAMILY(kFamily, Run,
             "flag TEXT | instance [--hold MS] | first-start | config | size FOLDER [--seconds] | splash | theme | "
             "update [--manual] [--click btn_ok|btn_no|btn_close]");
