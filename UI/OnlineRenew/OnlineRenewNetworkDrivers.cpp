#include "OnlineRenewNetworkDrivers.h"

#include <algorithm>
#include <cctype>

#include "BLLUserMgr.h"
#include "DeviceEnum.h"
#include "DriverListRequest.h"
#include "FileUtility.h"
#include "QXLog.h"
#include "StringHelper.h"
#include "UserModule.h"
#include "Utility.h"
#include "WinHelper.h"
#include "http/DownloadFile.h"

namespace {

void AddOnce(std::vector<std::wstring>& list, const std::wstring& id) {
  if (std::find(list.begin(), list.end(), id) == list.end()) list.push_back(id);
}

// The package is saved under its digest: 32 hex digits keep the name plain and the check possible.
bool IsMd5Text(const std::wstring& text) {
  return text.size() == 32 &&
         std::all_of(text.begin(), text.end(), [](wchar_t c) { return c < 128 && isxdigit(static_cast<int>(c)); });
}

bool SameDigest(const std::wstring& a, const std::wstring& b) {
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [](wchar_t x, wchar_t y) { return towlower(x) == towlower(y); });
}

// The first entry of the candidate's list whose digest matches; false when none did.
bool FetchCandidate(const std::vector<DriverInfo>& entries, const std::wstring& folder) {
  for (const DriverInfo& entry : entries) {
    if (entry.url.empty()) continue;
    if (!IsMd5Text(entry.md5)) {
      QXLOG_INFO(L"         Skipped: no usable md5 for {}", entry.url);
      continue;
    }
    DownloadFileTask item(entry.url);
    item.SetFileSize(static_cast<uint64_t>(std::max<int64_t>(0, entry.size)));
    item.SetFileName(entry.md5 + L".zip");
    item.SetSaveDir(folder);
    std::wstring digest;
    if (DownloadFileByHttp(item, digest) != 0) continue;
    if (SameDigest(digest, entry.md5)) {
      QXLOG_INFO(L"         Success.");
      return true;
    }
    // The PE side would unpack what it finds: a package that is not the listed one goes.
    Utility::DeletePath(folder + entry.md5 + L".zip");
  }
  return false;
}

void FetchForAdapter(const DeviceInfoRecord& adapter, const std::wstring& tag, const std::wstring& folder) {
  QXLOG_INFO(L"Network card {} HardwareIds: ", adapter.description);
  for (const std::wstring& id : adapter.hardwareIds)
    if (!id.empty()) QXLOG_INFO(L"    HardwareId: {}", id);
  const std::vector<std::wstring> candidates = NetworkDriverCandidates(adapter.hardwareIds);
  if (candidates.empty()) return;
  IClientInfo* client = CBLLUserMgr::Instance()->GetClientInfo();
  if (!client) {
    QXLOG_INFO(L"         Error. Error: {}({}).", L"no client identity", -1);
    return;
  }
  DriverListRequest request(client->GetMachineId(), client->GetVersionInformation());
  request.SetHardwareIds(candidates);
  request.SetOsTag(tag);
  DriverMap found;
  const int32_t rc = request.Perform(found);
  if (rc != 0) {
    QXLOG_INFO(L"         Error. Error: {}({}).", request.GetError(), rc);
    return;
  }
  if (found.empty()) {
    QXLOG_INFO(L"         Server no has Driver.");
    return;
  }
  QXLOG_INFO(L"         Get driver infos Success.");
  for (const std::wstring& candidate : candidates) {
    auto it = found.find(candidate);
    if (it == found.end() || it->second.empty()) continue;
    if (FetchCandidate(it->second, folder)) return;
  }
}

}  // namespace

std::vector<std::wstring> NetworkDriverCandidates(const std::vector<std::wstring>& hardwareIds) {
  std::vector<std::wstring> list;
  for (const std::wstring& id : hardwareIds) {
    if (id.empty()) continue;
    AddOnce(list, id);
    std::vector<std::wstring> pieces;
    SplitString(id, L"&", pieces, true);
    if (pieces.size() > 3) AddOnce(list, pieces[0] + L"&" + pieces[1] + L"&" + pieces[2]);
    if (pieces.size() > 2) AddOnce(list, pieces[0] + L"&" + pieces[1]);
  }
  return list;
}

std::wstring NetworkDriverOsTag(const SelectedSystemImageInfo& system) {
  return std::wstring(OsNameToCode(system.system_val) == 1 ? L"6.1" : L"10.0") +
         (ArchNameToCode(system.mirror.arch) == 1 ? L"x86" : L"x64");
}

bool DownloadNetworkDrivers(const std::wstring& driverDir, const SelectedSystemImageInfo& system,
                            const std::shared_ptr<task_scheduler::Context>& context) {
  std::vector<DeviceInfoRecord> adapters;
  if (DWORD rc = EnumNetAdapters(adapters)) {
    QXLOG_ERROR(L"Get network drive info is error. Error code: {}", rc);
    return true;
  }
  if (adapters.empty()) {
    QXLOG_INFO(L"Network drive is empty");
    return true;
  }
  const std::wstring folder = Utility::EnsureTrailingSlash(driverDir, L'\\') + L"Network\\";
  if (Utility::IsDirectoryNoRedirect(folder)) Utility::DeletePath(folder);
  if (int rc = MakeDirs(folder.c_str())) {
    QXLOG_ERROR(L"Failed to create download directory for network card driver. Error code: {}", rc);
    return true;
  }
  const std::wstring tag = NetworkDriverOsTag(system);
  for (const DeviceInfoRecord& adapter : adapters) {
    if (context && context->GetState() == 1) return false;
    if (adapter.hardwareIds.empty()) continue;
    FetchForAdapter(adapter, tag, folder);
  }
  return true;
}
