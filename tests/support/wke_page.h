// Pages in the product's web view control, driven as a user would: scripts run through the
// engine, and clicks at an element's centre given to the host through the headless mouse.
#pragma once
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <string>

#include "SDriver.h"
#include "qx/soui.h"
#include "uikit/SWkeWebkit.h"

namespace qx::test {

// The script's value as text ("undefined" for undefined); empty without a view.
inline std::string PageJs(SOUI::SWkeWebkit* web, const std::string& script) {
  wkeWebView view = web ? web->GetWebView() : nullptr;
  if (!view) return "";
  jsValue value = WkeApi::wkeRunJS(view, script.c_str());
  const char* text = WkeApi::jsToTempString(WkeApi::wkeGlobalExec(view), value);
  return text ? text : "";
}

// Pumps the thread's loop (through the innermost modal loop) until done() holds or `ms` of real
// time have passed: the engine fetches on its own thread while the clock stands still.
inline bool PumpDriverUntil(const std::function<bool()>& done, int ms = 20000) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  for (;;) {
    SOUI::testing::PumpUntilIdle();
    if (done()) return true;
    if (std::chrono::steady_clock::now() > end) return false;
    usleep(2000);
  }
}

// Presses and releases the mouse at the centre of the element `selector` finds: its
// getBoundingClientRect (CSS pixels) in view pixels (s_screenScale / 100 in high-DPI mode),
// divided by the control's ratio, from the control's top-left on the host, once the clock has
// passed the double-click time. False when the page has no such element or it has no area.
inline bool ClickPageElement(SOUI::SWkeWebkit* web, const std::string& selector) {
  std::string box = PageJs(web, "(function(){var e=document.querySelector('" + selector +
                                    "');if(!e)return '';var r=e.getBoundingClientRect();"
                                    "return r.width>0&&r.height>0?(r.left+r.width/2)+' '+(r.top+r.height/2):'';})()");
  double cx = 0, cy = 0;
  if (std::sscanf(box.c_str(), "%lf %lf", &cx, &cy) != 2) return false;
  double css = WkeApi::s_screenScale / 100.0, ratio = web->GetDpiRatio();
  RECT rc = web->GetWindowRect();
  POINT pt{rc.left + static_cast<LONG>(cx * css / ratio), rc.top + static_cast<LONG>(cy * css / ratio)};
  ClientToScreen(web->GetContainer()->GetHostHwnd(), &pt);
  // A second click at the same place within the double-click time would be a double click.
  SOUI::testing::Advance(GetDoubleClickTime() + 1);
  qx::soui::Click(pt);
  SOUI::testing::PumpUntilIdle();
  return true;
}

// Makes a click on the element run `script` (the page's own handlers stay).
inline bool OnPageClick(SOUI::SWkeWebkit* web, const std::string& selector, const std::string& script) {
  return PageJs(web, "(function(){var e=document.querySelector('" + selector +
                         "');if(!e)return 'none';e.addEventListener('click',function(ev){ev.preventDefault();" +
                         script + "});return 'ok';})()") == "ok";
}

}  // namespace qx::test
