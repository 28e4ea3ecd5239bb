// The second download engine, loaded at run time from a module whose path the caller gives, and
// its tasks. A wrapper exists only with a loaded and initialised engine.
#pragma once
#include <windows.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#pragma pack(push, 1)
// What XL_CreateTask reads: three UTF-16 texts and fixed integers at the engine's offsets.
struct XLTaskParam {
  int32_t reserved0;
  char16_t url[8264];
  char16_t saveFolder[520];
  char16_t fileName[264];
  int32_t value18100;
  uint8_t gap18104[256];
  int32_t value18360;
  int32_t value18364;
  int32_t value18368;
  int32_t value18372;
  uint8_t tail[8192];
};
// What XL_QueryTaskInfoEx fills; the state is the integer at the start.
struct XLTaskInfo {
  int32_t state;
  int32_t value4;
  uint8_t gap8[1056];
  float value1064;
  uint8_t gap1068[96];
  uint8_t value1164;
  float value1165;
  uint8_t tail[260];
};
#pragma pack(pop)
static_assert(sizeof(XLTaskParam) == 26568);
static_assert(offsetof(XLTaskParam, url) == 4);
static_assert(offsetof(XLTaskParam, saveFolder) == 16532);
static_assert(offsetof(XLTaskParam, fileName) == 17572);
static_assert(offsetof(XLTaskParam, value18100) == 18100);
static_assert(offsetof(XLTaskParam, value18360) == 18360);
static_assert(offsetof(XLTaskParam, value18364) == 18364);
static_assert(offsetof(XLTaskParam, value18368) == 18368);
static_assert(offsetof(XLTaskParam, value18372) == 18372);
static_assert(sizeof(XLTaskInfo) == 1429);
static_assert(offsetof(XLTaskInfo, value4) == 4);
static_assert(offsetof(XLTaskInfo, value1064) == 1064);
static_assert(offsetof(XLTaskInfo, value1164) == 1164);
static_assert(offsetof(XLTaskInfo, value1165) == 1165);

class XLDllWrapper;

class XLDllTask {
 public:
  XLDllTask(void* handle, XLDllWrapper* wrapper) : handle_(handle), wrapper_(wrapper) {}
  // XL_DeleteTask on a handle still held.
  ~XLDllTask();
  XLDllTask(const XLDllTask&) = delete;
  XLDllTask& operator=(const XLDllTask&) = delete;

  // The engine's answer; false when its entry point is missing.
  bool Start();
  bool Stop();
  bool ForceStop();
  bool Delete();  // clears the handle
  bool QueryInfo(XLTaskInfo* info);
  // A fresh query's state equals `state` (false when the query fails).
  bool IsState(int32_t state);
  bool IsStopState();  // failed, finished or stopped
  // Polls every 20 clock ms; a time-out of 0 or less waits without end.
  bool WaitState(int32_t state, int timeoutMs);
  bool WaitStopState(int timeoutMs);
  void* handle() const { return handle_; }

 private:
  bool Call(BOOL (*entry)(void*));
  template <typename Test>
  bool Wait(int timeoutMs, Test test);

  void* handle_;
  XLDllWrapper* wrapper_;
};

class XLDllWrapper {
 public:
  // Loads the module and initialises the engine, or throws std::runtime_error with nothing loaded.
  explicit XLDllWrapper(const std::wstring& path);
  explicit XLDllWrapper(const std::string& pathUtf8);
  ~XLDllWrapper();
  XLDllWrapper(const XLDllWrapper&) = delete;
  XLDllWrapper& operator=(const XLDllWrapper&) = delete;

  // Owned by the wrapper; a text too long for its field gives a task with a null handle and no
  // engine call.
  XLDllTask* CreateTask(const std::wstring& url, const std::wstring& saveFolder, const std::wstring& fileName);
  XLDllTask* CreateTask(const std::string& urlUtf8, const std::wstring& saveFolder, const std::wstring& fileName);
  void SetUserAgent(const std::wstring& agent);
  void SetUserAgent(const std::string& agentUtf8);
  void SetSpeedLimit(int32_t limit);
  // 0 when the entry point is missing or leaves the size unset.
  int64_t GetFileSizeWithUrl(const std::wstring& url);
  int64_t GetFileSizeWithUrl(const std::string& urlUtf8);

 private:
  friend class XLDllTask;
  void Load(const std::wstring& path);
  void Release();

  using BoolCall = BOOL (*)();
  using TaskCall = BOOL (*)(void*);
  HMODULE module_ = nullptr;
  std::vector<std::unique_ptr<XLDllTask>> tasks_;
  BoolCall init_ = nullptr;
  BoolCall unInit_ = nullptr;
  void* (*createTask_)(const XLTaskParam*) = nullptr;
  TaskCall deleteTask_ = nullptr;
  TaskCall startTask_ = nullptr;
  TaskCall stopTask_ = nullptr;
  TaskCall forceStopTask_ = nullptr;
  FARPROC queryTaskInfo_ = nullptr;
  BOOL (*queryTaskInfoEx_)(void*, XLTaskInfo*) = nullptr;
  FARPROC delTempFile_ = nullptr;
  void (*setSpeedLimit_)(int32_t) = nullptr;
  FARPROC setUploadSpeedLimit_ = nullptr;
  FARPROC setProxy_ = nullptr;
  void (*setUserAgent_)(const wchar_t*) = nullptr;
  FARPROC parseThunderPrivateUrl_ = nullptr;
  BOOL (*getFileSizeWithUrl_)(const wchar_t*, int64_t*) = nullptr;
  FARPROC setFileIdAndSize_ = nullptr;
  FARPROC setAdditionInfo_ = nullptr;
  FARPROC createTaskByUrl_ = nullptr;
  FARPROC createTaskByThunder_ = nullptr;
  FARPROC createBtTaskByThunder_ = nullptr;
};
