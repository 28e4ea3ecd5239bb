// The resources and the system image of the USB download, each checked by size and MD5 before it
// counts as complete.
#include <ctime>
#include <functional>
#include <stdexcept>

#include "BLLRegedit.h"
#include "DownloadLogHelper.h"
#include "DownloadTransfer.h"
#include "FileUtility.h"
#include "QXLog.h"
#include "RequestSign.h"
#include "SrvProduct.h"
#include "StringConvert.h"
#include "UDiskRenewDownloadHandler.h"
#include "Utility.h"
#include "XLDownloaderHelper.h"
#include "diskio/log.h"

namespace {

constexpr uint8_t kXLStatusStopped = 7;

const char* const kPeNames[] = {"boot"};
const char* const kUpgradeNames[] = {"win7-fix-KB4490628-x64",      "win7-fix-KB4490628-x86",
                                     "Windows6.1-KB2990941-v3-x64", "Windows6.1-KB2990941-v3-x86",
                                     "Windows6.1-KB3087873-v2-x64", "Windows6.1-KB3087873-v2-x86",
                                     "win7-fix-KB4474419-v3-x64",   "win7-fix-KB4474419-v3-x86"};
const char* const kDriverNames[] = {"Devices_Win7x86_db",  "Devices_Win7x86_7z",  "Devices_Win7x64_db",
                                    "Devices_Win7x64_7z",  "Devices_Win10x86_db", "Devices_Win10x86_7z",
                                    "Devices_Win10x64_db", "Devices_Win10x64_7z"};

template <size_t N>
bool Listed(const char* const (&names)[N], const std::string& name) {
  for (const char* n : names)
    if (name == n) return true;
  return false;
}

bool IsDaemon(const std::string& name) { return name == "DaemonX64_v1.1" || name == "DaemonX86_v1.1"; }

// "x64" or "x86" beside the program's folder, made when missing (a failure shows later).
std::wstring DaemonFolder(const std::string& name) {
  std::wstring parent = Utility::GetModuleDir();
  parent = parent.substr(0, parent.find_last_of(L"\\/"));
  std::wstring folder = parent + (name == "DaemonX64_v1.1" ? L"\\x64" : L"\\x86");
  if (!Utility::IsDirectoryNoRedirect(folder)) CreateDirectoryW(folder.c_str(), nullptr);
  return folder;
}

std::wstring TargetFolder(const std::wstring& work, const std::string& name) {
  const bool plus = CBLLRegedit::IsEnablePePlus();
  if (Listed(kPeNames, name) || name == (plus ? "QXWinPE_Plus_online" : "QXWinPE_v2.3_online") ||
      name == (plus ? "QXWinPE_Plus_udisk" : "QXWinPE_v2.3_udisk"))
    return work + L"\\pe";
  if (Listed(kUpgradeNames, name)) return work + L"\\upgrades";
  if (Listed(kDriverNames, name)) return work + L"\\driver";
  if (IsDaemon(name)) return DaemonFolder(name);
  return L"";
}

std::wstring W(const std::string& utf8) { return Utf82UnicodeStr(utf8); }

// After a transfer: a refused reply (and a refused resume with it) or nothing at all leaves no file.
void DropUnusable(const std::wstring& path, const DownloadTransfer::Body& got) {
  if (got.refused || (Utility::FileExistsNoRedirect(path) && Utility::GetFileSize(path) == 0))
    Utility::DeletePath(path);
}

// One GET into t's file from byte `resume` on. A refused reply leaves no file (a refused resume
// deletes the part) and counts no byte.
DownloadTransfer::Body FetchInto(const wchar_t* tag, const std::wstring& path, const std::string& address,
                                 uint64_t resume, UDiskTransfer& t, DownloadTransfer::AppendFile& file,
                                 const std::function<bool(const char*, size_t)>& sink,
                                 const DownloadTransfer::StopQuery& stopped) {
  t.file = &file;
  const DownloadTransfer::Body got = DownloadTransfer::Fetch(address, resume, sink, stopped);
  file.Close();
  DropUnusable(path, got);
  if (got.refused) {
    QXLOG_ERROR(L"{} 下载失败：文件={} URL={} 状态码={} 原因=服务器应答不可用", tag, path, W(address), got.status);
    t.running = 0;
  }
  return got;
}

// p percent of item k (from 1) of n, in whole percent of all n.
int32_t StepPercent(double p, int k, int n) {
  if (n <= 0) return 0;
  return static_cast<int32_t>(p / n + (100.0 / n) * (k - 1));
}

// What a short HTTP transfer into t leaves to judge.
DownloadTransfer::ShortTransfer ShortOf(const wchar_t* tag, const std::wstring& path, const std::wstring& url,
                                        const UDiskTransfer& t, int32_t curlCode) {
  return {tag, path, url, t.running, t.expected, t.expected - t.running, t.writeError, curlCode};
}

std::string ReplaceFirst(std::string text, const std::string& what, const std::string& with) {
  const size_t at = text.find(what);
  if (at != std::string::npos) text.replace(at, what.size(), with);
  return text;
}

}  // namespace

