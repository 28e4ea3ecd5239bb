// The taskbar list: the headless machine has no taskbar, so each call is recorded.
#include <shobjidl.h>
#include <windows.h>

#include "qx/com.h"
#include "qx/machine.h"

namespace {

class TaskbarList final : public qx::com::Object<ITaskbarList> {
 public:
  HRESULT STDMETHODCALLTYPE HrInit() override { return Record("HrInit", nullptr); }
  HRESULT STDMETHODCALLTYPE AddTab(HWND hwnd) override { return Record("AddTab", hwnd); }
  HRESULT STDMETHODCALLTYPE DeleteTab(HWND hwnd) override { return Record("DeleteTab", hwnd); }
  HRESULT STDMETHODCALLTYPE ActivateTab(HWND hwnd) override { return Record("ActivateTab", hwnd); }
  HRESULT STDMETHODCALLTYPE SetActiveAlt(HWND hwnd) override { return Record("SetActiveAlt", hwnd); }

 protected:
  void* Find(REFIID riid) override { return riid == IID_ITaskbarList ? static_cast<ITaskbarList*>(this) : nullptr; }

 private:
  static HRESULT Record(const char* call, HWND hwnd) {
    qx::machine::Json line = {{"call", call}};
    if (hwnd || std::string(call) != "HrInit") line["hwnd"] = reinterpret_cast<uintptr_t>(hwnd);
    qx::machine::RecordOut("taskbar.jsonl", line);
    return S_OK;
  }
};

const bool kRegistered = qx::com::AddClass(
    CLSID_TaskbarList, [](REFIID riid, void** ppv) -> HRESULT { return qx::com::Hand(new TaskbarList, riid, ppv); });

}  // namespace
