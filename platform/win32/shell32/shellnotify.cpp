// Change notifications to the shell: the machine has no shell to refresh, so it records them;
// registrations hear of media coming and going from the process's device watch.
#include <shlobj.h>
#include <windows.h>

#include <map>
#include <mutex>

#include "devicewatch.h"
#include "qx/machine.h"
#include "qx/utf8.h"

namespace {

struct Registration {
  HWND hwnd;
  LONG events;
  UINT msg;
};

struct Registrations {
  std::mutex mutex;
  ULONG next = 1;                      // mutex
  std::map<ULONG, Registration> byId;  // mutex
};

Registrations& TheRegistrations() {
  static auto* r = [] {
    auto* made = new Registrations;
    qx::win::OnRemovableMedia([made](bool arrived) {
      const LONG event = arrived ? SHCNE_MEDIAINSERTED : SHCNE_MEDIAREMOVED;
      std::lock_guard<std::mutex> lock(made->mutex);
      for (const auto& [id, reg] : made->byId)
        if (reg.events & event) PostMessageW(reg.hwnd, reg.msg, 0, event);
    });
    return made;
  }();
  return *r;
}

qx::machine::Json NotifiedItem(UINT type, LPCVOID item) {
  if (!item) return nullptr;
  if (type == SHCNF_PATHW) return qx::utf8::Encode(static_cast<const wchar_t*>(item));
  return "item";
}

}  // namespace

void SHChangeNotify(LONG wEventId, UINT uFlags, LPCVOID dwItem1, LPCVOID dwItem2) {
  const UINT type = uFlags & SHCNF_TYPE;
  qx::machine::Json line = qx::machine::Json::object();
  line["call"] = "SHChangeNotify";
  line["event"] = static_cast<uint32_t>(wEventId);
  line["flags"] = uFlags;
  line["item1"] = NotifiedItem(type, dwItem1);
  line["item2"] = NotifiedItem(type, dwItem2);
  qx::machine::RecordOut("shell.jsonl", line);
}

ULONG SHChangeNotifyRegister(HWND hwnd, int fSources, LONG fEvents, UINT wMsg, int cEntries,
                             const SHChangeNotifyEntry* pshcne) {
  (void)fSources;
  if (!IsWindow(hwnd) || cEntries < 1 || !pshcne) return 0;
  Registrations& r = TheRegistrations();
  qx::win::WatchDevices();
  std::lock_guard<std::mutex> lock(r.mutex);
  ULONG id = r.next++;
  r.byId[id] = {hwnd, fEvents, wMsg};
  return id;
}

BOOL SHChangeNotifyDeregister(ULONG ulID) {
  Registrations& r = TheRegistrations();
  std::lock_guard<std::mutex> lock(r.mutex);
  return r.byId.erase(ulID) ? TRUE : FALSE;
}

void ILFree(PIDLIST_RELATIVE pidl) { CoTaskMemFree(pidl); }