// ---- resources

bool UDiskRenewDownloadHandler::DownloadResource(const std::shared_ptr<task_scheduler::Context>& context,
                                                 const ResourceFileInfo& entry, int position, int count) {
  const int64_t start = _time64(nullptr);
  if (!Pause(1000) || Stopped(context)) return false;
  const std::wstring folder = TargetFolder(downloadFolder_, entry.name);
  const std::wstring url = W(entry.url);
  if (folder.empty()) {
    QXLOG_ERROR(L"[U盘资源] 下载失败：文件={} URL={} 目标目录={} 原因=无法定位存放目录", W(entry.file_name), url,
                folder);
    ShowErrorText(context, L"必要文件下载失败，请重试");
    return false;
  }
  const std::wstring path = folder + L"\\" + W(entry.file_name);
  const uint64_t size = entry.file_size;
  auto stopped = [&context] { return Stopped(context); };
  bool complete = false;
  uint64_t downloaded = 0;
  for (int attempt = 3; --attempt > 0;) {
    if (Stopped(context)) return false;
    UDiskTransfer t;
    t.expected = size;
    t.position = position;
    t.count = count;
    t.context = context;
    // A daemon is never resumed: the one beside the program may be another build's.
    const DownloadTransfer::Existing present =
        DownloadTransfer::Examine(path, size, entry.file_md5, stopped, !IsDaemon(entry.name));
    if (present.found == DownloadTransfer::Found::kComplete) {
      complete = true;
      downloaded = present.size;
    } else if (present.found == DownloadTransfer::Found::kPartial) {
      t.running = downloaded = present.size;
      QXLOG_INFO(L"文件：{} 继续下载，偏移量：{}", path, present.size);
    }
    if (Stopped(context)) return false;
    if (complete) break;
    const uint64_t resume = t.running;
    DownloadTransfer::AppendFile file(path);
    if (!file.IsOpen()) {
      const DWORD error = GetLastError();
      QXLOG_ERROR(L"[U盘资源] 下载失败：文件={} URL={} 保存路径={} 原因=无法创建文件 系统错误=0x{:X}", path, url,
                  folder, error);
      ShowErrorText(context, L"必要文件下载失败，无法创建该文件");
      return false;
    }
    const DownloadTransfer::Body got = FetchInto(
        L"[U盘资源]", path, entry.url, resume, t, file,
        [this, &t](const char* data, size_t length) { return OnResourceData(t, data, length); }, stopped);
    downloaded = t.running;
    if (t.running < size) {
      if (ShortTransferEnds(context, ShortOf(L"[U盘资源]", path, url, t, got.code))) return false;
      continue;
    }
    if (Stopped(context)) return false;
    if (DownloadTransfer::IsComplete(path, size, entry.file_md5, stopped)) {
      complete = true;
      break;
    }
    if (Stopped(context)) return false;
    // A failing attempt leaves nothing behind that a later run would resume or trust.
    Utility::DeletePath(path);
  }
  if (!complete) {
    QXLOG_ERROR(L"[U盘资源] 下载失败：文件={} URL={} 已下载={} bytes 目标大小={} bytes 原因=文件不完整或校验失败",
                W(entry.file_name), url, downloaded, size);
    ShowErrorText(context, L"必要文件下载失败，请重试");
    return false;
  }
  QXLOG_INFO(L"文件：{} 下载完成", W(entry.file_name));
  DownloadLogHelper::UploadDownloadLog(entry.url, "http", size, start, _time64(nullptr), size, 200);
  filePercent_ = StepPercent(100, position, count);
  ++fileCount_;
  return true;
}

