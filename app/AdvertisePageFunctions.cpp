#include "AdvertisePageFunctions.h"

#include <map>
#include <utility>

#include "uikit/SWkeWebkit.h"

namespace AdvertisePageFunctions {
namespace {

using SOUI::SWkeWebkit;

// Registrations by control, per name; the map's node is the native's parameter.
using Registrations = std::map<SWkeWebkit*, std::pair<Handler, void*>>;
std::map<std::string, Registrations>& PageFunctionNames() {
  static std::map<std::string, Registrations> names;
  return names;
}

jsValue DispatchPageCall(jsExecState es, void* param) {
  const Registrations& registered = *static_cast<Registrations*>(param);
  wkeWebView view = WkeApi::jsGetWebView ? WkeApi::jsGetWebView(es) : nullptr;
  auto it = registered.find(SWkeWebkit::FromWebView(view));
  if (!view || it == registered.end()) return WkeApi::Undefined();
  return it->second.first(es, it->second.second);
}

}  // namespace

void Register(const char* name, SWkeWebkit* control, Handler handler, void* object) {
  if (!control) return;
  Registrations& registered = PageFunctionNames()[name];
  registered[control] = {handler, object};
  // Again on each registration: the engine may have been loaded anew since the last one.
  if (WkeApi::wkeJsBindFunction) WkeApi::wkeJsBindFunction(name, DispatchPageCall, &registered, 1);
}

void Unregister(void* object) {
  for (auto& [name, registered] : PageFunctionNames())
    for (auto it = registered.begin(); it != registered.end();)
      it = it->second.second == object ? registered.erase(it) : std::next(it);
}

}  // namespace AdvertisePageFunctions

std::wstring AdStatusScript(const std::wstring& text) {
  // What would end the literal or the line it stands on.
  static const std::pair<wchar_t, const wchar_t*> kEscapes[] = {{L'\\', L"\\\\"},        {L'\'', L"\\'"},
                                                                {L'\n', L"\\n"},         {L'\r', L"\\r"},
                                                                {L'\u2028', L"\\u2028"}, {L'\u2029', L"\\u2029"}};
  std::wstring script = L"adStatus('";
  for (wchar_t c : text) {
    const wchar_t* escaped = nullptr;
    for (const auto& [plain, replacement] : kEscapes)
      if (c == plain) escaped = replacement;
    if (escaped)
      script += escaped;
    else
      script += c;
  }
  return script + L"')";
}
