// The pipeline's image stage: a complete image with its digest stays; otherwise the P2SP SDK, and
// when that leaves no verified image, HTTP with resume.
#include <algorithm>
#include <stdexcept>

#include "DownloadLogHelper.h"
#include "FileUtility.h"
#include "OnlineRenewDownloadRun.h"
#include "QXLog.h"
#include "RequestSign.h"
#include "StringConvert.h"
#include "Utility.h"
#include "XLDownloaderHelper.h"

namespace {

// The image's names for one run.
struct ImageNames {
  std::wstring folder;  // I
  std::wstring name;    // N
  std::wstring target;  // T
  std::string p2sp;     // the address with the CDN path in place of "{sp}"
  std::string http;     // the address without "{sp}"
};

std::string ReplaceFirst(std::string text, const std::string& what, const std::string& with) {
  const size_t at = text.find(what);
  if (at != std::string::npos) text.replace(at, what.size(), with);
  return text;
}

ImageNames NamesOf(const std::wstring& work, const MirrorInfo& mirror) {
  ImageNames n;
  n.folder = work + L"\\image";
  n.name = Utf8ToUnicode(mirror.mirror_md5 + "." + mirror.mirror_suffix);
  n.target = n.folder + L"\\" + n.name;
  n.p2sp = ReplaceFirst(mirror.mirror_url, "{sp}", UnicodeToUtf8(GetDownloadCdnPath()));
  n.http = ReplaceFirst(mirror.mirror_url, "{sp}", "");
  return n;
}

uint64_t SizeOf(const std::wstring& path) {
  return static_cast<uint64_t>(std::max<int64_t>(0, Utility::GetFileSize(path)));
}

// The catalogue's count read as the unsigned byte count it is: a size past 2^63 stays a size no
// drive holds, not an empty image.
uint64_t SizeOf(const MirrorInfo& mirror) { return static_cast<uint64_t>(mirror.mirror_size); }

void DeleteLogged(const std::wstring& path) {
  if (int rc = Utility::DeletePath(path)) QXLOG_ERROR(L"删除文件：{} 失败，错误码：{}", path, rc);
}

}  // namespace

bool OnlineRenewDownloadHandler::DownloadImage(Run& run) {
  try {
    bool ended = false;
    if (DownloadImageP2sp(run, &ended)) return true;
    if (ended) return false;
  } catch (const std::exception& e) {
    // Whatever went wrong with the SDK, HTTP gets its turn.
    QXLOG_INFO("P2SP: {}", e.what());
  }
  return DownloadImageHttp(run);
}

bool OnlineRenewDownloadHandler::DownloadImageP2sp(Run& run, bool* ended) {
  const MirrorInfo& mirror = run.system.mirror;
  const uint64_t total = SizeOf(mirror);
  const ImageNames n = NamesOf(run.work, mirror);
  auto stopped = [this, &run] { return Stopped(run); };
  // The SDK does not take up a part of ours: only a complete image stays.
  if (DownloadTransfer::Examine(n.target, total, mirror.mirror_md5, stopped, false).found ==
      DownloadTransfer::Found::kComplete)
    return true;
  const int64_t start = NowSeconds();
  uint64_t received = 0;
  const XLSdkCalls* sdk = XLDownloaderHelper::Sdk();
  for (int passes = 3; --passes != 0;) {
    if (Stopped(run)) {
      QXLOG_TRACE("程序关闭，下载任务中断");
      *ended = true;
      return false;
    }
    const uint64_t id = XLDownloaderHelper::GetTaskID(UnicodeToUtf8(n.folder), UnicodeToUtf8(n.name), n.p2sp);
    if (sdk && sdk->startTask(id) == 0) {
      while (!Stopped(run)) {
        XLTaskState state{};
        // A query that fails ends the pass: the SDK would not answer the next one either.
        if (sdk->getTaskState(id, &state) != 0) break;
        if (state.totalSize != 0) {
          progress_[kSystemPercent] = static_cast<int32_t>(static_cast<double>(state.downloadedSize) /
                                                           static_cast<double>(state.totalSize) * 100.0);
          received = state.downloadedSize;
        }
        if (state.status == kXLStatusFinished || state.status == kXLStatusFailed) break;
        pause_.Pause(100);
      }
      pause_.Pause(3000);
      for (;;) {
        if (!pause_.Pause(100)) break;
        XLTaskState state{};
        const int32_t queried = sdk->getTaskState(id, &state);
        if (queried == 0 && state.status != kXLStatusDownloading) break;
        // A task whose state cannot be read is stopped all the same: left running, it would
        // write into the image folder beside the HTTP transfer.
        sdk->stopTask(id);
        if (queried != 0) break;
      }
      pause_.Pause(3000);
    }
    if (Stopped(run)) {
      *ended = true;
      return false;
    }
    if (progress_[kSystemPercent].load() == 100) {
      if (std::unique_ptr<XLTaskDb> db = XLDownloaderHelper::TaskDb(); db && XLDownloaderHelper::OpenTaskDb(*db))
        XLDownloaderHelper::DeleteTaskRecord(*db, static_cast<int64_t>(id));
      std::vector<std::wstring> entries;
      Utility::FindFilesRecursive(n.folder, entries, 1, L"*");
      for (const std::wstring& entry : entries) {
        if (entry.find(n.name) == std::wstring::npos) continue;
        if (SizeOf(entry) != total) {
          Utility::DeletePath(entry);
        } else if (entry != n.target) {
          Utility::DeletePath(n.target);
          Utility::ShellMove(entry, n.target);
        }
      }
      DownloadLogHelper::UploadDownloadLog(n.p2sp, "xl", total, start, NowSeconds(), total, 8);
      break;
    }
    const DWORD error = GetLastError();
    const DownloadTransfer::ShortTransfer transfer{
        L"[在线系统镜像]", n.target, Utf8ToUnicode(n.p2sp), received, total, total, error, std::nullopt};
    if (ShortTransferEnds(run, transfer, n.folder[0])) {
      *ended = true;
      return false;
    }
  }
  // The image counts only with the catalogue's digest; a wrong one goes, and HTTP fetches it anew.
  bool computed = false;
  if (DownloadTransfer::IsComplete(n.target, total, mirror.mirror_md5, stopped, &computed)) return true;
  if (computed) DeleteLogged(n.target);
  QXLOG_ERROR(L"[在线系统镜像] 下载失败：文件={} URL={} 已下载={} bytes 目标大小={} bytes 原因=迅雷下载不完整", n.name,
              n.p2sp, received, total);
  throw std::runtime_error("Download not complete");
}

