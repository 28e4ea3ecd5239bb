// Change notifications to the shell: the machine has no shell to refresh, so it records them.
#include <shlobj.h>
#include <windows.h>

#include "qx/machine.h"
#include "qx/utf8.h"

namespace {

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
