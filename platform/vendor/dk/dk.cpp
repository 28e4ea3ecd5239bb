// dk.dll: the P2SP SDK's stand-in. Its ten exports run each task on the vendor download core; the
// task table (configuration folder\tasks.json) keeps ids, targets, URLs and totals across
// restarts, never tokens. A task fetches only with the token the caller set on it.
#include <windows.h>

#include <openssl/evp.h>

#include <algorithm>
#include <cstring>
#include <cwctype>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include <nlohmann/json.hpp>

#include "qx/files.h"
#include "qx/hostfile.h"
#include "qx/utf8.h"
#include "vendor_core.h"

namespace {

const char kModule[] = "dk.dll";

// The SDK's answers.
constexpr int32_t kOk = 0, kRefused = 1, kNoLogin = 2, kBadTarget = 3, kUnknownTask = 4;
// The task statuses the callers compare.
constexpr uint8_t kCreated = 1, kDownloading = 5, kStopped = 7, kFinished = 8, kFailed = 9;
constexpr size_t kMaxUnfinished = 24, kMaxLoginToken = 512, kMaxTaskToken = 4096;
constexpr size_t kStateSize = 40;

struct InitRecord {
  const char* appId;
  const char* appVersion;
  const char* configFolder;  // UTF-8 Windows path
  uint8_t flag;
};

struct TaskRecord {
  const char* saveFolder;
  const char* fileName;
  const char* url;
};

struct DkTask {
  uint64_t id = 0;
  std::string url;
  std::wstring folder, name;
  uint8_t restored = kCreated;  // the status until the transfer first runs in this process
  int64_t total = 0;            // the last total known
  uint8_t saved = 0;            // the status the table holds
  std::unique_ptr<qx::vendor::Task> core;
};

struct Sdk {
  std::mutex lock;
  bool ready = false;                                 // lock
  bool loggedIn = false;                              // lock
  std::string tablePath;                              // lock; host path of tasks.json
  uint64_t nextId = 1;                                // lock
  std::map<uint64_t, std::unique_ptr<DkTask>> tasks;  // lock
};

// Never destroyed: transfer threads may outlive the static destructors of a process that exits.
Sdk& TheSdk() {
  static Sdk* sdk = new Sdk;
  return *sdk;
}

bool IsPrintable(const char* text, size_t max) {
  if (!text) return false;
  size_t n = strnlen(text, max + 1);
  if (n == 0 || n > max) return false;
  return std::all_of(text, text + n, [](char c) { return c >= 0x20 && c <= 0x7E; });
}

std::string SessionOf(const std::string& token) {
  const std::string text = "session:" + token;
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int n = 0;
  EVP_Digest(text.data(), text.size(), digest, &n, EVP_sha256(), nullptr);
  static const char kHex[] = "0123456789abcdef";
  std::string hex;
  for (unsigned int i = 0; i < 16; ++i) hex += {kHex[digest[i] >> 4], kHex[digest[i] & 15]};
  return hex;
}

uint8_t StatusOf(const DkTask& t) {
  using qx::vendor::State;
  switch (t.core->state()) {
    case State::kNew:
      return t.restored;
    case State::kStarting:
    case State::kDownloading:
      return kDownloading;
    case State::kStopping:
    case State::kStopped:
      return kStopped;
    case State::kFinished:
      return kFinished;
    case State::kFailed:
      return kFailed;
  }
  return kFailed;
}

int64_t FileSize(const std::wstring& path) {
  WIN32_FILE_ATTRIBUTE_DATA data{};
  if (!GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data)) return 0;
  return (static_cast<int64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
}

std::wstring Base(const DkTask& t) { return t.folder + (t.folder.back() == L'\\' ? L"" : L"\\") + t.name; }

// Bytes on disk: the transfer's count once it ran here, else the temp file (or the finished file).
int64_t DoneOf(const DkTask& t) {
  if (t.core->state() != qx::vendor::State::kNew) return t.core->done();
  return FileSize(Base(t) + (t.restored == kFinished ? L"" : L".xltd"));
}

int64_t TotalOf(DkTask& t) {
  if (t.core->total() > 0) t.total = t.core->total();
  return t.total;
}

// Lock held.
void SaveTable(Sdk& sdk) {
  if (sdk.tablePath.empty()) return;
  nlohmann::json tasks = nlohmann::json::array();
  for (auto& [id, t] : sdk.tasks) {
    t->saved = StatusOf(*t);
    tasks.push_back({{"id", id},
                     {"url", t->url},
                     {"folder", qx::utf8::Encode(t->folder)},
                     {"name", qx::utf8::Encode(t->name)},
                     {"total", TotalOf(*t)},
                     {"status", t->saved}});
  }
  nlohmann::json table = {{"next_id", sdk.nextId}, {"tasks", tasks}};
  std::string error;
  qx::hostfile::WriteAtomic(sdk.tablePath, table.dump(1) + "\n", 0644, &error);
}

std::unique_ptr<DkTask> MakeTask(uint64_t id, const std::string& url, const std::wstring& folder,
                                 const std::wstring& name) {
  auto core = qx::vendor::Task::Create(url, folder, name);
  if (!core) return nullptr;
  auto t = std::make_unique<DkTask>();
  t->id = id, t->url = url, t->folder = folder, t->name = name, t->core = std::move(core);
  return t;
}

// Lock held. A process that died mid-download left its tasks downloading: they come back stopped.
void LoadTable(Sdk& sdk) {
  std::string text;
  if (!qx::hostfile::Read(sdk.tablePath, &text)) return;
  nlohmann::json table = nlohmann::json::parse(text, nullptr, false);
  if (!table.is_object() || !table.value("tasks", nlohmann::json()).is_array()) return;
  sdk.nextId = std::max<uint64_t>(sdk.nextId, table.value("next_id", uint64_t{1}));
  for (const auto& e : table["tasks"]) {
    if (!e.is_object() || !e.value("id", nlohmann::json()).is_number_unsigned()) continue;
    auto t = MakeTask(e["id"], e.value("url", ""), qx::utf8::Decode(e.value("folder", "")),
                      qx::utf8::Decode(e.value("name", "")));
    if (!t) continue;
    uint8_t status = e.value("status", kCreated);
    t->restored = status == kDownloading ? kStopped : status;
    t->saved = status;
    t->total = e.value("total", int64_t{0});
    sdk.nextId = std::max(sdk.nextId, t->id + 1);
    sdk.tasks[t->id] = std::move(t);
  }
}

bool IsFolder(const std::wstring& path) {
  DWORD attributes = GetFileAttributesW(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

bool MakeEmpty(const std::wstring& path) {
  HANDLE h = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  CloseHandle(h);
  return true;
}

std::wstring Lower(std::wstring text) {
  for (wchar_t& c : text) c = static_cast<wchar_t>(towlower(static_cast<wint_t>(c)));
  return text;
}

// Windows paths name the same file whatever their case.
bool SameTarget(const DkTask& t, const DkTask& other) { return Lower(Base(t)) == Lower(Base(other)); }

// Lock held. The task of the same target, if any, stops and leaves the table.
void DropSameTarget(Sdk& sdk, const DkTask& task) {
  for (auto it = sdk.tasks.begin(); it != sdk.tasks.end(); ++it) {
    if (!SameTarget(*it->second, task)) continue;
    it->second->core->Stop();
    sdk.tasks.erase(it);
    return;
  }
}

int32_t Create(const TaskRecord* record, uint64_t* id) {
  Sdk& sdk = TheSdk();
  std::lock_guard<std::mutex> lock(sdk.lock);
  if (!record || !id || !record->saveFolder || !record->fileName || !record->url) return kRefused;
  if (!sdk.loggedIn) return kNoLogin;
  const std::wstring folder = qx::utf8::Decode(record->saveFolder), name = qx::utf8::Decode(record->fileName);
  if (!IsFolder(folder) || !qx::vendor::IsPlainName(name)) return kBadTarget;
  auto t = MakeTask(sdk.nextId, record->url, folder, name);
  if (!t) return kBadTarget;
  DropSameTarget(sdk, *t);
  if (!MakeEmpty(Base(*t) + L".xltd") || !MakeEmpty(Base(*t) + L".xltd.cfg")) return kBadTarget;
  *id = sdk.nextId++;
  sdk.tasks[*id] = std::move(t);
  SaveTable(sdk);
  return kOk;
}

// Lock held; null for an unknown id.
DkTask* Find(Sdk& sdk, uint64_t id) {
  auto it = sdk.tasks.find(id);
  return it == sdk.tasks.end() ? nullptr : it->second.get();
}

// A faulted call does nothing and answers its rule's code; every call is one line in vendor.jsonl.
template <typename Body>
int32_t Call(const char* name, Body body) {
  int32_t result = 0;
  if (auto code = qx::vendor::Fault(name))
    result = static_cast<int32_t>(*code);
  else
    result = body();
  qx::vendor::Record(kModule, name, result);
  return result;
}

// Runs `body` on the task under the lock; kUnknownTask when there is none.
template <typename Body>
int32_t OnTask(uint64_t id, Body body) {
  Sdk& sdk = TheSdk();
  std::lock_guard<std::mutex> lock(sdk.lock);
  DkTask* t = Find(sdk, id);
  return t ? body(sdk, *t) : kUnknownTask;
}

}  // namespace

extern "C" {

#define QX_EXPORT __attribute__((visibility("default")))

// Linux: makes the configuration folder (one level) and loads its tasks.json; 1 for an empty
// application id or a folder that cannot be made.
QX_EXPORT int32_t xl_dl_init(const InitRecord* record) {
  return Call("xl_dl_init", [record] {
    if (!record || !record->appId || !*record->appId || !record->configFolder) return kRefused;
    const std::wstring folder = qx::utf8::Decode(record->configFolder);
    CreateDirectoryW(folder.c_str(), nullptr);
    qx::files::Target target;
    if (!IsFolder(folder) || qx::files::Resolve(folder + L"\\tasks.json", &target) != 0) return kRefused;
    Sdk& sdk = TheSdk();
    std::lock_guard<std::mutex> lock(sdk.lock);
    if (sdk.ready) return kOk;
    if (qx::files::MakeOwn(&target, qx::files::Keep::kData) != 0) return kRefused;
    sdk.tablePath = target.host;
    LoadTable(sdk);
    sdk.ready = true;
    return kOk;
  });
}

// Linux: recorded only; nothing is ever uploaded.
QX_EXPORT int32_t xl_dl_set_upload_switch(int32_t on) {
  return Call("xl_dl_set_upload_switch", [on] {
    (void)on;
    return kOk;
  });
}

// Linux: a token of 1 to 512 printable ASCII characters logs this process in and writes the login
// text (32 hex digits of SHA-256("session:" + token)) with its NUL; else 1, buffer untouched.
QX_EXPORT int32_t xl_dl_login(const char* token, char* buffer) {
  return Call("xl_dl_login", [token, buffer] {
    if (!buffer || !IsPrintable(token, kMaxLoginToken)) return kRefused;
    const std::string session = SessionOf(token);
    std::memcpy(buffer, session.c_str(), session.size() + 1);
    Sdk& sdk = TheSdk();
    std::lock_guard<std::mutex> lock(sdk.lock);
    sdk.loggedIn = true;
    return kOk;
  });
}

// Linux: 2 without a login, 3 unless the folder exists and the name is plain; makes the empty
// NAME.xltd and NAME.xltd.cfg and writes the new id (only on success).
QX_EXPORT int32_t xl_dl_create_p2sp_task(const TaskRecord* record, uint64_t* id) {
  return Call("xl_dl_create_p2sp_task", [record, id] { return Create(record, id); });
}

// Linux: the token goes with each later request of the task as X-Task-Token; it is kept in memory
// only and never recorded.
QX_EXPORT int32_t xl_dl_set_task_token(uint64_t id, const char* token) {
  return Call("xl_dl_set_task_token", [id, token] {
    if (!IsPrintable(token, kMaxTaskToken)) return kRefused;
    return OnTask(id, [token](Sdk&, DkTask& t) {
      t.core->SetHeader(std::string("X-Task-Token: ") + token);
      return kOk;
    });
  });
}

// Linux: the transfer runs on its own thread, resuming from the temp file's size; a finished task
// stays finished.
QX_EXPORT int32_t xl_dl_start_task(uint64_t id) {
  return Call("xl_dl_start_task", [id] {
    return OnTask(id, [](Sdk& sdk, DkTask& t) {
      if (StatusOf(t) == kFinished) return kOk;
      t.core->Settle();
      t.core->Start();
      SaveTable(sdk);
      return kOk;
    });
  });
}

// Linux: the id at 0, total at 8, bytes on disk at 16, status at 24, the rest zero; not recorded
// (callers poll it). A changed status is saved in the table.
QX_EXPORT int32_t xl_dl_get_task_state(uint64_t id, void* state) {
  if (auto code = qx::vendor::Fault("xl_dl_get_task_state")) return static_cast<int32_t>(*code);
  if (!state) return kRefused;
  return OnTask(id, [state](Sdk& sdk, DkTask& t) {
    unsigned char record[kStateSize] = {};
    const uint8_t status = StatusOf(t);
    const int64_t total = TotalOf(t), done = DoneOf(t);
    std::memcpy(record, &t.id, 8);
    std::memcpy(record + 8, &total, 8);
    std::memcpy(record + 16, &done, 8);
    record[24] = status;
    std::memcpy(state, record, sizeof record);
    if (status != t.saved) SaveTable(sdk);
    return kOk;
  });
}

// Linux: status 7 on return; the transfer ends within a second.
QX_EXPORT int32_t xl_dl_stop_task(uint64_t id) {
  return Call("xl_dl_stop_task", [id] {
    return OnTask(id, [](Sdk& sdk, DkTask& t) {
      const uint8_t status = StatusOf(t);
      if (status != kFinished && status != kFailed) t.core->Stop();
      SaveTable(sdk);
      return kOk;
    });
  });
}

// Linux: the ids of tasks created or downloading, at most 24, and their count.
QX_EXPORT int32_t xl_dl_get_unfinished_tasks(uint64_t* ids, uint32_t* count) {
  return Call("xl_dl_get_unfinished_tasks", [ids, count] {
    if (!ids || !count) return kRefused;
    Sdk& sdk = TheSdk();
    std::lock_guard<std::mutex> lock(sdk.lock);
    uint32_t n = 0;
    for (const auto& [id, t] : sdk.tasks) {
      if (n == kMaxUnfinished) break;
      const uint8_t status = StatusOf(*t);
      if (status == kCreated || status == kDownloading) ids[n++] = id;
    }
    *count = n;
    return kOk;
  });
}

// Linux: stops every task, waits for their threads, saves the table and forgets the tasks.
QX_EXPORT int32_t xl_dl_uninit() {
  return Call("xl_dl_uninit", [] {
    Sdk& sdk = TheSdk();
    std::lock_guard<std::mutex> lock(sdk.lock);
    for (auto& [id, t] : sdk.tasks) t->core->Stop();
    for (auto& [id, t] : sdk.tasks) t->core->Settle();
    SaveTable(sdk);
    sdk.tasks.clear();
    sdk.ready = false;
    sdk.loggedIn = false;
    return kOk;
  });
}

}  // extern "C"
