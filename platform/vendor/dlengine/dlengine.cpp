// dlengine.dll: the second download engine's stand-in. It exports the eleven entry points that its
// wrapper calls and runs each task on the vendor download core. Task handles are the core's tasks.
#include <windows.h>

#include <cstring>
#include <string>

#include "qx/utf16.h"
#include "qx/utf8.h"
#include "vendor_core.h"

namespace {

const char kModule[] = "dlengine.dll";

// Where the caller's task-parameter record holds its texts, and each field's size in UTF-16 units.
constexpr size_t kUrlAt = 4, kUrlUnits = 8264;
constexpr size_t kFolderAt = 16532, kFolderUnits = 520;
constexpr size_t kNameAt = 17572, kNameUnits = 264;
// The caller's task-information record: the 32-bit state, then libcurl's result of a failed task.
constexpr size_t kStateAt = 0, kErrorAt = 4;

// The UTF-16 text of a field, up to its NUL or the field's end.
std::wstring Field(const void* record, size_t at, size_t units) {
  const auto* p = static_cast<const char*>(record) + at;
  size_t n = 0;
  while (n < units && (p[2 * n] || p[2 * n + 1])) ++n;
  return qx::utf16::Decode(std::string_view(p, 2 * n));
}

auto* AsTask(void* handle) { return static_cast<qx::vendor::Task*>(handle); }

// A faulted call does nothing and answers its rule's code.
template <typename Body>
BOOL Call(const char* name, Body body) {
  BOOL result = 0;
  if (auto code = qx::vendor::Fault(name)) {
    result = static_cast<BOOL>(*code);
  } else {
    result = body() ? TRUE : FALSE;
  }
  qx::vendor::Record(kModule, name, result);
  return result;
}

}  // namespace

extern "C" {

#define QX_EXPORT __attribute__((visibility("default")))

// Linux: nothing to start; answers 1.
QX_EXPORT BOOL XL_Init() {
  return Call("XL_Init", [] { return true; });
}

// Linux: nothing to release; answers 1.
QX_EXPORT BOOL XL_UnInit() {
  return Call("XL_UnInit", [] { return true; });
}

// Linux: a core task for the record's URL (offset 4), folder (16532) and name (17572); null when
// the core refuses them (or under a call rule).
QX_EXPORT void* XL_CreateTask(const void* param) {
  void* handle = nullptr;
  if (!qx::vendor::Fault("XL_CreateTask") && param) {
    auto task = qx::vendor::Task::Create(qx::utf8::Encode(Field(param, kUrlAt, kUrlUnits)),
                                         Field(param, kFolderAt, kFolderUnits), Field(param, kNameAt, kNameUnits));
    handle = task.release();
  }
  qx::vendor::Record(kModule, "XL_CreateTask", handle ? 1 : 0);
  return handle;
}

// Linux: stops the task's transfer, waits for its thread and frees it.
QX_EXPORT BOOL XL_DeleteTask(void* task) {
  return Call("XL_DeleteTask", [task] {
    delete AsTask(task);
    return task != nullptr;
  });
}

// Linux: starts (or resumes from NAME.xltd) the transfer on a thread of its own.
QX_EXPORT BOOL XL_StartTask(void* task) {
  return Call("XL_StartTask", [task] { return task && AsTask(task)->Start(); });
}

// Linux: asks the transfer to stop; the state passes 6 to 1 within a second.
QX_EXPORT BOOL XL_StopTask(void* task) {
  return Call("XL_StopTask", [task] { return task && AsTask(task)->Stop(); });
}

// Linux: as XL_StopTask; a task that is not running answers 1 (it is stopped already).
QX_EXPORT BOOL XL_ForceStopTask(void* task) {
  return Call("XL_ForceStopTask", [task] { return task && (AsTask(task)->Stop() || true); });
}

// Linux: the task's state as the 32-bit integer at offset 0 and, once it failed, libcurl's result
// at 4; not recorded (callers poll it).
QX_EXPORT BOOL XL_QueryTaskInfoEx(void* task, void* info) {
  if (auto code = qx::vendor::Fault("XL_QueryTaskInfoEx")) return static_cast<BOOL>(*code);
  if (!task || !info) return FALSE;
  const auto state = AsTask(task)->state();
  const int32_t values[2] = {static_cast<int32_t>(state),
                             state == qx::vendor::State::kFailed ? AsTask(task)->curlCode() : 0};
  std::memcpy(static_cast<char*>(info) + kStateAt, &values[0], sizeof values[0]);
  std::memcpy(static_cast<char*>(info) + kErrorAt, &values[1], sizeof values[1]);
  return TRUE;
}

// Linux: libcurl's receive limit for transfers started later, in KiB/s; 0 lifts it.
QX_EXPORT void XL_SetSpeedLimit(int32_t kibPerSecond) {
  if (qx::vendor::Fault("XL_SetSpeedLimit")) return;
  qx::vendor::SetSpeedLimit(kibPerSecond > 0 ? static_cast<uint32_t>(kibPerSecond) : 0);
  qx::vendor::Record(kModule, "XL_SetSpeedLimit", kibPerSecond);
}

// Linux: the User-Agent of transfers started later.
QX_EXPORT void XL_SetUserAgent(const wchar_t* agent) {
  if (qx::vendor::Fault("XL_SetUserAgent")) return;
  qx::vendor::SetUserAgent(agent ? qx::utf8::Encode(agent) : std::string());
  qx::vendor::Record(kModule, "XL_SetUserAgent", 1);
}

// Linux: a HEAD request; the reply's length into *size. FALSE (size untouched) when the request
// fails or gives no length.
QX_EXPORT BOOL XL_GetFileSizeWithUrl(const wchar_t* url, int64_t* size) {
  return Call("XL_GetFileSizeWithUrl", [url, size] {
    auto length = url && size ? qx::vendor::RemoteSize(qx::utf8::Encode(url)) : std::nullopt;
    if (length) *size = *length;
    return length.has_value();
  });
}

}  // extern "C"