bool UDiskRenewDownloadHandler::OnResourceData(UDiskTransfer& t, const char* data, size_t length) {
  t.running += length;
  const bool written = t.file->Write(data, length);
  if (!written) t.writeError = GetLastError();
  const double item = t.expected ? static_cast<double>(t.running) / static_cast<double>(t.expected) * 100.0 : 0.0;
  filePercent_ = StepPercent(item, t.position, t.count);
  return length > 0 && !Stopped(t.context) && written;
}

bool UDiskRenewDownloadHandler::ShortTransferEnds(const std::shared_ptr<task_scheduler::Context>& context,
                                                  const DownloadTransfer::ShortTransfer& transfer) {
  uint64_t need = 0;
  switch (DownloadTransfer::JudgeShortTransfer(transfer, &need)) {
    case DownloadTransfer::ShortEnd::kRetry:
      return false;
    case DownloadTransfer::ShortEnd::kNoSpace:
    case DownloadTransfer::ShortEnd::kFreeUnknown:
      // The drive the file is written to: the daemons lie beside the program, not in the work folder.
      ShowNeedSpace(context, transfer.path[0], need);
      return true;
    case DownloadTransfer::ShortEnd::kNoNetwork:
      ShowError(context, 3);
      return true;
  }
  return false;
}

// ---- the system image

bool UDiskRenewDownloadHandler::DownloadImage(const std::shared_ptr<task_scheduler::Context>& context) {
  const MirrorInfo& mirror = system_->mirror;
  const std::wstring path = downloadFolder_ + L"\\image\\" + W(mirror.mirror_md5 + "." + mirror.mirror_suffix);
  const uint64_t size = static_cast<uint64_t>(std::max<int64_t>(0, mirror.mirror_size));
  auto stopped = [&context] { return Stopped(context); };
  try {
    // A part stays for HTTP to resume.
    if (DownloadTransfer::Examine(path, size, mirror.mirror_md5, stopped, true).found ==
        DownloadTransfer::Found::kComplete)
      return true;
    if (Stopped(context)) return false;
    bool ended = false;
    if (DownloadImageP2sp(context, &ended)) return true;
    if (ended) return false;
    QXLOG_ERROR(L"[U盘系统镜像] 下载失败：文件={} URL={} 已下载={} bytes 目标大小={} bytes 原因=迅雷下载不完整",
                W(mirror.mirror_md5 + "." + mirror.mirror_suffix), W(mirror.mirror_url), SizeIfAny(path), size);
    throw std::runtime_error("Download not complete");
  } catch (const std::exception&) {
    return DownloadImageHttp(context);
  }
}

uint64_t UDiskRenewDownloadHandler::SizeIfAny(const std::wstring& path) {
  return Utility::FileExistsNoRedirect(path) ? static_cast<uint64_t>(std::max<int64_t>(0, Utility::GetFileSize(path)))
                                             : 0;
}

