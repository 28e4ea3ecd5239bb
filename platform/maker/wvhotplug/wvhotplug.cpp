// The plug-in module (WvHotPlug.dll, also copied as WvHotPlug.node): each call is a line in the
// machine's out/hotplug.jsonl, and Start makes the "savedir" folder its JSON names.
#include <windows.h>

#include "WvHotPlugExport.h"
#include "qx/machine.h"
#include "qx/utf8.h"

namespace {

using Json = qx::machine::Json;

std::string U8(const wchar_t* text) { return text ? qx::utf8::Encode(text) : ""; }

void Record(const char* call, const Json& args = Json::array()) {
  qx::machine::RecordOut("hotplug.jsonl", {{"call", call}, {"args", args}});
}

class Export final : public IWvHotPlugExport {
 public:
  void Release() override { Record("Release"); }
  int Start(const wchar_t* base, const wchar_t* json, int option) override {
    Record("Start", {U8(base), U8(json), option});
    Json start = Json::parse(U8(json), nullptr, false);
    if (start.is_object() && start.value("savedir", Json()).is_string())
      CreateDirectoryW(qx::utf8::Decode(start["savedir"].get<std::string>()).c_str(), nullptr);
    return 0;
  }
  void SetUserInfo(const wchar_t* text) override { Record("SetUserInfo", {U8(text)}); }
  void Notify(uint32_t code, const wchar_t* text) override { Record("Notify", {code, U8(text)}); }
};

Export g_export;

}  // namespace

extern "C" {

__attribute__((visibility("default"))) IWvHotPlugExport* GetHotPlugExport() {
  Record("GetHotPlugExport");
  return &g_export;
}

__attribute__((visibility("default"))) void FreeHotPlugExport(IWvHotPlugExport* e) {
  Record("FreeHotPlugExport", {e == &g_export});
}

}  // extern "C"
