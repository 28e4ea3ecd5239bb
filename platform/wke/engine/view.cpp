// Views: creation on the caller's thread with a hidden window there, settings, registrations,
// and the calls that start or stop loads.
#include "view.h"

#include <set>

#include "paint.h"
#include "qx/files.h"
#include "qx/utf8.h"
#include "url.h"

namespace qx::wke {

namespace {

const wchar_t kWindowClass[] = L"QxWkeView";

std::mutex g_viewsLock;
std::set<View*> g_views;  // g_viewsLock: the live views, so a stale handle is refused

LRESULT CALLBACK ViewWindowProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  auto* v = reinterpret_cast<View::Impl*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
  if (!v) return DefWindowProcW(hwnd, msg, wp, lp);
  switch (msg) {
    case kMsgResults:
      TakeResults(*v);
      return 0;
    case kMsgPaint:
      PaintNow(*v);
      return 0;
    case kMsgNavigate:
      RunPendingNavigation(*v);
      return 0;
    case WM_TIMER:
      if (wp == kScriptTimer) {
        KillTimer(hwnd, kScriptTimer);
        Scripts().RunDueTimers(*v->self);
      }
      return 0;
    default:
      return DefWindowProcW(hwnd, msg, wp, lp);
  }
}

HWND MakeWindow(View::Impl* v) {
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof wc;
  wc.lpfnWndProc = ViewWindowProc;
  wc.lpszClassName = kWindowClass;
  RegisterClassExW(&wc);  // a second view finds it there already
  HWND hwnd = CreateWindowExW(0, kWindowClass, L"", WS_POPUP, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr);
  if (hwnd) SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(v));
  return hwnd;
}

}  // namespace

View::View() : impl_(std::make_unique<Impl>(this)) {
  impl_->thread = GetCurrentThreadId();
  impl_->scale = ScreenScale();
  impl_->window = MakeWindow(impl_.get());
  Impl* v = impl_.get();
  impl_->net = std::make_unique<Net>([v](NetResult r) {
    std::lock_guard<std::mutex> lock(v->resultsLock);
    const bool wake = v->results.empty();
    v->results.push_back(std::move(r));
    if (wake) PostMessageW(v->window, kMsgResults, 0, 0);
  });
  std::lock_guard<std::mutex> lock(g_viewsLock);
  g_views.insert(this);
}

View::~View() {
  {
    std::lock_guard<std::mutex> lock(g_viewsLock);
    g_views.erase(this);
  }
  impl_->net.reset();
  Scripts().ViewDestroyed(*this);
  impl_->document.reset();
  for (auto& [node, surface] : impl_->imageOf) cairo_surface_destroy(surface);
  FreeSurface(*impl_);
  if (impl_->window) {
    SetWindowLongPtrW(impl_->window, GWLP_USERDATA, 0);
    DestroyWindow(impl_->window);
  }
}

View* View::From(wkeWebView handle) {
  auto* view = reinterpret_cast<View*>(handle);
  std::lock_guard<std::mutex> lock(g_viewsLock);
  return g_views.count(view) ? view : nullptr;
}

View::Impl* ImplOf(wkeWebView handle) {
  View* view = View::From(handle);
  return view ? &view->impl() : nullptr;
}

Document* View::document() const { return impl_->document.get(); }

std::string View::Url() const { return impl_->url; }

void View::LayOutNow() {
  if (!impl_->layoutDirty) return;
  Layout(*impl_);
  impl_->layoutDirty = false;
}

void View::Navigate(const std::string& url) {
  impl_->pendingNavigation = Resolve(url);
  if (!impl_->pendingNavigation.empty()) PostMessageW(impl_->window, kMsgNavigate, 0, 0);
}

void View::Console(wkeConsoleLevel level, const std::string& text) { ConsoleLine(*impl_, level, text); }

void View::WakeAt(uint64_t dueMs) {
  const uint64_t now = GetTickCount64();
  const UINT wait = dueMs > now ? static_cast<UINT>(std::min<uint64_t>(dueMs - now, 0x7FFFFFFF)) : 0;
  SetTimer(impl_->window, kScriptTimer, wait, nullptr);
}

void ConsoleLine(View::Impl& v, wkeConsoleLevel level, const std::string& text) {
  if (!v.onConsole.fn) return;
  StringBox message{text};
  StringBox source{v.url};
  StringBox stack;
  v.onConsole.fn(v.self->handle(), v.onConsole.param, level, reinterpret_cast<wkeString>(&message),
                 reinterpret_cast<wkeString>(&source), 0, reinterpret_cast<wkeString>(&stack));
}

// The host path of a machine path; empty when it does not resolve to one.
std::string HostPathOf(const wchar_t* path) {
  qx::files::Target target;
  if (!path || qx::files::Resolve(path, &target) != 0) return {};
  return target.host;
}

}  // namespace qx::wke

using qx::wke::ImplOf;
using qx::wke::View;