bool UDiskRenewDownloadHandler::DownloadImageP2sp(const std::shared_ptr<task_scheduler::Context>& context,
                                                  bool* ended) {
  const MirrorInfo& mirror = system_->mirror;
  const std::wstring folder = downloadFolder_ + L"\\image";
  const std::string name = mirror.mirror_md5 + "." + mirror.mirror_suffix;
  const std::wstring path = folder + L"\\" + W(name);
  const uint64_t size = static_cast<uint64_t>(mirror.mirror_size);
  const std::string address = ReplaceFirst(mirror.mirror_url, "{sp}", StrW2Utf8(GetDownloadCdnPath()));
  const int64_t start = _time64(nullptr);
  auto stopped = [&context] { return Stopped(context); };
  uint64_t running = 0;
  *ended = true;
  for (int attempt = 3; --attempt > 0;) {
    if (Stopped(context)) {
      QXLOG_TRACE(L"程序关闭，下载任务中断");
      return false;
    }
    const uint64_t id = XLDownloaderHelper::GetTaskID(StrW2Utf8(folder), name, address);
    const XLSdkCalls* sdk = XLDownloaderHelper::Sdk();
    int32_t percent = 0;
    if (sdk && id && sdk->startTask(id) == 0) {
      for (;;) {
        if (Stopped(context)) break;
        XLTaskState state{};
        // A state that cannot be read, or a task that no longer runs, would hold the poll forever.
        if (sdk->getTaskState(id, &state) != 0 || state.status == kXLStatusStopped) break;
        if (state.totalSize > 0) {
          percent = static_cast<int32_t>(static_cast<double>(state.downloadedSize) /
                                         static_cast<double>(state.totalSize) * 100.0);
          systemPercent_ = percent;
        }
        running = state.downloadedSize;
        if (state.status == kXLStatusFinished || state.status == kXLStatusFailed) break;
        if (!Pause(100)) return false;
      }
      if (!Pause(3000)) return false;
      for (;;) {
        if (!Pause(100)) return false;
        XLTaskState state{};
        if (sdk->getTaskState(id, &state) != 0 || state.status != kXLStatusDownloading) break;
        sdk->stopTask(id);
      }
      if (!Pause(3000)) return false;
    }
    if (Stopped(context)) return false;
    if (percent == 100) {
      if (auto db = XLDownloaderHelper::TaskDb(); db && XLDownloaderHelper::OpenTaskDb(*db))
        XLDownloaderHelper::DeleteTaskRecord(*db, static_cast<int64_t>(id));
      std::vector<std::wstring> files;
      Utility::FindFilesRecursive(folder, files, 1, L"*");
      for (const std::wstring& file : files) {
        if (file.find(W(mirror.mirror_md5)) == std::wstring::npos) continue;
        if (static_cast<uint64_t>(Utility::GetFileSize(file)) != size) {
          Utility::DeletePath(file);
        } else if (file != path) {
          Utility::DeletePath(path);
          Utility::ShellMove(file, path);
        }
      }
      // Peer data reaches the stick only with the catalogue's digest.
      if (!DownloadTransfer::IsComplete(path, size, mirror.mirror_md5, stopped)) {
        if (Stopped(context)) return false;
        QXLOG_ERROR(L"[U盘系统镜像] 下载失败：文件={} URL={} 已下载={} bytes 目标大小={} bytes 原因=校验失败", path,
                    W(address), running, size);
        Utility::DeletePath(path);
        *ended = false;
        return false;
      }
      DownloadLogHelper::UploadDownloadLog(address, "xl", size, start, _time64(nullptr), size, 8);
      return true;
    }
    const DWORD error = GetLastError();
    const DownloadTransfer::ShortTransfer transfer{L"[U盘系统镜像]", path, W(address), running, size, size, error,
                                                   std::nullopt};
    if (ShortTransferEnds(context, transfer)) return false;
  }
  *ended = false;
  return false;
}

