#include "UDiskRenewTransfer.h"

#include <algorithm>
#include <cctype>

#include "FileUtility.h"
#include "ServiceSettings.h"
#include "StringHelper.h"
#include "ToolList.h"
#include "http/CurlHandle.h"
#include "http/HttpClient.h"

namespace UDiskTransferFile {

namespace {

// The blocking client that can tell the reply's status while the body arrives.
class StatusClient : public async_http_client::HttpClient {
 public:
  using HttpClient::HttpClient;
  long Status() const {
    long status = 0;
    handle_->GetInfo(CURLINFO_RESPONSE_CODE, status);
    return status;
  }
};

bool AllOf(const std::string& text, int (*test)(int)) {
  return std::all_of(text.begin(), text.end(), [test](char c) { return test(static_cast<unsigned char>(c)) != 0; });
}

}  // namespace

Fetched Get(const std::string& url, uint64_t resume, const std::shared_ptr<task_scheduler::Context>& context,
            const std::function<bool(const char*, size_t)>& receive) {
  Fetched out;
  StatusClient client(url);
  client.SetConnectTimeout(3000);
  if (resume) client.SetResumeFrom(static_cast<int64_t>(resume));
  // A server that keeps the line open without sending would hold the download (and a cancel) forever.
  client.SetLowSpeedLimit(1);
  client.SetLowSpeedTime(ServiceSettings::Load().stall_seconds);
  const long wanted = resume ? 206 : 200;
  bool checked = false;
  auto sink = [&](const char* data, size_t length) {
    if (!checked) {
      checked = true;
      // An error page or a whole file for a resumed one must not be appended.
      out.refused = client.Status() != wanted;
    }
    return !out.refused && receive(data, length);
  };
  auto progress = [&context](uint64_t, uint64_t) { return context->GetState() != 1; };
  async_http_client::ResponseResult reply = client.Get(ToolRequestHeaders(), sink, progress);
  out.code = reply.code;
  out.status = reply ? reply->status : -1;
  if (out.status != -1 && out.status != wanted) out.refused = true;
  return out;
}

HANDLE OpenForAppend(const std::wstring& path) {
  HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return file;
  LARGE_INTEGER zero{};
  if (!SetFilePointerEx(file, zero, nullptr, FILE_END)) {
    const DWORD error = GetLastError();
    CloseHandle(file);
    SetLastError(error);
    return INVALID_HANDLE_VALUE;
  }
  return file;
}

bool WriteAll(HANDLE file, const char* data, size_t length) {
  while (length > 0) {
    const DWORD chunk = static_cast<DWORD>(std::min<size_t>(length, 1u << 30));
    DWORD done = 0;
    if (!WriteFile(file, data, chunk, &done, nullptr)) return false;
    if (done != chunk) {
      SetLastError(ERROR_DISK_FULL);
      return false;
    }
    data += chunk;
    length -= chunk;
  }
  return true;
}

bool IsComplete(const std::wstring& path, uint64_t size, const std::string& md5,
                const std::shared_ptr<task_scheduler::Context>& context) {
  if (!Utility::FileExistsNoRedirect(path) || static_cast<uint64_t>(Utility::GetFileSize(path)) != size) return false;
  std::string digest;
  if (!Utility::GetFileMD5(path, digest, [&context](uint64_t, uint64_t) { return context->GetState() != 1; }))
    return false;
  return !md5.empty() && StrToLowerA(digest) == StrToLowerA(md5);
}

bool IsPlainName(const std::string& name) {
  if (name.empty() || name.size() > 100 || name == "." || name == ".." || name.back() == '.') return false;
  return std::all_of(name.begin(), name.end(),
                     [](char c) { return isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '-' || c == '_'; });
}

bool IsImageName(const std::string& md5, const std::string& suffix) {
  return md5.size() == 32 && AllOf(md5, isxdigit) && !suffix.empty() && suffix.size() <= 8 && AllOf(suffix, isalnum);
}

int32_t StepPercent(double p, int k, int n) {
  if (n <= 0) return 0;
  return static_cast<int32_t>(p / n + (100.0 / n) * (k - 1));
}

}  // namespace UDiskTransferFile
