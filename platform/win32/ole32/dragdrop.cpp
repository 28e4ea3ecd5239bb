// Drop-target registration: recorded, since the headless screen never drags anything.
#include <ole2.h>
#include <windows.h>

#include <map>
#include <mutex>

#include "qx/faults.h"
#include "qx/machine.h"

namespace {

std::mutex& Mutex() {
  static std::mutex m;
  return m;
}

std::map<HWND, IDropTarget*>& Targets() {
  static std::map<HWND, IDropTarget*> targets;
  return targets;
}

HRESULT Record(const char* call, HWND hwnd, HRESULT hr) {
  qx::machine::RecordOut(
      "dragdrop.jsonl",
      {{"call", call}, {"hwnd", reinterpret_cast<uintptr_t>(hwnd)}, {"result", static_cast<uint32_t>(hr)}});
  return hr;
}

}  // namespace

HRESULT RegisterDragDrop(HWND hwnd, LPDROPTARGET pDropTarget) {
  if (!IsWindow(hwnd)) return Record("RegisterDragDrop", hwnd, DRAGDROP_E_INVALIDHWND);
  if (!pDropTarget) return Record("RegisterDragDrop", hwnd, E_INVALIDARG);
  // A rule gives an HRESULT, which the macro passes through, or a Win32 error code.
  if (auto code = qx::faults::Hit("RegisterDragDrop"))
    return Record("RegisterDragDrop", hwnd, HRESULT_FROM_WIN32(*code));
  {
    std::lock_guard<std::mutex> lock(Mutex());
    if (Targets().count(hwnd)) return Record("RegisterDragDrop", hwnd, DRAGDROP_E_ALREADYREGISTERED);
    Targets()[hwnd] = pDropTarget;
  }
  pDropTarget->AddRef();
  return Record("RegisterDragDrop", hwnd, S_OK);
}

HRESULT RevokeDragDrop(HWND hwnd) {
  IDropTarget* target = nullptr;
  {
    std::lock_guard<std::mutex> lock(Mutex());
    auto it = Targets().find(hwnd);
    if (it == Targets().end()) return Record("RevokeDragDrop", hwnd, DRAGDROP_E_NOTREGISTERED);
    target = it->second;
    Targets().erase(it);
  }
  target->Release();
  return Record("RevokeDragDrop", hwnd, S_OK);
}
