#include "XLDllWrapper.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

#include "StringConvert.h"

namespace {

constexpr int kPollMs = 20;
// An engine that never reports a stop state does not hold the teardown longer than this per task.
constexpr int kTeardownWaitMs = 10000;

// The text with its NUL into a field of N units; false (field untouched) when it does not fit.
template <size_t N>
bool CopyField(char16_t (&field)[N], const std::wstring& text) {
  std::u16string units = WideToUtf16Units(text);
  if (units.size() + 1 > N) return false;
  std::copy(units.begin(), units.end(), field);
  field[units.size()] = 0;
  return true;
}

template <typename F>
void Resolve(HMODULE module, const char* name, F* slot) {
  *slot = reinterpret_cast<F>(reinterpret_cast<void*>(GetProcAddress(module, name)));
}

}  // namespace

XLDllTask::~XLDllTask() {
  if (handle_ && wrapper_->deleteTask_) wrapper_->deleteTask_(handle_);
  handle_ = nullptr;
}

// A task without a handle (refused texts, or deleted) never reaches the engine.
bool XLDllTask::Call(BOOL (*entry)(void*)) { return handle_ && entry && entry(handle_); }

bool XLDllTask::Start() { return Call(wrapper_->startTask_); }
bool XLDllTask::Stop() { return Call(wrapper_->stopTask_); }
bool XLDllTask::ForceStop() { return Call(wrapper_->forceStopTask_); }

bool XLDllTask::Delete() {
  bool ok = Call(wrapper_->deleteTask_);
  handle_ = nullptr;
  return ok;
}

bool XLDllTask::QueryInfo(XLTaskInfo* info) {
  return handle_ && wrapper_->queryTaskInfoEx_ && wrapper_->queryTaskInfoEx_(handle_, info);
}

bool XLDllTask::IsState(int32_t state) {
  XLTaskInfo info;
  std::memset(&info, 0, sizeof info);
  info.state = 2;
  info.value4 = 0;
  info.value1064 = 0.0f;
  info.value1164 = 0;
  info.value1165 = 0.0f;
  return QueryInfo(&info) && info.state == state;
}

bool XLDllTask::IsStopState() { return IsState(2) || IsState(4) || IsState(1); }

template <typename Test>
bool XLDllTask::Wait(int timeoutMs, Test test) {
  if (test()) return true;
  // Without a time-out the wait still polls every 20 ms rather than spinning on the engine.
  for (int left = timeoutMs; timeoutMs <= 0 || left > 0; left -= kPollMs) {
    Sleep(static_cast<DWORD>(timeoutMs > 0 ? std::min(kPollMs, left) : kPollMs));
    if (test()) return true;
  }
  return false;
}

bool XLDllTask::WaitState(int32_t state, int timeoutMs) {
  return Wait(timeoutMs, [&] { return IsState(state); });
}

bool XLDllTask::WaitStopState(int timeoutMs) {
  return Wait(timeoutMs, [&] { return IsStopState(); });
}

XLDllWrapper::XLDllWrapper(const std::wstring& path) { Load(path); }

XLDllWrapper::XLDllWrapper(const std::string& pathUtf8) { Load(StrUtf82W(pathUtf8)); }

XLDllWrapper::~XLDllWrapper() { Release(); }

void XLDllWrapper::Load(const std::wstring& path) {
  module_ = LoadLibraryW(path.c_str());
  if (!module_) throw std::runtime_error("Cannot LoadLibraryW with: " + StrW2Utf8(path));
  Resolve(module_, "XL_Init", &init_);
  Resolve(module_, "XL_UnInit", &unInit_);
  Resolve(module_, "XL_CreateTask", &createTask_);
  Resolve(module_, "XL_DeleteTask", &deleteTask_);
  Resolve(module_, "XL_StartTask", &startTask_);
  Resolve(module_, "XL_StopTask", &stopTask_);
  Resolve(module_, "XL_ForceStopTask", &forceStopTask_);
  Resolve(module_, "XL_QueryTaskInfo", &queryTaskInfo_);
  Resolve(module_, "XL_QueryTaskInfoEx", &queryTaskInfoEx_);
  Resolve(module_, "XL_DelTempFile", &delTempFile_);
  Resolve(module_, "XL_SetSpeedLimit", &setSpeedLimit_);
  Resolve(module_, "XL_SetUploadSpeedLimit", &setUploadSpeedLimit_);
  Resolve(module_, "XL_SetProxy", &setProxy_);
  Resolve(module_, "XL_SetUserAgent", &setUserAgent_);
  Resolve(module_, "XL_ParseThunderPrivateUrl", &parseThunderPrivateUrl_);
  Resolve(module_, "XL_GetFileSizeWithUrl", &getFileSizeWithUrl_);
  Resolve(module_, "XL_SetFileIdAndSize", &setFileIdAndSize_);
  Resolve(module_, "XL_SetAdditionInfo", &setAdditionInfo_);
  Resolve(module_, "XL_CreateTaskByURL", &createTaskByUrl_);
  Resolve(module_, "XL_CreateTaskByThunder", &createTaskByThunder_);
  Resolve(module_, "XL_CreateBTTaskByThunder", &createBtTaskByThunder_);
  if (init_ && init_()) return;
  FreeLibrary(module_);
  module_ = nullptr;
  tasks_.clear();
  throw std::runtime_error("Cannot Init xldll.");
}

XLDllTask* XLDllWrapper::CreateTask(const std::wstring& url, const std::wstring& saveFolder,
                                    const std::wstring& fileName) {
  auto param = std::make_unique<XLTaskParam>();
  std::memset(param.get(), 0, sizeof *param);
  param->value18364 = 5;
  param->value18372 = 1;
  void* handle = nullptr;
  const bool fits =
      CopyField(param->url, url) && CopyField(param->saveFolder, saveFolder) && CopyField(param->fileName, fileName);
  if (fits && createTask_) handle = createTask_(param.get());
  tasks_.push_back(std::make_unique<XLDllTask>(handle, this));
  return tasks_.back().get();
}

XLDllTask* XLDllWrapper::CreateTask(const std::string& urlUtf8, const std::wstring& saveFolder,
                                    const std::wstring& fileName) {
  return CreateTask(StrUtf82W(urlUtf8), saveFolder, fileName);
}

void XLDllWrapper::SetUserAgent(const std::wstring& agent) {
  if (setUserAgent_) setUserAgent_(agent.c_str());
}

void XLDllWrapper::SetUserAgent(const std::string& agentUtf8) { SetUserAgent(StrUtf82W(agentUtf8)); }

void XLDllWrapper::SetSpeedLimit(int32_t limit) {
  if (setSpeedLimit_) setSpeedLimit_(limit);
}

int64_t XLDllWrapper::GetFileSizeWithUrl(const std::wstring& url) {
  int64_t size = 0;
  if (getFileSizeWithUrl_) getFileSizeWithUrl_(url.c_str(), &size);
  return size;
}

int64_t XLDllWrapper::GetFileSizeWithUrl(const std::string& urlUtf8) { return GetFileSizeWithUrl(StrUtf82W(urlUtf8)); }

void XLDllWrapper::Release() {
  for (auto& task : tasks_) {
    // A task the engine never made (or already deleted) has nothing to stop.
    if (!task->handle()) continue;
    task->ForceStop();
    task->WaitStopState(kTeardownWaitMs);
    task->Delete();
  }
  if (module_) {
    if (unInit_) unInit_();
    FreeLibrary(module_);
    module_ = nullptr;
  }
  tasks_.clear();
}
