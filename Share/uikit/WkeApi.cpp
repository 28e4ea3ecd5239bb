#include "uikit/WkeApi.h"

namespace {

using InitializeEx = decltype(&::wkeInitializeEx);

// One row per table entry, in the engine's resolution order.
struct Entry {
  const char* name;
  void** slot;
};

#define WKEAPI_ROW(ret, name, params) {#name, reinterpret_cast<void**>(&WkeApi::name)},
const Entry kEntries[] = {WKE_FOR_EACH_FUNCTION(WKEAPI_ROW)};
#undef WKEAPI_ROW

}  // namespace

bool WkeApi::Load(const wkeSettings* settings) {
  // The library stays mapped for the life of the process.
  HMODULE library = LoadLibraryW(L"node.dll");
  if (!library) return false;
  auto initialize = reinterpret_cast<InitializeEx>(reinterpret_cast<void*>(GetProcAddress(library, "wkeInitializeEx")));
  if (!initialize) return false;
  initialize(settings);
  for (const Entry& entry : kEntries) {
    *entry.slot = reinterpret_cast<void*>(GetProcAddress(library, entry.name));
    if (!*entry.slot) MessageBoxA(nullptr, "wke api not found", entry.name, MB_OK);
  }
  return true;
}

bool WkeApi::LoadDefault() { return Load(nullptr); }

void WkeApi::Initialize() {
  LoadDefault();
  if (wkeEnableHighDPISupport) wkeEnableHighDPISupport();
  ReadScreenScale();
}

void WkeApi::Shutdown() {
  if (wkeShutdown) wkeShutdown();
}

void WkeApi::ReadScreenScale() {
  HDC screen = GetDC(nullptr);
  s_screenScale = GetDeviceCaps(screen, LOGPIXELSX) * 100 / 96;
  ReleaseDC(nullptr, screen);
}

int WkeApi::IntArg(jsExecState es, int index) { return jsArg && jsToInt ? jsToInt(es, jsArg(es, index)) : 0; }

std::wstring WkeApi::TextArg(jsExecState es, int index) {
  const wchar_t* text = jsArg && jsToStringW ? jsToStringW(es, jsArg(es, index)) : nullptr;
  return text ? text : L"";
}

jsValue WkeApi::Undefined() { return jsUndefined ? jsUndefined() : 0; }
