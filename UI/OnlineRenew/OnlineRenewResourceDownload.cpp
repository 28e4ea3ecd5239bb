// The pipeline's first stage: every file of the resource list into its folder, complete and with
// the server's digest; after each one the Wi-Fi profiles are saved for the new system.
#include <algorithm>
#include <stdexcept>

#include "BLLRegedit.h"
#include "ByteSizeTime.h"
#include "DownloadLogHelper.h"
#include "FileUtility.h"
#include "OnlineRenewDownloadRun.h"
#include "QXLog.h"
#include "StringConvert.h"
#include "Utility.h"
#include "WifiProfile.h"
#include "diskio/log.h"

namespace {

const wchar_t kResourceFailed[] = L"必要文件下载失败，请重试";

const char* const kUpgradeKeys[] = {"win7-fix-KB4490628-x64",      "win7-fix-KB4490628-x86",
                                    "Windows6.1-KB2990941-v3-x64", "Windows6.1-KB2990941-v3-x86",
                                    "Windows6.1-KB3087873-v2-x64", "Windows6.1-KB3087873-v2-x86",
                                    "win7-fix-KB4474419-v3-x64",   "win7-fix-KB4474419-v3-x86"};
const char* const kDriverKeys[] = {"Devices_Win7x86_db",  "Devices_Win7x86_7z",  "Devices_Win7x64_db",
                                   "Devices_Win7x64_7z",  "Devices_Win10x86_db", "Devices_Win10x86_7z",
                                   "Devices_Win10x64_db", "Devices_Win10x64_7z"};

bool IsDaemonKey(const std::string& key) { return key == "DaemonX64_v1.1" || key == "DaemonX86_v1.1"; }

bool Listed(const std::string& key, const char* const* keys, size_t count) {
  return std::any_of(keys, keys + count, [&key](const char* k) { return key == k; });
}

// The folder of a resource key; empty for a key the stage does not know.
std::wstring ResourceFolder(const std::string& key, const std::wstring& peStage, const std::wstring& upgrades,
                            const std::wstring& drivers) {
  const bool plus = CBLLRegedit::IsEnablePePlus();
  if (key == "boot" || key == PePackageKey() || key == (plus ? "QXWinPE_Plus_udisk" : "QXWinPE_v2.3_udisk"))
    return peStage;
  if (Listed(key, kUpgradeKeys, std::size(kUpgradeKeys))) return upgrades;
  if (Listed(key, kDriverKeys, std::size(kDriverKeys))) return drivers;
  if (key == "DaemonX64_v1.1") return Utility::GetModuleDir() + L"\\x64";
  if (key == "DaemonX86_v1.1") return Utility::GetModuleDir() + L"\\x86";
  return L"";
}

uint64_t Missing(uint64_t size, uint64_t received) { return size > received ? size - received : 0; }

}  // namespace

int32_t TransferCode(const DownloadTransfer::Body& body) {
  if (body.code != 0) return body.code;
  return body.refused || body.status == -1 ? -1 : 0;
}

bool OnlineRenewDownloadHandler::ShortTransferEnds(const Run& run, const DownloadTransfer::ShortTransfer& transfer,
                                                   wchar_t drive) {
  uint64_t need = 0;
  switch (DownloadTransfer::JudgeShortTransfer(transfer, &need)) {
    case DownloadTransfer::ShortEnd::kRetry:
      return false;
    case DownloadTransfer::ShortEnd::kNoSpace:
      ReportNeedSpace(run, drive, need);
      return true;
    case DownloadTransfer::ShortEnd::kNoNetwork:
      ReportKind(run, 11);
      return true;
    case DownloadTransfer::ShortEnd::kFreeUnknown:
      break;
  }
  throw std::runtime_error("free space unknown");
}

bool OnlineRenewDownloadHandler::DownloadResources(Run& run) {
  for (const auto& entry : run.resources)
    if (!DownloadResource(run, entry.second)) return false;
  return true;
}