bool OnlineRenewDownloadHandler::DownloadImageHttp(Run& run) {
  const MirrorInfo& mirror = run.system.mirror;
  const uint64_t total = SizeOf(mirror);
  const ImageNames n = NamesOf(run.work, mirror);
  auto stopped = [this, &run] { return Stopped(run); };
  const int64_t start = NowSeconds();
  bool complete = false;
  uint64_t logged = 0;
  for (int passes = 3; --passes != 0;) {
    if (Stopped(run)) return false;
    uint64_t received = 0;
    const DownloadTransfer::Existing present =
        DownloadTransfer::Examine(n.target, total, mirror.mirror_md5, stopped, true);
    if (present.found == DownloadTransfer::Found::kComplete) {
      complete = true;
      break;
    }
    if (present.found == DownloadTransfer::Found::kPartial) logged = received = present.size;
    const uint64_t offset = received;
    if (Stopped(run)) {
      QXLOG_TRACE("程序关闭，下载任务中断");
      return false;
    }
    DownloadTransfer::AppendFile stream(n.target);
    if (!stream.IsOpen()) {
      const DWORD error = GetLastError();
      QXLOG_ERROR(L"[在线系统镜像] 下载失败：文件={} URL={} 保存路径={} 原因=无法创建文件 系统错误=0x{:X}", n.target,
                  n.http, n.folder, error);
      ReportText(run, L"系统镜像文件下载失败，无法创建该文件");
      return false;
    }
    for (const wchar_t* suffix : {L".xltd", L".xltd.cfg"})
      if (Utility::FileExistsNoRedirect(n.target + suffix)) Utility::DeleteFileNoRedirect(n.target + suffix);
    ImageWrite write{received, logged, stream, run};
    const int32_t code = TransferCode(DownloadTransfer::Fetch(
        n.http, offset, [this, &write](const char* data, size_t size) { return OnImageData(write, data, size); },
        stopped));
    if (received < total) {
      const DWORD error = GetLastError();
      const DownloadTransfer::ShortTransfer transfer{
          L"[在线系统镜像]", n.target, Utf8ToUnicode(n.http), logged, total, total - received, error, code};
      if (ShortTransferEnds(run, transfer, n.folder[0])) return false;
      continue;
    }
    stream.Close();
    if (DownloadTransfer::IsComplete(n.target, total, mirror.mirror_md5, stopped)) {
      complete = true;
      DownloadLogHelper::UploadDownloadLog(n.http, "http", total, start, NowSeconds(), total, 200);
      break;
    }
    // A wrong digest: the next pass deletes it and starts again.
  }
  if (complete) return true;
  if (Stopped(run)) return false;
  const uint64_t shown = Utility::FileExistsNoRedirect(n.target) ? SizeOf(n.target) : logged;
  QXLOG_ERROR(L"[在线系统镜像] 下载失败：文件={} URL={} 已下载={} bytes 目标大小={} bytes 原因=HTTP下载不完整", n.name,
              n.http, shown, total);
  ReportText(run, L"系统镜像下载失败，请重试");
  return false;
}

bool OnlineRenewDownloadHandler::OnImageData(ImageWrite& write, const char* data, size_t size) {
  write.received += size;
  write.logged = write.received;
  write.stream.Write(data, size);
  const uint64_t total = SizeOf(write.run.system.mirror);
  double percent = total ? static_cast<double>(write.received) / static_cast<double>(total) * 100.0 - 1.0 : 0.0;
  progress_[kSystemPercent] = static_cast<int32_t>(std::clamp(percent, 0.0, 99.0));
  return size != 0 && !Stopped(write.run) && write.stream.Good();
}
