#include "XLDownloaderHelper.h"

#include <knownfolders.h>
#include <windows.h>

#include <mutex>
#include <set>
#include <stdexcept>

#include <nlohmann/json.hpp>

#include "BLLUserMgr.h"
#include "FileUtility.h"
#include "QXLog.h"
#include "RequestSign.h"
#include "ServiceSettings.h"
#include "StaticGlobals.h"
#include "StringConvert.h"
#include "UserModule.h"
#include "http/HttpClient.h"

namespace {

const char kTaskTableDdl[] =
    "CREATE TABLE IF NOT EXISTS tb_task_info\n        (\n        file_name TEXT NOT NULL,                     \n"
    "        save_path TEXT NOT NULL,\n        file_url TEXT NOT NULL,\n        task_id INTEGER NOT NULL,\n"
    "        UNIQUE(file_name, save_path, file_url)                                        \n        );\n    ";
const char kFindTask[] =
    "SELECT file_name, save_path, file_url, task_id FROM tb_task_info WHERE file_name = ? and save_path = ? and "
    "file_url = ?";
const char kSaveTask[] =
    "INSERT OR REPLACE INTO `tb_task_info` (file_name, save_path, file_url, task_id) VALUES(?, ?, ?, ?)";
const char kDeleteTask[] = "DELETE FROM `tb_task_info` WHERE task_id = ?";

constexpr size_t kLoginTextSize = 4096;
// An SDK whose stop never takes effect must not hold the program's last step for ever.
constexpr int kMaxUnfinishedRounds = 10;

// g_xlLoginToken (StaticGlobals.h) is the login token of the last reply. g_taskLock
// Serialises GetTaskID: the cache and both token requests.
std::mutex g_taskLock;

struct LoadedSdk {
  HMODULE module = nullptr;
  XLSdkCalls calls{};
  uint32_t error = 0;  // 0, or why the SDK is not there
};

template <typename F>
bool Resolve(HMODULE module, const char* name, F* slot) {
  *slot = reinterpret_cast<F>(reinterpret_cast<void*>(GetProcAddress(module, name)));
  return *slot != nullptr;
}

LoadedSdk LoadSdk() {
  LoadedSdk sdk;
  sdk.module = LoadLibraryW(L"dk.dll");
  if (!sdk.module) return sdk.error = GetLastError(), sdk;
  XLSdkCalls& c = sdk.calls;
  const bool all = Resolve(sdk.module, "xl_dl_init", &c.init) &&
                   Resolve(sdk.module, "xl_dl_set_upload_switch", &c.setUploadSwitch) &&
                   Resolve(sdk.module, "xl_dl_login", &c.login) &&
                   Resolve(sdk.module, "xl_dl_create_p2sp_task", &c.createP2spTask) &&
                   Resolve(sdk.module, "xl_dl_set_task_token", &c.setTaskToken) &&
                   Resolve(sdk.module, "xl_dl_start_task", &c.startTask) &&
                   Resolve(sdk.module, "xl_dl_get_task_state", &c.getTaskState) &&
                   Resolve(sdk.module, "xl_dl_stop_task", &c.stopTask) &&
                   Resolve(sdk.module, "xl_dl_get_unfinished_tasks", &c.getUnfinishedTasks) &&
                   Resolve(sdk.module, "xl_dl_uninit", &c.uninit);
  if (all) return sdk;
  sdk.error = ERROR_PROC_NOT_FOUND;
  FreeLibrary(sdk.module);
  sdk.module = nullptr;
  return sdk;
}

std::wstring DataFolder() { return Utility::GetKnownFolder(FOLDERID_ProgramData, nullptr) + L"\\QXReNewSystem"; }

bool Exists(const std::wstring& path) { return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

void MakeFolder(const std::wstring& path) {
  if (!Exists(path)) CreateDirectoryW(path.c_str(), nullptr);
}

// The identity fields of both token requests: one nonce for the two.
struct Identity {
  std::string machineId, version, nonce;
};

std::optional<Identity> ReadIdentity() {
  IClientInfo* client = CBLLUserMgr::Instance()->GetClientInfo();
  if (!client) return std::nullopt;
  return Identity{Utf8OrEmpty(client->GetMachineId()), Utf8OrEmpty(client->GetVersionInformation()), MakeNonce()};
}

// Posts the signed form to the application host and answers the body's top-level text member;
// throws when the reply has none (no reply, not JSON, missing, not a text).
std::string RequestToken(const std::string& path, SignParams params, const Identity& id, const char* member) {
  params["m_id"] = id.machineId;
  params["version_information"] = id.version;
  params["nonce_str"] = id.nonce;
  params["sign"] = ComputeSignWithAppKey(params);
  async_http_client::HttpClient client(ServiceSettings::Load().app_base + path);
  async_http_client::ResponseResult reply = client.PostForm(params);
  if (!reply) throw std::runtime_error("no reply");
  return nlohmann::json::parse(reply->body).at(member).get<std::string>();
}

// Lock held. The SDK's login text, from the cached token or a new one; nullopt when both fail.
std::optional<std::string> Login(const XLSdkCalls& sdk, const Identity& id) {
  std::string text(kLoginTextSize, '\0');
  if (!g_xlLoginToken.empty() && sdk.login(g_xlLoginToken.c_str(), text.data()) == 0) return text.c_str();
  try {
    g_xlLoginToken = RequestToken("XunLeiOpen/getLoginToken", {}, id, "login_token");
  } catch (const std::exception&) {
    return std::nullopt;
  }
  text.assign(kLoginTextSize, '\0');
  if (sdk.login(g_xlLoginToken.c_str(), text.data()) != 0) return std::nullopt;
  return text.c_str();
}

// The stored task of the triple while its partial file is there; a record without one goes.
uint64_t ReusedTask(XLTaskDb& holder, const std::string& saveFolder, const std::string& fileName,
                    const std::string& url) {
  std::optional<XLTaskRecord> record = XLDownloaderHelper::FindTaskRecord(holder, fileName, saveFolder, url);
  if (!record) return 0;
  if (Exists(Utf82UnicodeStr(record->savePath + "\\" + record->fileName + ".xltd")))
    return static_cast<uint64_t>(record->taskId);
  XLDownloaderHelper::DeleteTaskRecord(holder, record->taskId);
  return 0;
}

// Lock held; after the login. Throws where a reply or a statement fails, with `id` as it stands.
uint64_t AuthorisedTask(const XLSdkCalls& sdk, const Identity& identity, const std::string& session,
                        const std::string& saveFolder, const std::string& fileName, const std::string& url,
                        uint64_t& id) {
  const std::string token =
      RequestToken("XunLeiOpen/getDownloadToken", {{"url", url}, {"session", session}}, identity, "task_token");
  std::unique_ptr<XLTaskDb> holder = XLDownloaderHelper::TaskDb();
  const bool open = XLDownloaderHelper::OpenTaskDb(*holder);
  if (open) id = ReusedTask(*holder, saveFolder, fileName, url);
  if (!id) {
    XLP2spTaskParam param{saveFolder.c_str(), fileName.c_str(), url.c_str()};
    if (sdk.createP2spTask(&param, &id) != 0) {
      QXLOG_ERROR(L"xl创建任务失败");
      return id;
    }
  }
  if (open) XLDownloaderHelper::SaveTaskRecord(*holder, {fileName, saveFolder, url, static_cast<int64_t>(id)});
  sdk.setTaskToken(id, token.c_str());
  return id;
}

// Lock held. Asks again while a round names a task not yet stopped, at most kMaxUnfinishedRounds.
void StopUnfinished(const XLSdkCalls& sdk) {
  std::set<uint64_t> stopped;
  for (int round = 0; round < kMaxUnfinishedRounds; ++round) {
    uint64_t ids[kXLMaxUnfinished] = {};
    uint32_t count = 0;
    sdk.getUnfinishedTasks(ids, &count);
    bool fresh = false;
    for (uint32_t i = 0; i < count && i < kXLMaxUnfinished; ++i) {
      if (!stopped.insert(ids[i]).second) continue;
      fresh = true;
      sdk.stopTask(ids[i]);
    }
    if (!fresh) return;
  }
}

}  // namespace

const XLSdkCalls* XLDownloaderHelper::Sdk(uint32_t* error) {
  // A loaded SDK stays for the process. A missing one is looked for again at the next call: a
  // miss kept for good would leave every later download without it, after the module came back.
  static std::mutex lock;
  static LoadedSdk sdk;  // lock
  std::lock_guard<std::mutex> hold(lock);
  if (!sdk.module) sdk = LoadSdk();
  if (error) *error = sdk.error;
  return sdk.module ? &sdk.calls : nullptr;
}

bool XLDownloaderHelper::Init() {
  uint32_t error = 0;
  const XLSdkCalls* sdk = Sdk(&error);
  if (!sdk) {
    QXLOG_ERROR("init xl sdk failed, error code: {}", error);
    return false;
  }
  IServerConfig* config = CBLLUserMgr::Instance()->GetServerConfig();
  const wchar_t* appIdText = config ? config->GetValue(L"app_id_xl") : nullptr;
  const std::string appId = WideByte2AcsiStr(appIdText ? appIdText : L"");
  const std::wstring folder = DataFolder() + L"\\xldl_conf";
  MakeFolder(folder);
  const std::string folderText = Unicode2Utf8Str(folder);
  XLInitParam param{appId.c_str(), g_xlAppVersion.c_str(), folderText.c_str(), 1};
  if (int32_t result = sdk->init(&param)) {
    QXLOG_ERROR("init xl sdk failed, error code: {}", result);
    return false;
  }
  sdk->setUploadSwitch(0);
  return true;
}

uint64_t XLDownloaderHelper::GetTaskID(const std::string& saveFolder, const std::string& fileName,
                                       const std::string& url) {
  std::lock_guard<std::mutex> lock(g_taskLock);
  MakeFolder(Utf82UnicodeStr(saveFolder));
  const XLSdkCalls* sdk = Sdk();
  std::optional<Identity> identity = ReadIdentity();
  std::optional<std::string> session = sdk && identity ? Login(*sdk, *identity) : std::nullopt;
  if (!session) {
    QXLOG_ERROR(L"xl登录失败");
    return 0;
  }
  uint64_t id = 0;
  try {
    return AuthorisedTask(*sdk, *identity, *session, saveFolder, fileName, url, id);
  } catch (const std::exception&) {
    QXLOG_ERROR(L"xl创建任务失败");
    return id;
  }
}

void XLDownloaderHelper::Stop() {
  uint32_t error = 0;
  if (const XLSdkCalls* sdk = Sdk(&error)) {
    StopUnfinished(*sdk);
    error = static_cast<uint32_t>(sdk->uninit());
  }
  if (error) QXLOG_ERROR("uninit xl sdk failed, error code: {}", error);
  QXLogInit::CLogMgr::FlushLogger(0);
}

void XLDownloaderHelper::UnInit() {
  // The process ends below without its exit handlers: Stop writes out what the log holds.
  Stop();
  TerminateProcess(GetCurrentProcess(), 0);
  ExitProcess(0);  // not reached
}

std::unique_ptr<XLTaskDb> XLDownloaderHelper::TaskDb() { return std::make_unique<XLTaskDb>(); }

bool XLDownloaderHelper::OpenTaskDb(XLTaskDb& holder) {
  if (!holder.db.open(DataFolder() + L"\\xldk.dat", L"")) return false;
  return holder.db.exec(kTaskTableDdl) == 0;
}

std::optional<XLTaskRecord> XLDownloaderHelper::FindTaskRecord(XLTaskDb& holder, const std::string& fileName,
                                                               const std::string& savePath,
                                                               const std::string& fileUrl) {
  SqliteQuery query(holder.db, kFindTask);
  query.bindText(1, fileName.data(), fileName.size(), true);
  query.bindText(2, savePath.data(), savePath.size(), true);
  query.bindText(3, fileUrl.data(), fileUrl.size(), true);
  for (SqliteQuery& row : query) {
    XLTaskRecord record;
    row.columnText(0, record.fileName);
    row.columnText(1, record.savePath);
    row.columnText(2, record.fileUrl);
    record.taskId = row.columnInt64(3);
    return record;
  }
  return std::nullopt;
}

bool XLDownloaderHelper::SaveTaskRecord(XLTaskDb& holder, const XLTaskRecord& record) {
  SqliteCommand command(holder.db, kSaveTask);
  command.bindText(1, record.fileName.data(), record.fileName.size(), true);
  command.bindText(2, record.savePath.data(), record.savePath.size(), true);
  command.bindText(3, record.fileUrl.data(), record.fileUrl.size(), true);
  command.bindInt64(4, record.taskId);
  return command.step() == 0 && command.changes() > 0;
}

bool XLDownloaderHelper::DeleteTaskRecord(XLTaskDb& holder, int64_t taskId) {
  SqliteCommand command(holder.db, kDeleteTask);
  command.bindInt64(1, taskId);
  return command.step() == 0 && command.changes() > 0;
}
