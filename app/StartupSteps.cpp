#include "StartupSteps.h"

#include <shellapi.h>

#include <exception>

#include "BLLDumpCatchUpload.h"
#include "FileUtility.h"
#include "FirstStart.h"
#include "ProductConfig.h"
#include "QXLog.h"
#include "RegistryPath.h"
#include "Utility.h"
#include "WifiProfile.h"

namespace StartupSteps {

namespace {

const wchar_t kInternalName[] = L"QXReNewSystem";
const wchar_t kMountedImages[] = L"HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\WIMMount\\Mounted Images";

int CountXmlFiles(const std::wstring& folder) {
  WIN32_FIND_DATAW data;
  HANDLE find = FindFirstFileW((folder + L"\\*.xml").c_str(), &data);
  if (find == INVALID_HANDLE_VALUE) return 0;
  int count = 0;
  do {
    if (!(data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) ++count;
  } while (FindNextFileW(find, &data));
  FindClose(find);
  return count;
}

// The record's mount folder names the product: it was one of the product's own mounts.
bool IsProductMount(const RegistryKey& images, const std::wstring& name) {
  RegistryKey record = RegistryKey::OpenChild(images, name);
  RegistryValue path = record.Value(L"Mount Path");
  return path.Exists() && path.GetString().find(kInternalName) != std::wstring::npos;
}

}  // namespace

int RestoreWifiBackup() {
  std::wstring folder = GetDataFolder() + L"\\wifi_backup";
  if (!Utility::IsDirectoryNoRedirect(folder)) return 0;
  WifiProfile::Restore(folder);
  return CountXmlFiles(folder);
}

int WaitForDesktop() {
  int tries = 1;
  for (; !BLLWin::IsDesktopReady(); ++tries) Sleep(1000);
  return tries;
}

std::wstring FirewallRuleParameters(const std::wstring& protocol) {
  const std::wstring program = Utility::GetModuleDir() + L"\\" + kInternalName + L".exe";
  return std::wstring(L"advfirewall firewall add rule name=\"") + kInternalName + L"\" description=\"" + kInternalName +
         L"\" dir=in program=\"" + program + L"\" action=allow enable=yes protocol=" + protocol;
}

void AddFirewallRules() {
  for (const wchar_t* protocol : {L"TCP", L"UDP"})
    ShellExecuteW(nullptr, L"runas", L"netsh.exe", FirewallRuleParameters(protocol).c_str(), nullptr, SW_HIDE);
}

void RemoveSetupFolders() {
  for (const wchar_t* folder : {L"C:\\Windows\\Setup\\Scripts", L"C:\\Drivers", L"C:\\Upgrades"})
    Utility::DeletePath(folder);
}

int RemoveStaleMountRecords() {
  if (!RegKeyExistsByPath(kMountedImages)) return 0;
  int removed = 0;
  try {
    RegistryKey images = RegistryKey::Open(kMountedImages);
    for (const std::wstring& name : images.EnumSubKeys()) {
      try {
        if (IsProductMount(images, name) && RegDeleteKeyByPath(std::wstring(kMountedImages) + L"\\" + name)) ++removed;
      } catch (const std::exception& e) {
        QXLOG_WARNING("mount record {} skipped: {}", name, e.what());
      }
    }
  } catch (const std::exception& e) {
    QXLOG_WARNING("mount records not read: {}", e.what());
  }
  return removed;
}

IDumpCatch* RegisterCrashObserver(const CCatchHelperDll& catcher, CBLLDumpCatchUpload* uploader) {
  IDumpCatchMgrExport* exported = catcher.GetInterface();
  IDumpCatch* manager = exported ? exported->GetDumpCatch() : nullptr;
  if (manager) manager->Register(uploader);
  return manager;
}

std::wstring EnterProgramFolder(HMODULE module) {
  wchar_t path[MAX_PATH] = {};
  GetModuleFileNameW(module, path, MAX_PATH);
  std::wstring folder = path;
  folder.erase(folder.find_last_of(L'\\') + 1);
  SetCurrentDirectoryW(folder.c_str());
  return folder;
}

}  // namespace StartupSteps