extern "C" {

// Linux: a view on the calling thread (its callbacks come through that thread's message loop).
wkeWebView wkeCreateWebView() {
  auto* view = new View();
  if (!view->impl().window) {
    delete view;
    return nullptr;
  }
  return view->handle();
}

void wkeDestroyWebView(wkeWebView webView) { delete View::From(webView); }

void wkeSetTransparent(wkeWebView webView, bool transparent) {
  if (auto* v = ImplOf(webView)) {
    v->transparent = transparent;
    qx::wke::RequestPaint(*v);
  }
}

void wkeSetNavigationToNewWindowEnable(wkeWebView webView, bool b) {
  if (auto* v = ImplOf(webView)) v->newWindows = b;
}

void wkeSetHandle(wkeWebView webView, HWND wnd) {
  if (auto* v = ImplOf(webView)) v->host = wnd;
}

HWND wkeGetHostHWND(wkeWebView webView) {
  auto* v = ImplOf(webView);
  return v ? v->host : nullptr;
}

void wkeSetViewSettings(wkeWebView webView, const wkeViewSettings* settings) {
  auto* v = ImplOf(webView);
  if (!v || !settings) return;
  v->background = settings->bgColor;
  qx::wke::RequestPaint(*v);
}

void wkeSetCookieJarFullPath(wkeWebView webView, const wchar_t* path) {
  if (auto* v = ImplOf(webView)) v->cookieJar = qx::wke::HostPathOf(path);
}

void wkeSetCookieJarPath(wkeWebView webView, const wchar_t* path) { wkeSetCookieJarFullPath(webView, path); }

// Linux: no local storage; the path is accepted and not used.
void wkeSetLocalStorageFullPath(wkeWebView, const wchar_t*) {}

void wkeLoadURL(wkeWebView webView, const char* url) {
  if (auto* v = ImplOf(webView); v && url) qx::wke::StartLoad(*v, url);
}

void wkeLoadURLW(wkeWebView webView, const wchar_t* url) {
  if (url) wkeLoadURL(webView, qx::utf8::Encode(url).c_str());
}

void wkeLoadHTML(wkeWebView webView, const char* html) {
  if (auto* v = ImplOf(webView); v && html) qx::wke::StartHtml(*v, html, "about:blank");
}

void wkeLoadHTMLW(wkeWebView webView, const wchar_t* html) {
  if (html) wkeLoadHTML(webView, qx::utf8::Encode(html).c_str());
}

void wkeLoadHtmlWithBaseUrl(wkeWebView webView, const char* html, const char* baseUrl) {
  if (auto* v = ImplOf(webView); v && html) qx::wke::StartHtml(*v, html, baseUrl ? baseUrl : "about:blank");
}

// Linux: a machine path ("C:\\pages\\a.html") or a file: URL.
void wkeLoadFile(wkeWebView webView, const char* filename) {
  auto* v = ImplOf(webView);
  if (!v || !filename) return;
  std::string name = filename;
  if (qx::wke::SchemeOf(name) != "file") name = "file:///" + name;
  qx::wke::StartLoad(*v, qx::wke::ResolveUrl("", name));
}

void wkeLoadFileW(wkeWebView webView, const wchar_t* filename) {
  if (filename) wkeLoadFile(webView, qx::utf8::Encode(filename).c_str());
}

void wkeStopLoading(wkeWebView webView) {
  if (auto* v = ImplOf(webView)) qx::wke::StopLoad(*v, true);
}

bool wkeIsLoadingSucceeded(wkeWebView webView) {
  auto* v = ImplOf(webView);
  return v && !v->loading && v->succeeded;
}

bool wkeIsLoading(wkeWebView webView) {
  auto* v = ImplOf(webView);
  return v && v->loading;
}

bool wkeIsLoadingCompleted(wkeWebView webView) {
  auto* v = ImplOf(webView);
  return v && !v->loading && v->succeeded;
}

bool wkeIsLoadingFailed(wkeWebView webView) {
  auto* v = ImplOf(webView);
  return v && !v->loading && !v->succeeded && !v->url.empty();
}

bool wkeIsDocumentReady(wkeWebView webView) {
  auto* v = ImplOf(webView);
  return v && v->document && !v->loading;
}

const char* wkeGetURL(wkeWebView webView) {
  auto* v = ImplOf(webView);
  if (!v) return nullptr;
  v->urlText = qx::wke::StringBox{v->url};
  return v->urlText.utf8.c_str();
}

const char* wkeGetTitle(wkeWebView webView) {
  auto* v = ImplOf(webView);
  if (!v) return nullptr;
  v->urlText = qx::wke::StringBox{v->document ? v->document->title : std::string()};
  return v->urlText.utf8.c_str();
}

#define QX_WKE_REGISTRATION(name, member, type)                   \
  void name(wkeWebView webView, type callback, void* param) {     \
    if (auto* v = ImplOf(webView)) v->member = {callback, param}; \
  }
QX_WKE_REGISTRATION(wkeOnLoadUrlFail, onFail, wkeLoadUrlFailCallback)
QX_WKE_REGISTRATION(wkeOnLoadingFinish, onFinish, wkeLoadingFinishCallback)
QX_WKE_REGISTRATION(wkeOnCreateView, onCreateView, wkeCreateViewCallback)
QX_WKE_REGISTRATION(wkeOnPaintUpdated, onPaint, wkePaintUpdatedCallback)
QX_WKE_REGISTRATION(wkeOnLoadUrlBegin, onBegin, wkeLoadUrlBeginCallback)
QX_WKE_REGISTRATION(wkeOnLoadUrlEnd, onEnd, wkeLoadUrlEndCallback)
QX_WKE_REGISTRATION(wkeOnURLChanged, onUrlChanged, wkeURLChangedCallback)
QX_WKE_REGISTRATION(wkeOnNavigation, onNavigation, wkeNavigationCallback)
QX_WKE_REGISTRATION(wkeOnTitleChanged, onTitle, wkeTitleChangedCallback)
QX_WKE_REGISTRATION(wkeOnDocumentReady, onReady, wkeDocumentReadyCallback)
QX_WKE_REGISTRATION(wkeOnConsole, onConsole, wkeConsoleCallback)
QX_WKE_REGISTRATION(wkeOnAlertBox, onAlert, wkeAlertBoxCallback)
#undef QX_WKE_REGISTRATION

}  // extern "C"
