#include "DownloadTransfer.h"

#include <algorithm>
#include <cctype>

#include "ByteSizeTime.h"
#include "FileUtility.h"
#include "QXLog.h"
#include "ServiceSettings.h"
#include "StringConvert.h"
#include "ToolList.h"
#include "Utility.h"
#include "WindowsUtility.h"
#include "diskio/log.h"
#include "http/HttpClient.h"

namespace DownloadTransfer {

namespace {

constexpr uint64_t kSpareSpace = 1073741824ull;  // 1 GiB

bool AllChars(const std::string& text, int (*test)(int)) {
  return std::all_of(text.begin(), text.end(), [test](char c) { return test(static_cast<unsigned char>(c)) != 0; });
}

uint64_t SizeOf(const std::wstring& path) {
  return static_cast<uint64_t>(std::max<int64_t>(0, Utility::GetFileSize(path)));
}

void DeleteLogged(const std::wstring& path) {
  if (int rc = Utility::DeletePath(path)) QXLOG_ERROR(L"删除文件：{} 失败，错误码：{}", path, rc);
}

}  // namespace

bool IsPlainFileName(const std::string& name) {
  if (name.empty() || name.size() > 100 || name == "." || name == ".." || name.back() == '.') return false;
  return std::all_of(name.begin(), name.end(),
                     [](char c) { return isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '-' || c == '_'; });
}

bool IsImageFileName(const std::string& md5, const std::string& suffix) {
  return md5.size() == 32 && AllChars(md5, isxdigit) && !suffix.empty() && suffix.size() <= 8 &&
         AllChars(suffix, isalnum);
}

Body Fetch(const std::string& url, uint64_t offset, const std::function<bool(const char*, size_t)>& sink,
           const StopQuery& stopped) {
  Body out;
  async_http_client::HttpClient client(url);
  client.SetConnectTimeout(3000);
  if (offset > 0) client.SetResumeFrom(static_cast<int64_t>(offset));
  // A server that keeps the line open without sending would hold the download (and a cancel) forever.
  client.SetLowSpeedLimit(1);
  client.SetLowSpeedTime(ServiceSettings::Load().stall_seconds);
  const long wanted = offset > 0 ? 206 : 200;
  bool checked = false;
  auto receive = [&](const char* data, size_t size) {
    if (!checked) {
      checked = true;
      // An error page, or the whole file behind a resumed part, must not reach the file.
      out.refused = client.GetResponseCode() != wanted;
    }
    return !out.refused && sink(data, size);
  };
  auto progress = [&stopped](uint64_t, uint64_t) { return !stopped(); };
  async_http_client::ResponseResult reply = client.Get(ToolRequestHeaders(), receive, progress);
  out.code = reply.code;
  out.status = reply ? reply->status : -1;
  // A refused answer without a body (a 204, a 416) reaches no sink: still refused.
  if (out.status != -1 && out.status != wanted) out.refused = true;
  return out;
}

AppendFile::AppendFile(const std::wstring& path)
    : file_(CreateFileW(path.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ, nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                        nullptr)) {}

bool AppendFile::Write(const char* data, size_t size) {
  if (!Good()) return false;
  while (size > 0) {
    const DWORD chunk = static_cast<DWORD>(std::min<size_t>(size, 1u << 30));
    DWORD done = 0;
    const BOOL wrote = WriteFile(file_, data, chunk, &done, nullptr);
    if (!wrote || done != chunk) {
      // A write that succeeds with fewer bytes found the volume full.
      if (wrote || GetLastError() == ERROR_SUCCESS) SetLastError(ERROR_DISK_FULL);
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

bool DigestEquals(const std::wstring& path, const std::string& md5, const StopQuery& stopped, bool* computed) {
  std::string digest;
  *computed = Utility::GetFileMD5(path, digest, [&stopped](uint64_t, uint64_t) { return !stopped(); });
  return *computed && digest.size() == md5.size() &&
         std::equal(digest.begin(), digest.end(), md5.begin(), [](char a, char b) {
           return tolower(static_cast<unsigned char>(a)) == tolower(static_cast<unsigned char>(b));
         });
}

bool IsComplete(const std::wstring& path, uint64_t size, const std::string& md5, const StopQuery& stopped,
                bool* computed) {
  bool read = false;
  const bool equal =
      Utility::FileExistsNoRedirect(path) && SizeOf(path) == size && DigestEquals(path, md5, stopped, &read);
  if (computed) *computed = read;
  return equal;
}

Existing Examine(const std::wstring& path, uint64_t size, const std::string& md5, const StopQuery& stopped,
                 bool resumable) {
  Existing out;
  if (!Utility::FileExistsNoRedirect(path)) return out;
  const uint64_t present = SizeOf(path);
  if (present == size) {
    bool computed = false;
    if (DigestEquals(path, md5, stopped, &computed)) return {Found::kComplete, present};
    if (computed || !stopped()) DeleteLogged(path);
  } else if (present > size || !resumable) {
    DeleteLogged(path);
  } else {
    out = {Found::kPartial, present};
  }
  return out;
}

ShortEnd JudgeShortTransfer(const ShortTransfer& t, uint64_t* need) {
  *need = SaturatingAdd(t.missing, kSpareSpace);
  const std::optional<uint64_t> free = Utility::GetDiskFreeBytes(t.path);
  if (!free) {
    QXLOG_ERROR(L"{} 下载失败：文件={} URL={} 已下载={} bytes 目标大小={} bytes 原因=无法读取可用空间", t.tag, t.path,
                t.url, t.received, t.expected);
    return ShortEnd::kFreeUnknown;
  }
  if (*free < *need) {
    QXLOG_ERROR(
        L"{} 下载失败：文件={} URL={} 已下载={} bytes 目标大小={} bytes 可用空间={} bytes 需求空间={} bytes "
        L"原因=磁盘空间不足",
        t.tag, t.path, t.url, t.received, t.expected, *free, *need);
    return ShortEnd::kNoSpace;
  }
  QXLOG_ERROR(L"{} 下载失败：文件={} URL={} 已下载={} bytes 目标大小={} bytes 错误码=0x{:X} 错误信息={}", t.tag, t.path,
              t.url, t.received, t.expected, t.error, Utf8ToUnicode(GetLastErrorText()));
  if (t.curlCode && *t.curlCode == 0) return ShortEnd::kRetry;
  if (WinUtil::IsNetworkAvailable()) return ShortEnd::kRetry;
  if (t.curlCode)
    QXLOG_ERROR(L"{} 下载失败：文件={} URL={} 已下载={} bytes 目标大小={} bytes CURL错误={} 原因=本地网络不可用", t.tag,
                t.path, t.url, t.received, t.expected, *t.curlCode);
  else
    QXLOG_ERROR(L"{} 下载失败：文件={} URL={} 已下载={} bytes 目标大小={} bytes 原因=本地网络不可用", t.tag, t.path,
                t.url, t.received, t.expected);
  return ShortEnd::kNoNetwork;
}

}  // namespace DownloadTransfer
