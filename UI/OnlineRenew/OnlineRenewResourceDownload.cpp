// The pipeline's first stage: every file of the resource list into its folder, complete and with
// the server's digest; after each one the Wi-Fi profiles are saved for the new system.
#include <algorithm>
#include <cctype>
#include <cstring>

#include "BLLRegedit.h"
#include "DownloadLogHelper.h"
#include "FileUtility.h"
#include "OnlineRenewDownloadRun.h"
#include "QXLog.h"
#include "ServiceSettings.h"
#include "StringConvert.h"
#include "ToolList.h"
#include "Utility.h"
#include "WifiProfile.h"
#include "WindowsUtility.h"
#include "drive/diag.h"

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

AppendFile::AppendFile(const std::wstring& path)
    : file_(CreateFileW(path.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ, nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                        nullptr)) {}

bool AppendFile::Write(const char* data, size_t size) {
  if (!Good()) return false;
  while (size > 0) {
    DWORD chunk = static_cast<DWORD>(std::min<size_t>(size, 1u << 30)), done = 0;
    if (!WriteFile(file_, data, chunk, &done, nullptr) || done != chunk) {
      if (GetLastError() == ERROR_SUCCESS) SetLastError(ERROR_DISK_FULL);
      good_ = false;
      return false;
    }
    data += chunk;
    size -= chunk;
  }
  return true;
}

void AppendFile::Close() {
  if (file_ != INVALID_HANDLE_VALUE) CloseHandle(file_);
  file_ = INVALID_HANDLE_VALUE;
}

int32_t GetFileBody(async_http_client::HttpClient& client, uint64_t offset,
                    const std::function<bool(const char*, size_t)>& sink, const std::function<bool()>& stopped) {
  if (offset > 0) client.SetResumeFrom(static_cast<int64_t>(offset));
  client.SetLowSpeedLimit(1);
  client.SetLowSpeedTime(ServiceSettings::Load().stall_seconds);
  const long expected = offset > 0 ? 206 : 200;
  auto receive = [&](const char* data, size_t size) {
    // A 200 to a range request would append the whole file behind its start.
    if (client.GetResponseCode() != expected) return false;
    return sink(data, size);
  };
  auto progress = [&](uint64_t, uint64_t) { return !stopped(); };
  async_http_client::ResponseResult result = client.Get(ToolRequestHeaders(), receive, progress);
  if (result.code != 0) return result.code;
  // A refused answer without a body (a 204, a 416) reaches no sink: still a failed transfer.
  if (!result || result->status != expected) return -1;
  return 0;
}

bool FileMd5Equals(const std::wstring& path, const std::string& md5, const std::function<bool()>& stopped,
                   bool* computed) {
  std::string digest;
  *computed = Utility::GetFileMD5(path, digest, [&stopped](uint64_t, uint64_t) { return !stopped(); });
  return *computed && digest.size() == md5.size() &&
         std::equal(digest.begin(), digest.end(), md5.begin(), [](char a, char b) {
           return tolower(static_cast<unsigned char>(a)) == tolower(static_cast<unsigned char>(b));
         });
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
    uint64_t offset = 0;
    async_http_client::HttpClient client(file.url);
    client.SetConnectTimeout(3000);
    if (Utility::FileExistsNoRedirect(target)) {
      const uint64_t size = static_cast<uint64_t>(std::max<int64_t>(0, Utility::GetFileSize(target)));
      if (size == file.file_size) {
        bool computed = false;
        if (FileMd5Equals(target, file.file_md5, stopped, &computed)) {
          QXLOG_INFO(L"文件：{} 已经存在，跳过下载", target);
          received = size;
          skipped = done = true;
        } else if (computed || !Stopped(run)) {
          if (int rc = Utility::DeletePath(target)) QXLOG_ERROR(L"删除文件：{} 失败，错误码：{}", target, rc);
        }
      } else if (size > file.file_size || daemon) {
        Utility::DeletePath(target);
      } else {
        received = offset = size;
        QXLOG_INFO(L"文件：{} 继续下载，偏移量：{}", target, size);
      }
    }
    if (skipped) break;
    if (Stopped(run)) {
      QXLOG_TRACE("程序关闭，下载任务中断");
      return false;
    }
    AppendFile stream(target);
    if (!stream.IsOpen()) {
      const DWORD error = GetLastError();
      QXLOG_ERROR(L"[在线资源] 下载失败：文件={} URL={} 保存路径={} 原因=无法创建文件 系统错误=0x{:X}", target,
                  file.url, folder, error);
      ReportText(run, L"必要文件下载失败，无法创建该文件");
      return false;
    }
    ResourceWrite write{file, received, stream, folder, target, run};
    const int32_t code = GetFileBody(
        client, offset, [this, &write](const char* data, size_t size) { return OnResourceData(write, data, size); },
        stopped);
    if (write.spaceReported) return false;
    if (received < file.file_size) {
      const uint64_t need = Missing(file.file_size, received) + kOneGiB;
      const std::optional<uint64_t> free = Utility::GetDiskFreeBytes(target);
      if (!free) throw std::runtime_error("free space unknown");
      if (*free < need) {
        QXLOG_ERROR(
            L"[在线资源] 下载失败：文件={} URL={} 已下载={} bytes 目标大小={} bytes 可用空间={} bytes 需求空间={} "
            L"bytes "
            L"原因=磁盘空间不足",
            target, file.url, received, file.file_size, *free, need);
        ReportNeedSpace(run, folder[0], need);
        return false;
      }
      const DWORD error = GetLastError();
      QXLOG_ERROR(L"[在线资源] 下载失败：文件={} URL={} 已下载={} bytes 目标大小={} bytes 错误码=0x{:X} 错误信息={}",
                  target, file.url, received, file.file_size, error, std::string(GetLastErrorText()));
      if (code != 0 && !WinUtil::IsNetworkAvailable()) {
        QXLOG_ERROR(
            L"[在线资源] 下载失败：文件={} URL={} 已下载={} bytes 目标大小={} bytes CURL错误={} 原因=本地网络不可用",
            target, file.url, received, file.file_size, code);
        ReportKind(run, 11);
        return false;
      }
      continue;
    }
    stream.Close();
    bool computed = false;
    if (Utility::FileExistsNoRedirect(target) && Utility::GetFileSize(target) == static_cast<int64_t>(file.file_size) &&
        FileMd5Equals(target, file.file_md5, stopped, &computed)) {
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
  const uint64_t need = Missing(fileSize, write.received) + kOneGiB;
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
