// The P2SP downloader: the SDK module (dk.dll) loaded on first use, its login and per-file
// download tokens from the maker's application host, and the task table (xldk.dat) that lets an
// interrupted download continue in the same SDK task after a restart.
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "SqliteDb.h"

// What xl_dl_init reads.
struct XLInitParam {
  const char* appId;         // ANSI
  const char* appVersion;    // "1.2.3"
  const char* configFolder;  // UTF-8
  uint8_t flag;              // always 1
};

// What xl_dl_create_p2sp_task reads: narrow UTF-8 texts.
struct XLP2spTaskParam {
  const char* saveFolder;
  const char* fileName;
  const char* fileUrl;
};

// What xl_dl_get_task_state fills; the caller zeroes it before every call.
struct XLTaskState {
  uint64_t reserved0;
  uint64_t totalSize;
  uint64_t downloadedSize;
  uint8_t status;
  uint8_t reserved25[15];
};
static_assert(sizeof(XLTaskState) == 40);
static_assert(offsetof(XLTaskState, totalSize) == 8);
static_assert(offsetof(XLTaskState, downloadedSize) == 16);
static_assert(offsetof(XLTaskState, status) == 24);

// Task statuses the download steps act on.
constexpr uint8_t kXLStatusDownloading = 5;
constexpr uint8_t kXLStatusFinished = 8;
constexpr uint8_t kXLStatusFailed = 9;
// At most this many ids come back from xl_dl_get_unfinished_tasks.
constexpr size_t kXLMaxUnfinished = 24;

// The SDK's ten functions, all resolved or none.
struct XLSdkCalls {
  int32_t (*init)(const XLInitParam*);
  int32_t (*setUploadSwitch)(int32_t);
  int32_t (*login)(const char* token, char* buffer);
  int32_t (*createP2spTask)(const XLP2spTaskParam*, uint64_t* id);
  int32_t (*setTaskToken)(uint64_t id, const char* token);
  int32_t (*startTask)(uint64_t id);
  int32_t (*getTaskState)(uint64_t id, XLTaskState* state);
  int32_t (*stopTask)(uint64_t id);
  int32_t (*getUnfinishedTasks)(uint64_t* ids, uint32_t* count);
  int32_t (*uninit)();
};

// One row of tb_task_info.
struct XLTaskRecord {
  std::string fileName;
  std::string savePath;
  std::string fileUrl;
  int64_t taskId = 0;
};

// The task database's connection; closed until OpenTaskDb, closed again when destroyed.
struct XLTaskDb {
  SqliteDb db;
};

class XLDownloaderHelper {
 public:
  // Starts the SDK once the main window is up; false (logged) when it did not start.
  static bool Init();
  // The authorised SDK task for one file (narrow UTF-8 texts); 0 on failure. One caller at a time
  // goes through its requests.
  static uint64_t GetTaskID(const std::string& saveFolder, const std::string& fileName, const std::string& url);
  // Stops the unfinished tasks, releases the SDK and ends the process with exit code 0.
  [[noreturn]] static void UnInit();
  // The same without ending the process (a tool that ran the program in its own); the log is
  // flushed.
  static void Stop();

  static std::unique_ptr<XLTaskDb> TaskDb();
  // xldk.dat under the program-data folder; the table exists once this answers true.
  static bool OpenTaskDb(XLTaskDb& holder);
  // These throw std::runtime_error when a statement cannot be prepared.
  static std::optional<XLTaskRecord> FindTaskRecord(XLTaskDb& holder, const std::string& fileName,
                                                    const std::string& savePath, const std::string& fileUrl);
  static bool SaveTaskRecord(XLTaskDb& holder, const XLTaskRecord& record);
  static bool DeleteTaskRecord(XLTaskDb& holder, int64_t taskId);

  // The loaded SDK, or null when dk.dll or one of its functions is missing (*error: 126 or 127);
  // once loaded it stays, a missing one is tried again at the next call.
  static const XLSdkCalls* Sdk(uint32_t* error = nullptr);
};
