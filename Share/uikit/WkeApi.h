// The web view engine (node.dll), loaded once at start-up: every engine function the product may
// call is resolved into a process-wide table, WkeApi::<name>, empty until Load has run. Callers
// test their entry before calling it: without the engine there is no web view.
#pragma once
#include <windows.h>

#include <string>

#include "wke.h"

class WkeApi {
 public:
  // LoadLibraryW("node.dll") by its name alone, wkeInitializeEx(settings), then every name in
  // resolution order; one "wke api not found" box for each missing name. False (and an empty
  // table) when the library or wkeInitializeEx is missing.
  static bool Load(const wkeSettings* settings);
  static bool LoadDefault();
  // Start-up: LoadDefault, high-DPI mode when resolved, ReadScreenScale.
  static void Initialize();
  // Exit: wkeShutdown, when resolved.
  static void Shutdown();
  // s_screenScale := the screen's LOGPIXELSX × 100 / 96.
  static void ReadScreenScale();

  // A page function's argument as the engine converts it, and the undefined answer; 0 or an empty
  // text without the engine.
  static int IntArg(jsExecState es, int index);
  static std::wstring TextArg(jsExecState es, int index);
  static jsValue Undefined();

  // The screen's DPI scale in percent; written once at start-up, read without a lock.
  static inline int s_screenScale = 100;

#define WKEAPI_ENTRY(ret, name, params) static inline ret(*name) params = nullptr;
  WKE_FOR_EACH_FUNCTION(WKEAPI_ENTRY)
#undef WKEAPI_ENTRY
};