bool UDiskRenewDownloadHandler::DownloadImageHttp(const std::shared_ptr<task_scheduler::Context>& context) {
  const MirrorInfo& mirror = system_->mirror;
  const std::wstring folder = downloadFolder_ + L"\\image";
  const std::wstring name = W(mirror.mirror_md5 + "." + mirror.mirror_suffix);
  const std::wstring path = folder + L"\\" + name;
  const uint64_t size = static_cast<uint64_t>(mirror.mirror_size);
  const std::string address = ReplaceFirst(mirror.mirror_url, "{sp}", "");
  const std::wstring url = W(address);
  const int64_t start = _time64(nullptr);
  auto stopped = [&context] { return Stopped(context); };
  uint64_t running = 0;
  for (int attempt = 3; --attempt > 0;) {
    if (Stopped(context)) return false;
    UDiskTransfer t;
    t.expected = size;
    t.context = context;
    const DownloadTransfer::Existing present = DownloadTransfer::Examine(path, size, mirror.mirror_md5, stopped, true);
    if (present.found == DownloadTransfer::Found::kComplete) return true;
    if (present.found == DownloadTransfer::Found::kPartial) t.running = present.size;
    if (Stopped(context)) {
      QXLOG_TRACE(L"程序关闭，下载任务中断");
      return false;
    }
    const uint64_t resume = t.running;
    DownloadTransfer::AppendFile file(path);
    if (!file.IsOpen()) {
      QXLOG_ERROR(L"[U盘系统镜像] 下载失败：文件={} URL={} 保存路径={} 原因=无法创建文件 系统错误=0x{:X}", path, url,
                  folder, GetLastError());
      ShowErrorText(context, L"系统镜像文件下载失败，无法创建该文件");
      return false;
    }
    for (const wchar_t* temp : {L".xltd", L".xltd.cfg"})
      if (Utility::FileExistsNoRedirect(path + temp)) Utility::DeleteFileNoRedirect(path + temp);
    const DownloadTransfer::Body got = FetchInto(
        L"[U盘系统镜像]", path, address, resume, t, file,
        [this, &t](const char* data, size_t length) { return OnImageData(t, data, length); }, stopped);
    running = t.running;
    if (t.running >= size) {
      if (Stopped(context)) return false;
      if (DownloadTransfer::IsComplete(path, size, mirror.mirror_md5, stopped)) {
        DownloadLogHelper::UploadDownloadLog(address, "http", size, start, _time64(nullptr), size, 200);
        return true;
      }
      if (Stopped(context)) return false;
      QXLOG_ERROR(L"[U盘系统镜像] 下载失败：文件={} URL={} 已下载={} bytes 目标大小={} bytes 原因=校验失败", path, url,
                  t.running, size);
      Utility::DeletePath(path);
      continue;
    }
    if (ShortTransferEnds(context, ShortOf(L"[U盘系统镜像]", path, url, t, got.code))) return false;
  }
  const uint64_t shown = Utility::FileExistsNoRedirect(path) ? SizeIfAny(path) : running;
  QXLOG_ERROR(L"[U盘系统镜像] 下载失败：文件={} URL={} 已下载={} bytes 目标大小={} bytes 原因=HTTP下载不完整", name,
              url, shown, size);
  ShowErrorText(context, L"系统镜像下载失败，请重试");
  return false;
}

bool UDiskRenewDownloadHandler::OnImageData(UDiskTransfer& t, const char* data, size_t length) {
  t.running += length;
  if (t.file->Write(data, length)) {
    const double percent = t.expected ? static_cast<double>(t.running) / static_cast<double>(t.expected) * 100.0 : 0.0;
    systemPercent_ = std::min(99, static_cast<int32_t>(percent));
    return length > 0 && !Stopped(t.context);
  }
  t.writeError = GetLastError();
  // The panel follows once the transfer has ended, with what the volume then has.
  if (t.writeError == ERROR_DISK_FULL)
    QXLOG_ERROR(L"[U盘系统镜像] 下载失败：已下载={} bytes 目标大小={} bytes 原因=磁盘空间不足(写入失败)", t.running,
                t.expected);
  else
    QXLOG_ERROR(L"[U盘系统镜像] 下载失败：已下载={} bytes 目标大小={} bytes 错误码=0x{:X} 错误信息={}", t.running,
                t.expected, t.writeError, W(GetLastErrorText()));
  return false;
}
