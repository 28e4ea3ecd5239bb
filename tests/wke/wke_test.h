// Engine tests' support: node.dll loaded through the module loader with every export resolved,
// callbacks recorded as text lines, and a message loop that runs until a condition holds.
#pragma once
#include <gtest/gtest.h>
#include <windows.h>

#include <chrono>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "wke.h"

namespace qx::test {

template <class F>
F* Proc(HMODULE h, const char* name) {
  return reinterpret_cast<F*>(reinterpret_cast<void*>(GetProcAddress(h, name)));
}

// Every export of the loaded module, by name (null where the module lacks one).
struct Wke {
#define WKE_MEMBER(ret, name, params) ret(*name) params = nullptr;
  WKE_FOR_EACH_EXPORT(WKE_MEMBER)
#undef WKE_MEMBER

  // Loads node.dll by name, as the product does, and initialises it.
  bool Load() {
    HMODULE module = LoadLibraryW(L"node.dll");
    if (!module) return false;
#define WKE_RESOLVE(ret, name, params) name = Proc<ret params>(module, #name);
    WKE_FOR_EACH_EXPORT(WKE_RESOLVE)
#undef WKE_RESOLVE
    wkeInitializeEx(nullptr);
    return true;
  }
};

// Runs the calling thread's message loop until done() holds or `ms` of real time have passed.
inline bool PumpUntil(const std::function<bool()>& done, int ms = 20000) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  for (;;) {
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
      TranslateMessage(&msg);
      DispatchMessageW(&msg);
      if (done()) return true;
    }
    if (done()) return true;
    if (std::chrono::steady_clock::now() > end) return false;
    MsgWaitForMultipleObjects(0, nullptr, FALSE, 20, QS_ALLINPUT);
  }
}

// One view with every callback that the product installs recorded as lines: "begin URL",
// "url-changed URL", "end URL", "fail URL", "finish ok|failed", "console TEXT", "navigate URL".
class Recorder {
 public:
  Recorder(Wke& wke, wkeWebView view) : wke_(wke), view_(view) {
    wke.wkeOnLoadUrlBegin(view, OnBegin, this);
    wke.wkeOnLoadUrlEnd(view, OnEnd, this);
    wke.wkeOnLoadUrlFail(view, OnFail, this);
    wke.wkeOnURLChanged(view, OnUrlChanged, this);
    wke.wkeOnLoadingFinish(view, OnFinish, this);
    wke.wkeOnConsole(view, OnConsole, this);
    wke.wkeOnNavigation(view, OnNavigation, this);
    wke.wkeOnPaintUpdated(view, OnPaint, this);
  }

  std::vector<std::string> lines;  // in order, without console lines
  std::vector<std::string> console;
  std::set<std::string> cancel;  // begin answers true for these URLs
  bool allowNavigation = true;
  int paints = 0;
  bool ended = false;  // a fail or a finish came

  // The lines once the load ends (fail or finish); false on a time-out.
  bool Wait(int ms = 20000) {
    return PumpUntil([this] { return ended; }, ms);
  }
  void Reset() {
    lines.clear();
    console.clear();
    ended = false;
  }

 private:
  static Recorder* Self(void* p) { return static_cast<Recorder*>(p); }
  static bool OnBegin(wkeWebView, void* p, const char* url, wkeNetJob) {
    Self(p)->lines.push_back(std::string("begin ") + url);
    return Self(p)->cancel.count(url) > 0;
  }
  static void OnEnd(wkeWebView, void* p, const char* url, wkeNetJob, void*, int) {
    Self(p)->lines.push_back(std::string("end ") + url);
  }
  static void OnFail(wkeWebView, void* p, const char* url, wkeNetJob) {
    Self(p)->lines.push_back(std::string("fail ") + url);
    Self(p)->ended = true;
  }
  static void OnUrlChanged(wkeWebView, void* p, const wkeString url) {
    Self(p)->lines.push_back("url-changed " + Text(p, url));
  }
  static void OnFinish(wkeWebView view, void* p, const wkeString, wkeLoadingResult, const wkeString) {
    Self(p)->lines.push_back(Self(p)->wke_.wkeIsLoadingSucceeded(view) ? "finish ok" : "finish failed");
    Self(p)->ended = true;
  }
  static void OnConsole(wkeWebView, void* p, wkeConsoleLevel, const wkeString text, const wkeString, unsigned,
                        const wkeString) {
    Self(p)->console.push_back(Text(p, text));
  }
  static bool OnNavigation(wkeWebView, void* p, wkeNavigationType, wkeString url) {
    Self(p)->lines.push_back("navigate " + Text(p, url));
    return Self(p)->allowNavigation;
  }
  static void OnPaint(wkeWebView, void* p, const HDC, int, int, int, int) { ++Self(p)->paints; }
  static std::string Text(void* p, const wkeString s) { return Self(p)->wke_.wkeGetString(s); }

  Wke& wke_;
  wkeWebView view_;
};

}  // namespace qx::test
