// The library's own calls: start-up, shut-down, high DPI, sizes, the view's DC and strings.
#include <curl/curl.h>

#include <mutex>

#include "paint.h"
#include "qx/utf8.h"
#include "view.h"

namespace qx::wke {

namespace {

std::once_flag g_curlOnce;
bool g_highDpi = false;  // UI thread, set once at start-up

StringBox* Box(wkeString s) { return reinterpret_cast<StringBox*>(s); }

}  // namespace

// View pixels per CSS pixel: the screen's scale once high DPI is on.
float ScreenScale() {
  if (!g_highDpi) return 1;
  HDC screen = GetDC(nullptr);
  const int dpi = GetDeviceCaps(screen, LOGPIXELSX);
  ReleaseDC(nullptr, screen);
  return dpi > 0 ? static_cast<float>(dpi * 100 / 96) / 100 : 1;
}

}  // namespace qx::wke

using qx::wke::ImplOf;

extern "C" {

// Linux: starts libcurl once; the settings are optional and their log path is not used.
void wkeInitializeEx(const wkeSettings*) {
  std::call_once(qx::wke::g_curlOnce, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

void wkeInitialize() { wkeInitializeEx(nullptr); }

bool wkeIsInitialize() { return true; }

// Linux: nothing to release; views still alive stay usable.
void wkeShutdown() {}

void wkeEnableHighDPISupport() { qx::wke::g_highDpi = true; }

bool wkeIsHighDPIEnabled() { return qx::wke::g_highDpi; }

unsigned int wkeGetVersion() { return 0x00010000; }

const char* wkeGetVersionString() { return "1.0"; }

void wkeResize(wkeWebView webView, int w, int h) {
  if (auto* v = ImplOf(webView)) qx::wke::Resize(*v, w, h);
}

int wkeWidth(wkeWebView webView) {
  auto* v = ImplOf(webView);
  return v ? v->width : 0;
}

int wkeHeight(wkeWebView webView) {
  auto* v = ImplOf(webView);
  return v ? v->height : 0;
}

HDC wkeGetViewDC(wkeWebView webView) {
  auto* v = ImplOf(webView);
  if (!v) return nullptr;
  if (!v->dc) qx::wke::Resize(*v, v->width, v->height);
  if (v->layoutDirty || v->paintPending) qx::wke::PaintNow(*v);
  return v->dc;
}

// Linux: the laid-out extent at the view's width, in view pixels.
int wkeContentsWidth(wkeWebView webView) {
  auto* v = ImplOf(webView);
  if (!v) return 0;
  if (v->layoutDirty) qx::wke::PaintNow(*v);
  return static_cast<int>(v->contentWidth * v->scale + 0.5f);
}

int wkeContentsHeight(wkeWebView webView) {
  auto* v = ImplOf(webView);
  if (!v) return 0;
  if (v->layoutDirty) qx::wke::PaintNow(*v);
  return static_cast<int>(v->contentHeight * v->scale + 0.5f);
}

int wkeGetContentWidth(wkeWebView webView) { return wkeContentsWidth(webView); }

int wkeGetContentHeight(wkeWebView webView) { return wkeContentsHeight(webView); }

const char* wkeGetString(const wkeString string) { return string ? qx::wke::Box(string)->utf8.c_str() : ""; }

const char* wkeToString(const wkeString string) { return wkeGetString(string); }

const wchar_t* wkeGetStringW(const wkeString string) {
  if (!string) return L"";
  auto* box = qx::wke::Box(string);
  if (!box->wideMade) {
    box->wide = qx::utf8::Decode(box->utf8);
    box->wideMade = true;
  }
  return box->wide.c_str();
}

const wchar_t* wkeToStringW(const wkeString string) { return wkeGetStringW(string); }

size_t wkeGetStringLen(wkeString str) { return str ? qx::wke::Box(str)->utf8.size() : 0; }

wkeString wkeCreateString(const char* str, size_t len) {
  auto* box = new qx::wke::StringBox{str ? std::string(str, len) : std::string()};
  return reinterpret_cast<wkeString>(box);
}

wkeString wkeCreateStringW(const wchar_t* str, size_t len) {
  auto* box = new qx::wke::StringBox{str ? qx::utf8::Encode(std::wstring_view(str, len)) : std::string()};
  return reinterpret_cast<wkeString>(box);
}

void wkeDeleteString(wkeString str) { delete qx::wke::Box(str); }

void wkeSetString(wkeString string, const char* str, size_t len) {
  if (!string) return;
  *qx::wke::Box(string) = qx::wke::StringBox{str ? std::string(str, len) : std::string()};
}

void wkeSetStringW(wkeString string, const wchar_t* str, size_t len) {
  if (!string) return;
  *qx::wke::Box(string) = qx::wke::StringBox{str ? qx::utf8::Encode(std::wstring_view(str, len)) : std::string()};
}

}  // extern "C"