bool OnlineRenewDownloadHandler::DownloadResource(Run& run, const ResourceFileInfo& file) {
  pause_.Pause(1000);
  ++run.counter.second;
  const int64_t start = NowSeconds();
  const std::wstring folder = ResourceFolder(file.name, run.peStage, run.upgradesDir, run.driverDir);
  if (folder.empty()) {
    ReportText(run, kResourceFailed);
    QXLOG_ERROR("[在线资源] 下载失败：文件={} URL={} 目标目录={} 原因=无法定位存放目录", file.file_name, file.url, "");
    return false;
  }
  const bool daemon = IsDaemonKey(file.name);
  if (daemon && !Utility::IsDirectoryNoRedirect(folder)) CreateDirectoryW(folder.c_str(), nullptr);
  QXLOG_TRACE("正在下载文件：{}", file.file_name);
  const std::wstring target = folder + L"\\" + Utf8ToUnicode(file.file_name);
  auto stopped = [this, &run] { return Stopped(run); };
  uint64_t received = 0;
  bool skipped = false, done = false;
  for (int attempts = 3; --attempts != 0;) {
    if (Stopped(run)) {
      QXLOG_TRACE("程序关闭，下载任务中断");
      return false;
    }
    received = 0;
    const DownloadTransfer::Existing present =
        DownloadTransfer::Examine(target, file.file_size, file.file_md5, stopped, !daemon);
    if (present.found == DownloadTransfer::Found::kComplete) {
      QXLOG_INFO(L"文件：{} 已经存在，跳过下载", target);
      received = present.size;
      skipped = done = true;
      break;
    }
    if (present.found == DownloadTransfer::Found::kPartial) {
      received = present.size;
      QXLOG_INFO(L"文件：{} 继续下载，偏移量：{}", target, received);
    }
    const uint64_t offset = received;
    if (Stopped(run)) {
      QXLOG_TRACE("程序关闭，下载任务中断");
      return false;
    }
    DownloadTransfer::AppendFile stream(target);
    if (!stream.IsOpen()) {
      const DWORD error = GetLastError();
      QXLOG_ERROR(L"[在线资源] 下载失败：文件={} URL={} 保存路径={} 原因=无法创建文件 系统错误=0x{:X}", target,
                  file.url, folder, error);
      ReportText(run, L"必要文件下载失败，无法创建该文件");
      return false;
    }
    ResourceWrite write{file, received, stream, folder, target, run};
    const int32_t code = TransferCode(DownloadTransfer::Fetch(
        file.url, offset, [this, &write](const char* data, size_t size) { return OnResourceData(write, data, size); },
        stopped));
    if (write.spaceReported) return false;
    if (received < file.file_size) {
      const DWORD error = GetLastError();
      const DownloadTransfer::ShortTransfer transfer{
          L"[在线资源]", target, Utf8ToUnicode(file.url), received, file.file_size, Missing(file.file_size, received),
          error,         code};
      if (ShortTransferEnds(run, transfer, folder[0])) return false;
      continue;
    }
    stream.Close();
    if (DownloadTransfer::IsComplete(target, file.file_size, file.file_md5, stopped)) {
      done = true;
      break;
    }
  }
  if (!done) {
    QXLOG_ERROR("[在线资源] 下载失败：文件={} URL={} 已下载={} bytes 目标大小={} bytes 原因=文件不完整或校验失败",
                file.file_name, file.url, received, file.file_size);
    ReportText(run, kResourceFailed);
    return false;
  }
  QXLOG_INFO("文件：{} 下载完成", file.file_name);
  if (!skipped)
    DownloadLogHelper::UploadDownloadLog(file.url, "http", file.file_size, start, NowSeconds(), file.file_size, 200);
  const double count = static_cast<double>(run.counter.first);
  const double index = static_cast<double>(run.counter.second);
  progress_[kFilePercent] = static_cast<int32_t>(100.0 / count + 100.0 / count * (index - 1));
  WifiProfile::Backup(run.wifiDir);
  ++progress_[kFileCount];
  return true;
}

bool OnlineRenewDownloadHandler::OnResourceData(ResourceWrite& write, const char* data, size_t size) {
  write.received += size;
  const uint64_t fileSize = write.file.file_size;
  if (write.stream.Write(data, size)) {
    const double count = static_cast<double>(write.run.counter.first);
    const double index = static_cast<double>(write.run.counter.second);
    const double part = fileSize ? static_cast<double>(static_cast<int64_t>(static_cast<double>(write.received) /
                                                                            static_cast<double>(fileSize) * 100.0))
                                 : 0.0;
    progress_[kFilePercent] = static_cast<int32_t>(part / count + 100.0 / count * (index - 1));
    return size != 0 && !Stopped(write.run);
  }
  const DWORD error = GetLastError();
  if (error == ERROR_DISK_FULL) {
    QXLOG_ERROR(L"[在线资源] 下载失败：文件={} URL={} 已下载={} bytes 目标大小={} bytes 原因=磁盘空间不足(写入失败)",
                write.target, write.file.url, write.received, fileSize);
    return false;
  }
  const std::optional<uint64_t> free = Utility::GetDiskFreeBytes(write.target);
  if (!free) return false;
  const uint64_t need = SaturatingAdd(Missing(fileSize, write.received), kOneGiB);
  if (*free >= need) {
    SetLastError(error);
    QXLOG_ERROR(L"[在线资源] 下载失败：文件={} URL={} 已下载={} bytes 目标大小={} bytes 错误码=0x{:X} 错误信息={}",
                write.target, write.file.url, write.received, fileSize, error, std::string(GetLastErrorText()));
    return false;
  }
  QXLOG_ERROR(
      L"[在线资源] 下载失败：文件={} URL={} 已下载={} bytes 目标大小={} bytes 可用空间={} bytes 需求空间={} bytes "
      L"原因=磁盘空间不足",
      write.target, write.file.url, write.received, fileSize, *free, need);
  ReportNeedSpace(write.run, write.folder[0], need);
  write.spaceReported = true;
  return false;
}
