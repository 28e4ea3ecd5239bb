// qxdev utility: the machine answers, shortcuts, jobs, Wi-Fi backup and the network checks of the
// shared utility units.
#include <windows.h>

#include <optional>
#include <string>
#include <vector>

#include "Utility.h"
#include "WifiProfile.h"
#include "WinUtil.h"
#include "WindowsUtility.h"
#include "qxdev.h"

namespace {

const char kFamily[] = "utility";

const wchar_t* Bit(bool value) { return value ? L"1" : L"0"; }
const wchar_t* Word(bool value) { return value ? L"true" : L"false"; }

int Info() {
  const WinUtil::VersionInfo* v = WinUtil::GetWindowsVersion();
  bool battery = false;
  try {
    battery = Utility::HasBattery();
  } catch (const std::exception& e) {
    qxdev::Err(qxdev::Wide(e.what()));
    return 1;
  }
  qxdev::Out(L"bits=" + std::to_wstring(Utility::GetOsBits()) + L" major=" +
             std::to_wstring(Utility::GetOsMajorVersion()) + L" version=" + std::to_wstring(v->major) + L"." +
             std::to_wstring(v->minor) + L"." + std::to_wstring(v->build) + L"." + std::to_wstring(v->revision) +
             L" win10=" + Bit(WinUtil::IsWindows10OrLater()) + L" battery=" + Bit(battery) + L" d3d=" +
             Bit(WinUtil::HasD3DCompiler()) + L" admin=" + Bit(WinUtil::IsAdminToken()) + L" internet=" +
             Bit(Utility::IsInternetConnected()));
  return 0;
}

int Shortcut(const std::vector<std::string>& args) {
  if (args.size() != 4) return qxdev::Usage(kFamily);
  std::wstring target = qxdev::Wide(args[0]), folder = qxdev::Wide(args[1]), name = qxdev::Wide(args[2]);
  if (!Utility::CreateShortcut(target, folder, name, qxdev::Wide(args[3]))) {
    qxdev::Out(L"failed");
    return 1;
  }
  // The file name as the shortcut writer makes it: a ".lnk" name in small letters, else name + ".lnk".
  std::wstring lower = name;
  CharLowerW(lower.data());
  bool suffixed = lower.size() >= 4 && lower.compare(lower.size() - 4, 4, L".lnk") == 0;
  qxdev::Out(L"wrote " + folder + L"\\" + (suffixed ? lower : name + L".lnk"));
  return 0;
}

int Job(const std::vector<std::string>& args) {
  std::optional<uint64_t> giveUp;
  std::string line;
  for (size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--give-up-ms" && i + 1 < args.size()) {
      giveUp = qxdev::Number("--give-up-ms", args[++i], 86400000);
      if (!giveUp) return qxdev::kRefused;
    } else if (line.empty()) {
      line = args[i];
    } else {
      return qxdev::Usage(kFamily);
    }
  }
  if (!qxdev::Given("COMMAND-LINE", line)) return qxdev::kRefused;
  HANDLE process = Utility::CreateProcessAsActiveUser(qxdev::Wide(line), true, true, 0);
  if (!process) {
    qxdev::Out(L"failed error=" + std::to_wstring(GetLastError()));
    return 1;
  }
  ULONGLONG start = GetTickCount64();
  bool ended = Utility::WaitProcessInJob(process, 1000, [&] { return !giveUp || GetTickCount64() - start < *giveUp; });
  qxdev::Out(std::wstring(L"wait=") + Word(ended));
  return 0;
}

int Wifi(const std::vector<std::string>& args) {
  if (args.size() != 2 || (args[0] != "backup" && args[0] != "restore")) return qxdev::Usage(kFamily);
  std::wstring folder = qxdev::Wide(args[1]);
  bool ok = args[0] == "backup" ? WifiProfile::Backup(folder) : WifiProfile::Restore(folder);
  qxdev::Out(qxdev::Wide(args[0]) + L"=" + Word(ok));
  return ok ? 0 : 1;
}

int Utility_(const std::string& command, const std::vector<std::string>& args) {
  if (command == "info") return args.empty() ? Info() : qxdev::Usage(kFamily);
  if (command == "shortcut") return Shortcut(args);
  if (command == "job") return Job(args);
  if (command == "wifi") return Wifi(args);
  if (command == "ping") {
    if (args.size() != 1) return qxdev::Usage(kFamily);
    qxdev::Out(std::wstring(L"ping=") + Word(Utility::Ping(qxdev::Wide(args[0]))));
    return 0;
  }
  if (command == "probe") {
    if (!args.empty()) return qxdev::Usage(kFamily);
    qxdev::Out(std::wstring(L"network=") + Word(WinUtil::IsNetworkAvailable()));
    return 0;
  }
  return qxdev::Usage(kFamily);
}

}  // namespace

QXDEV_FAMILY(kFamily, Utility_,
             "info | shortcut TARGET FOLDER NAME DESCRIPTION | job [--give-up-ms N] COMMAND-LINE | "
             "wifi backup|restore FOLDER | ping HOST | probe");
