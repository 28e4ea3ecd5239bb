// qxdev p2sp: the P2SP downloader as the download steps and the last shutdown step use it.
#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "BLLUserMgr.h"
#include "FileHelper.h"
#include "MD5.h"
#include "ProductConfig.h"
#include "QXLog.h"
#include "ServiceSettings.h"
#include "XLDownloaderHelper.h"
#include "http/HttpClient.h"
#include "qxdev.h"

namespace {

const char kFamily[] = "p2sp";
constexpr DWORD kPollMs = 100, kSettleMs = 3000;

struct Options {
  std::vector<std::string> positional;
  std::string server, ca;
  std::optional<uint64_t> stopAfterMs;
};

// Positional arguments first, then --server URL, --ca FILE and (get) --stop-after-ms T.
std::optional<Options> Parse(const std::vector<std::string>& args, bool stopOption) {
  Options o;
  size_t i = 0;
  for (; i < args.size() && args[i].rfind("--", 0) != 0; ++i) o.positional.push_back(args[i]);
  for (; i < args.size(); i += 2) {
    if (i + 1 >= args.size()) return qxdev::Usage(kFamily), std::nullopt;
    const std::string &name = args[i], &value = args[i + 1];
    if (name == "--server") {
      if (!qxdev::Given("the --server URL", value)) return std::nullopt;
      o.server = value;
    } else if (name == "--ca") {
      if (!qxdev::Given("the --ca FILE", value)) return std::nullopt;
      o.ca = value;
    } else if (stopOption && name == "--stop-after-ms") {
      o.stopAfterMs = qxdev::Number("the --stop-after-ms T", value, INT32_MAX);
      if (!o.stopAfterMs) return std::nullopt;
    } else {
      return qxdev::Usage(kFamily), std::nullopt;
    }
  }
  return o;
}

// "logs" beside the executable, as the program starts its log.
void StartLog() {
  std::wstring folder;
  if (!GetModuleDir(folder)) return;
  QXLogInit::CLogMgr::Instance()->SetLogFolder(folder + L"logs", QXLogInit::kLogId);
  QXLogInit::CLogMgr::Instance()->InitLogger(2, L"QXLog.log", QXLogInit::kLogId);
}

// The data folder as the installation makes it, the maker's hosts at --server (the keys stay as
// installed), the CA of --ca, the log and the user module with the server configuration.
void Prepare(const Options& o) {
  const std::wstring data = GetDataFolder();
  CreateDirectoryW(data.c_str(), nullptr);
  if (!o.server.empty()) {
    std::wstring base = qxdev::Wide(o.server);
    while (!base.empty() && base.back() == L'/') base.pop_back();
    for (const wchar_t* key :
         {L"api_base", L"app_base", L"web_manager_base", L"log_base", L"feedback_base", L"content_base", L"crash_base"})
      WritePrivateProfileStringW(L"Service", key, (base + L"/").c_str(), GetServiceIniPath().c_str());
    WritePrivateProfileStringW(L"Service", L"product_page", (base + L"/product").c_str(), GetServiceIniPath().c_str());
    ServiceSettings::Reset();
  }
  ServiceSettings::Load();
  if (!o.ca.empty()) async_http_client::SetDefaultCaInfo(o.ca);
  StartLog();
  InitUserMgrFromSettings();
  CBLLUserMgr* mgr = CBLLUserMgr::Instance();
  if (!mgr->Start(nullptr, mgr->Texts(), false, false))
    qxdev::Err(L"p2sp: the user module did not load the server configuration");
}

std::optional<XLTaskRecord> StoredRecord(const std::string& folder, const std::string& name, const std::string& url) {
  std::unique_ptr<XLTaskDb> holder = XLDownloaderHelper::TaskDb();
  if (!XLDownloaderHelper::OpenTaskDb(*holder)) return std::nullopt;
  return XLDownloaderHelper::FindTaskRecord(*holder, name, folder, url);
}

// Prints task=ID (and "reused" when the stored id came back); 0 when there is none.
uint64_t TaskOf(const std::string& url, const std::string& folder, const std::string& name) {
  std::optional<XLTaskRecord> before = StoredRecord(folder, name, url);
  uint64_t id = XLDownloaderHelper::GetTaskID(folder, name, url);
  qxdev::Out(L"task=" + std::to_wstring(id));
  if (id && before && static_cast<uint64_t>(before->taskId) == id) qxdev::Out(L"reused");
  return id;
}

XLTaskState State(const XLSdkCalls& sdk, uint64_t id, int32_t* result) {
  XLTaskState state{};
  *result = sdk.getTaskState(id, &state);
  return state;
}

// Every 100 ms until the status is 8 or 9 (or the stop time passed); the last progress reported.
int Poll(const XLSdkCalls& sdk, uint64_t id, std::optional<uint64_t> stopAfterMs) {
  const ULONGLONG start = GetTickCount64();
  int progress = -1;
  for (;;) {
    Sleep(kPollMs);
    int32_t result = 0;
    XLTaskState state = State(sdk, id, &result);
    if (result == 0 && state.totalSize) {
      int now = static_cast<int>(state.downloadedSize * 100 / state.totalSize);
      if (now != progress) qxdev::Out(L"progress=" + std::to_wstring(now));
      progress = now;
    }
    if (result == 0 && (state.status == kXLStatusFinished || state.status == kXLStatusFailed)) return progress;
    if (stopAfterMs && GetTickCount64() - start >= *stopAfterMs) return progress;
  }
}

// The stop loop that follows the wait: a task still downloading is stopped.
void Settle(const XLSdkCalls& sdk, uint64_t id) {
  Sleep(kSettleMs);
  for (;;) {
    Sleep(kPollMs);
    int32_t result = 0;
    if (State(sdk, id, &result).status != kXLStatusDownloading || result != 0) break;
    sdk.stopTask(id);
  }
  Sleep(kSettleMs);
}

// The file's size and MD5 (the finished name, else the temp file); "-" when neither opens.
std::wstring FileSummary(const std::string& folder, const std::string& name) {
  std::wstring base = qxdev::Wide(folder + "\\" + name);
  HANDLE h = CreateFileW(base.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  if (h == INVALID_HANDLE_VALUE)
    h = CreateFileW((base + L".xltd").c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  if (h == INVALID_HANDLE_VALUE) return L"bytes=0 md5=-";
  MD5Context md5;
  MD5Init(&md5);
  uint64_t bytes = 0;
  std::vector<unsigned char> block(1 << 20);
  DWORD n = 0;
  while (ReadFile(h, block.data(), static_cast<DWORD>(block.size()), &n, nullptr) && n) {
    MD5Update(&md5, block.data(), n);
    bytes += n;
  }
  CloseHandle(h);
  unsigned char digest[16];
  MD5Final(digest, &md5);
  char hex[33];
  MD5DigestToHex(digest, hex, sizeof hex, 1);
  return L"bytes=" + std::to_wstring(bytes) + L" md5=" + qxdev::Wide(hex);
}

// get URL FOLDER NAME: the task driven as a download step drives it.
int Get(const Options& o) {
  if (o.positional.size() != 3) return qxdev::Usage(kFamily);
  const std::string &url = o.positional[0], &folder = o.positional[1], &name = o.positional[2];
  Prepare(o);
  XLDownloaderHelper::Init();
  const uint64_t id = TaskOf(url, folder, name);
  const XLSdkCalls* sdk = XLDownloaderHelper::Sdk();
  if (!id || !sdk) return 1;
  int32_t result = sdk->startTask(id);
  int progress = result == 0 ? Poll(*sdk, id, o.stopAfterMs) : -1;
  if (result == 0) Settle(*sdk, id);
  if (progress == 100) {
    std::unique_ptr<XLTaskDb> holder = XLDownloaderHelper::TaskDb();
    if (XLDownloaderHelper::OpenTaskDb(*holder))
      XLDownloaderHelper::DeleteTaskRecord(*holder, static_cast<int64_t>(id));
  }
  XLTaskState state = State(*sdk, id, &result);
  qxdev::Out(L"status=" + std::to_wstring(state.status) + L" " + FileSummary(folder, name));
  return state.status == kXLStatusFinished ? 0 : 1;
}

// tasks: the rows of the task table.
int Tasks(const Options& o) {
  if (!o.positional.empty()) return qxdev::Usage(kFamily);
  Prepare(o);
  std::unique_ptr<XLTaskDb> holder = XLDownloaderHelper::TaskDb();
  if (!XLDownloaderHelper::OpenTaskDb(*holder)) return qxdev::Err(L"p2sp: the task database does not open"), 1;
  SqliteQuery query(holder->db, "SELECT file_name, save_path, file_url, task_id FROM tb_task_info ORDER BY task_id");
  for (SqliteQuery& row : query)
    qxdev::Out(qxdev::Wide(std::string(row.columnText(0)) + "|" + row.columnText(1) + "|" + row.columnText(2) + "|" +
                           std::to_string(row.columnInt64(3))));
  return 0;
}

// uninit [URL FOLDER NAME]: the last shutdown step, with the file's task started first.
int Uninit(const Options& o) {
  if (!o.positional.empty() && o.positional.size() != 3) return qxdev::Usage(kFamily);
  Prepare(o);
  XLDownloaderHelper::Init();
  const XLSdkCalls* sdk = XLDownloaderHelper::Sdk();
  if (!o.positional.empty()) {
    const uint64_t id = TaskOf(o.positional[0], o.positional[1], o.positional[2]);
    if (id && sdk) sdk->startTask(id);
  }
  uint64_t ids[kXLMaxUnfinished] = {};
  uint32_t count = 0;
  if (sdk) sdk->getUnfinishedTasks(ids, &count);
  qxdev::Out(L"unfinished=" + std::to_wstring(count));
  std::fflush(nullptr);  // the process ends without flushing its streams
  XLDownloaderHelper::UnInit();
}

int P2sp(const std::string& command, const std::vector<std::string>& args) {
  std::optional<Options> o = Parse(args, command == "get");
  if (!o) return qxdev::kRefused;
  try {
    if (command == "get") return Get(*o);
    if (command == "tasks") return Tasks(*o);
    if (command == "uninit") return Uninit(*o);
  } catch (const std::exception& e) {
    qxdev::Err(L"p2sp: " + qxdev::Wide(e.what()));
    return 1;
  }
  return qxdev::Usage(kFamily);
}

}  // namespace

QXDEV_FAMILY(kFamily, P2sp,
             "get URL FOLDER NAME [--stop-after-ms T] [--server URL] [--ca FILE] | "
             "tasks [--server URL] [--ca FILE] | "
             "uninit [URL FOLDER NAME] [--server URL] [--ca FILE]");
