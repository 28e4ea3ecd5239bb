#include "uikit/SWkeWebkit.h"

#include <gdiplus.h>
#include <imm.h>
#include <shellapi.h>

#include <algorithm>
#include <cmath>
#include <cwctype>
#include <cstring>

#include "FileHelper.h"
#include "StringConvert.h"
#include "SysInfo.h"
#include "uikit/WkeOrigins.h"

namespace SOUI {

std::map<wkeWebView, SWkeWebkit*> g_wkeWebkitMap;

namespace {

constexpr int kWatchdogMs = 31000;
constexpr int kFrameMs = 10;

// The signed 16-bit coordinates of a mouse message.
POINT PointOf(LPARAM lParam) { return POINT{static_cast<short>(LOWORD(lParam)), static_cast<short>(HIWORD(lParam))}; }

unsigned MouseFlags(WPARAM wParam) {
  return static_cast<unsigned>(wParam) & (MK_CONTROL | MK_SHIFT | MK_LBUTTON | MK_MBUTTON | MK_RBUTTON);
}

unsigned KeyFlags(LPARAM lParam) {
  unsigned flags = 0;
  if (lParam & (1 << 30)) flags |= WKE_REPEAT;
  if (lParam & (1 << 24)) flags |= WKE_EXTENDED;
  return flags;
}

bool StartsWithFileScheme(const SStringW& url) {
  static const wchar_t kScheme[] = L"file:///";
  if (url.size() < 8) return false;
  for (size_t i = 0; i < 8; ++i)
    if (std::towlower(static_cast<wint_t>(url[i])) != static_cast<wint_t>(kScheme[i])) return false;
  return true;
}

SWkeWebkit* Self(void* param) { return static_cast<SWkeWebkit*>(param); }

}  // namespace

SWkeWebkit::SWkeWebkit() : captionHeight_(40.f, SLayoutSize::defUnit()) {
  m_evtSet.addEvent(EventWkeNotify::EventID, EventWkeNotify::GetEventName());
}

SWkeWebkit::~SWkeWebkit() {
  UnregisterWebView();
  // A control whose host deleted its tree without WM_DESTROY still owns its view: left alive, the
  // engine would call back into this freed control.
  if (webView_ && WkeApi::wkeDestroyWebView) WkeApi::wkeDestroyWebView(webView_);
}

HRESULT SWkeWebkit::OnAttrUrl(const SStringW& value, BOOL) {
  SetUrl(value);
  return S_OK;
}

HRESULT SWkeWebkit::OnAttrHtml(const SStringW& value, BOOL) {
  SetHtml(value);
  return S_OK;
}

HRESULT SWkeWebkit::OnAttrFile(const SStringW& value, BOOL) {
  SetFile(value);
  return S_OK;
}

HRESULT SWkeWebkit::OnAttrChangeLoad(const SStringW& value, BOOL) {
  urlChangeLoad_ = SAttr::Int(value) != 0;
  return S_OK;
}

HRESULT SWkeWebkit::OnAttrCorner(const SStringW& value, BOOL bLoading) {
  corner_ = SAttr::Int(value);
  wchar_t round[32];
  swprintf_s(round, 32, L"%d,%d", corner_, corner_);
  GetStyle().SetAttribute(L"round", round, bLoading);
  return S_OK;
}

void SWkeWebkit::SetUrl(const SStringW& text) {
  if (urlChangeLoad_ && text == url_) return;
  url_ = text;
  LoadUrl();
}

void SWkeWebkit::SetHtml(const SStringW& text) {
  html_ = text;
  LoadHtml();
}

void SWkeWebkit::SetFile(const SStringW& text) {
  file_ = text;
  LoadFile();
}

void SWkeWebkit::LoadUrl() {
  if (!webView_ || !WkeApi::wkeLoadURLW) return;
  if (resetOnLoad_) ResetLoadState();
  WkeApi::wkeLoadURLW(webView_, url_.c_str());
}

void SWkeWebkit::LoadHtml() {
  if (!webView_ || !WkeApi::wkeLoadHTMLW) return;
  if (resetOnLoad_) ResetLoadState();
  WkeApi::wkeLoadHTMLW(webView_, html_.c_str());
}

void SWkeWebkit::LoadFile() {
  if (!webView_ || !WkeApi::wkeLoadFileW) return;
  if (resetOnLoad_) ResetLoadState();
  WkeApi::wkeLoadFileW(webView_, file_.c_str());
}

SWkeWebkit* SWkeWebkit::FromWebView(wkeWebView view) {
  auto it = g_wkeWebkitMap.find(view);
  return it == g_wkeWebkitMap.end() ? nullptr : it->second;
}

SIZE SWkeWebkit::GetContentSize() {
  if (!webView_ || !WkeApi::wkeContentsWidth || !WkeApi::wkeContentsHeight) return SIZE{0, 0};
  float r = GetDpiRatio();
  return SIZE{static_cast<int>(WkeApi::wkeContentsWidth(webView_) / r),
              static_cast<int>(WkeApi::wkeContentsHeight(webView_) / r)};
}

SIZE SWkeWebkit::GetDesiredSize(int, int) { return GetContentSize(); }

HWND SWkeWebkit::HostWindow() const { return GetContainer() ? GetContainer()->GetHostHwnd() : nullptr; }

void SWkeWebkit::AttachHostWindow() {
  if (webView_ && WkeApi::wkeSetHandle) WkeApi::wkeSetHandle(webView_, HostWindow());
}

void SWkeWebkit::DetachHostWindow() {
  if (webView_ && WkeApi::wkeSetHandle) WkeApi::wkeSetHandle(webView_, nullptr);
}

void SWkeWebkit::ShowDevTools() {
  static const wchar_t kInspector[] = L"C:\\devtools\\front_end\\inspector.html";
  if (!webView_ || !WkeApi::wkeSetDebugConfig || GetFileAttributesW(kInspector) == INVALID_FILE_ATTRIBUTES) return;
  WkeApi::wkeSetDebugConfig(webView_, "showDevTools", "C:\\devtools\\front_end\\inspector.html");
}

void SWkeWebkit::SetCaptionHeight(int n) {
  captionHeight_ = SLayoutSize(static_cast<float>(n), SLayoutSize::defUnit());
}

float SWkeWebkit::GetDpiRatio() const {
  int scale = GetContainer() ? GetContainer()->GetScale() : 100;
  return static_cast<float>(WkeApi::s_screenScale) / static_cast<float>(scale > 0 ? scale : 100);
}

void SWkeWebkit::FireNotify(EventWkeNotify::NotifyNum code) {
  EventWkeNotify evt(this);
  evt.notify = code;
  FireEvent(evt);
}

void SWkeWebkit::PostLoadResult(int code) {
  if (!GetContainer()) return;
  PostMessageW(HostWindow(), WM_WKE_LOAD_RESULT, static_cast<WPARAM>(code), reinterpret_cast<LPARAM>(this));
}

LPCWSTR SWkeWebkit::MapCursor(int type) {
  switch (type) {
    case 1:
      return IDC_CROSS;
    case 2:
      return IDC_HAND;
    case 3:
      return IDC_IBEAM;
    case 4:
      return IDC_WAIT;
    case 5:
      return IDC_HELP;
    case 6:
    case 13:
    case 15:
    case 19:
      return IDC_SIZEWE;
    case 7:
    case 10:
    case 14:
    case 18:
      return IDC_SIZENS;
    case 8:
    case 12:
    case 16:
      return IDC_SIZENESW;
    case 9:
    case 11:
    case 17:
      return IDC_SIZENWSE;
    case 29:
      return IDC_SIZEALL;
    default:
      return IDC_ARROW;
  }
}

std::wstring SWkeWebkit::GetCookieFilePath() {
  std::wstring path = CSysSpecialFolder::GetCommonAppData();
  PathAddSlash(path);
  path += L"QXReNewSystem";
  PathAddSlash(path);
  return path + L"cookie.dat";
}

void SWkeWebkit::RegisterWebView() { g_wkeWebkitMap[webView_] = this; }

void SWkeWebkit::UnregisterWebView() {
  auto it = g_wkeWebkitMap.find(webView_);
  if (it != g_wkeWebkitMap.end() && it->second == this) g_wkeWebkitMap.erase(it);
}

int SWkeWebkit::OnCreate(LPVOID) {
  webView_ = WkeApi::wkeCreateWebView ? WkeApi::wkeCreateWebView() : nullptr;
  if (!webView_) return 1;
  if (WkeApi::wkeSetTransparent) WkeApi::wkeSetTransparent(webView_, true);
  RegisterWebView();
  if (WkeApi::wkeSetNavigationToNewWindowEnable) WkeApi::wkeSetNavigationToNewWindowEnable(webView_, false);
  if (WkeApi::wkeOnLoadUrlFail) WkeApi::wkeOnLoadUrlFail(webView_, OnLoadUrlFail, this);
  if (WkeApi::wkeOnLoadingFinish) WkeApi::wkeOnLoadingFinish(webView_, OnLoadingFinish, this);
  if (WkeApi::wkeOnCreateView) WkeApi::wkeOnCreateView(webView_, OnCreateView, this);
  if (WkeApi::wkeOnPaintUpdated) WkeApi::wkeOnPaintUpdated(webView_, OnPaintUpdated, this);
  if (WkeApi::wkeOnLoadUrlBegin) WkeApi::wkeOnLoadUrlBegin(webView_, OnLoadUrlBegin, this);
  if (WkeApi::wkeOnLoadUrlEnd) WkeApi::wkeOnLoadUrlEnd(webView_, OnLoadUrlEnd, this);
  if (WkeApi::wkeOnURLChanged) WkeApi::wkeOnURLChanged(webView_, OnUrlChanged, this);
  // Pages may navigate only within the maker's origins; everything else leaves the view.
  if (WkeApi::wkeOnNavigation) WkeApi::wkeOnNavigation(webView_, OnNavigation, this);
  // The engine writes the jar owner-only and never logs its values.
  std::wstring cookies = GetCookieFilePath();
  if (WkeApi::wkeSetCookieJarFullPath) WkeApi::wkeSetCookieJarFullPath(webView_, cookies.c_str());
  if (WkeApi::wkeSetLocalStorageFullPath) WkeApi::wkeSetLocalStorageFullPath(webView_, cookies.c_str());
  COLORREF bg = GetStyle().GetBkColor(0);
  if (bg == CR_INVALID) bg = 0;
  // The toolkit's 0xAABBGGRR to the engine's 0xAARRGGBB.
  unsigned argb = (bg & 0xFF00FF00u) | ((bg & 0xFFu) << 16) | ((bg >> 16) & 0xFFu);
  wkeViewSettings settings{0, argb};
  if (WkeApi::wkeSetViewSettings) WkeApi::wkeSetViewSettings(webView_, &settings);
  LoadUrl();
  SetAttribute(L"focusable", L"1", FALSE);
  return 0;
}

void SWkeWebkit::OnDestroy() {
  if (!webView_) return;
  UnregisterWebView();
  if (WkeApi::wkeSetHandle) WkeApi::wkeSetHandle(webView_, nullptr);
  if (WkeApi::wkeDestroyWebView) WkeApi::wkeDestroyWebView(webView_);
  webView_ = nullptr;
  WatchFrames(false);
}

// The host's timeline wakes its thread every 10 ms while anyone takes frames: only the watchdog
// of a navigation takes them, so an idle or hidden view that loads nothing costs no wake-ups.
void SWkeWebkit::WatchFrames(bool on) {
  ISwndContainer* container = GetContainer();
  if (on == timelineRegistered_ || !container) return;
  if (on) {
    timelineRegistered_ = container->RegisterTimelineHandler(this) != FALSE;
  } else {
    container->UnregisterTimelineHandler(this);
    timelineRegistered_ = false;
  }
}

void SWkeWebkit::ResetLoadState() {
  if (url_.empty() || StartsWithFileScheme(url_)) return;
  suppressNext_ = false;
  frames_ = 0;
  loading_ = true;
  WatchFrames(true);
}

void SWkeWebkit::StopLoadTimer() {
  frames_ = 0;
  loading_ = false;
  WatchFrames(false);
}

void SWkeWebkit::OnNextFrame() {
  if (!webView_ || !resetOnLoad_ || !loading_ || url_.empty()) return WatchFrames(false);
  if (++frames_ * kFrameMs < kWatchdogMs) return;
  suppressNext_ = true;
  if (WkeApi::wkeStopLoading) WkeApi::wkeStopLoading(webView_);
  PostLoadResult(-9998);
  FireNotify(EventWkeNotify::NotifyLoadTimeout);
  StopLoadTimer();
}

void SWkeWebkit::OnLoadUrlFail(wkeWebView, void* param, const char*, wkeNetJob) {
  SWkeWebkit* self = Self(param);
  if (self->suppressNext_) {
    self->suppressNext_ = false;
    return;
  }
  self->StopLoadTimer();
  self->PostLoadResult(-9999);
  self->FireNotify(EventWkeNotify::NotifyLoadFailed);
}

void SWkeWebkit::OnLoadingFinish(wkeWebView view, void* param, const wkeString, wkeLoadingResult, const wkeString) {
  SWkeWebkit* self = Self(param);
  if (self->suppressNext_) {
    self->suppressNext_ = false;
    return;
  }
  self->StopLoadTimer();
  if (!WkeApi::wkeIsLoadingSucceeded || !WkeApi::wkeIsLoadingSucceeded(view)) return;
  self->PostLoadResult(0);
  self->FireNotify(EventWkeNotify::NotifyLoadSucceeded);
}

wkeWebView SWkeWebkit::OnCreateView(wkeWebView, void* param, wkeNavigationType, const wkeString,
                                    const wkeWindowFeatures*) {
  SWkeWebkit* self = Self(param);
  self->FireNotify(EventWkeNotify::NotifyCreateView);
  return self->webView_;
}

void SWkeWebkit::OnPaintUpdated(wkeWebView, void* param, const HDC, int, int, int, int) {
  SWkeWebkit* self = Self(param);
  self->Invalidate();
  self->FireNotify(EventWkeNotify::NotifyPaintUpdated);
}

bool SWkeWebkit::OnLoadUrlBegin(wkeWebView, void* param, const char* url, wkeNetJob job) {
  SWkeWebkit* self = Self(param);
  EventWkeNotify evt(self);
  evt.notify = EventWkeNotify::NotifyLoadUrlBegin;
  evt.url = url ? url : "";
  evt.job = job;
  self->FireEvent(evt);
  return false;
}

void SWkeWebkit::OnLoadUrlEnd(wkeWebView, void* param, const char*, wkeNetJob, void*, int) {
  Self(param)->FireNotify(EventWkeNotify::NotifyLoadUrlEnd);
}

void SWkeWebkit::OnUrlChanged(wkeWebView, void* param, const wkeString url) {
  if (WkeApi::wkeToStringW) (void)WkeApi::wkeToStringW(url);
  Self(param)->FireNotify(EventWkeNotify::NotifyUrlChanged);
}

bool SWkeWebkit::OnNavigation(wkeWebView, void*, wkeNavigationType, wkeString url) {
  std::wstring target = WkeApi::wkeToStringW && url ? WkeApi::wkeToStringW(url) : L"";
  if (IsMakerOrigin(target)) return true;
  OpenWebLink(nullptr, target);
  return false;
}

void SWkeWebkit::OnPaint(IRenderTarget* pRT) {
  if (!webView_ || !WkeApi::wkeGetViewDC) return;
  RECT c;
  GetClientRect(&c);
  CAutoRefPtr<IRegion> region;
  pRT->GetRenderFactory()->CreateRegion(&region);
  region->CombineRect(&c, RGN_COPY);
  region->CombineRoundRect(&c, POINT{corner_, corner_}, RGN_AND);
  pRT->PushClipRegion(region, RGN_AND);
  RECT p;
  pRT->GetClipBox(&p);
  RECT d{std::max(p.left, c.left), std::max(p.top, c.top), std::min(p.right, c.right), std::min(p.bottom, c.bottom)};
  if (d.right <= d.left || d.bottom <= d.top) return pRT->PopClip(), void();
  float r = GetDpiRatio();
  int dw = d.right - d.left, dh = d.bottom - d.top;
  int sw = static_cast<int>(dw * r), sh = static_cast<int>(dh * r);
  // The source is the view's own pixels: the offset within the control, scaled by r.
  int sx = static_cast<int>((d.left - c.left) * r), sy = static_cast<int>((d.top - c.top) * r);
  HDC h = pRT->GetDC(0);
  BYTE alpha = GetStyle().m_byAlpha;
  if (alpha != 255 || static_cast<int>(r * 100) == 100) {
    BLENDFUNCTION blend{AC_SRC_OVER, 0, alpha, AC_SRC_ALPHA};
    AlphaBlend(h, d.left, d.top, dw, dh, WkeApi::wkeGetViewDC(webView_), sx, sy, sw, sh, blend);
  } else if (sw != 0 && sh != 0) {
    PaintScaled(h, c, d);
  }
  pRT->ReleaseDC(h);
  pRT->PopClip();
}

// The whole view through a thumbnail of the control's size, of which the dirty part is drawn: a
// thumbnail of the dirty part's size would squeeze the whole page into it. The view's pixels are
// premultiplied, so the bitmap says so.
void SWkeWebkit::PaintScaled(HDC dc, const RECT& c, const RECT& d) {
  HDC view = WkeApi::wkeGetViewDC(webView_);
  BITMAP bm{};
  HGDIOBJ selected = GetCurrentObject(view, OBJ_BITMAP);
  if (!selected || !GetObjectW(selected, sizeof bm, &bm) || !bm.bmBits) return;
  int w = std::abs(bm.bmWidth), hgt = std::abs(bm.bmHeight);
  Gdiplus::Bitmap bitmap(w, hgt, PixelFormat32bppPARGB);
  Gdiplus::BitmapData data;
  Gdiplus::Rect all(0, 0, w, hgt);
  if (bitmap.LockBits(&all, Gdiplus::ImageLockModeWrite, PixelFormat32bppPARGB, &data) != Gdiplus::Ok) return;
  for (int y = 0; y < hgt; ++y)
    std::memcpy(static_cast<BYTE*>(data.Scan0) + static_cast<ptrdiff_t>(y) * data.Stride,
                static_cast<const BYTE*>(bm.bmBits) + static_cast<ptrdiff_t>(y) * bm.bmWidthBytes,
                static_cast<size_t>(w) * 4);
  bitmap.UnlockBits(&data);
  Gdiplus::Image* thumb = bitmap.GetThumbnailImage(c.right - c.left, c.bottom - c.top, nullptr, nullptr);
  if (!thumb) return;
  {
    Gdiplus::Graphics graphics(dc);
    graphics.SetSmoothingMode(Gdiplus::SmoothingModeAntiAlias);
    const INT dw = d.right - d.left, dh = d.bottom - d.top;
    graphics.DrawImage(thumb, Gdiplus::Rect(d.left, d.top, dw, dh), d.left - c.left, d.top - c.top, dw, dh,
                       Gdiplus::UnitPixel);
  }
  delete thumb;
}

LRESULT SWkeWebkit::OnMouseEvent(UINT message, WPARAM wParam, LPARAM lParam) {
  if (!webView_ || !WkeApi::wkeFireMouseEvent) return 0;
  RECT c;
  GetClientRect(&c);
  float r = GetDpiRatio();
  POINT pt = PointOf(lParam);
  int x = static_cast<int>(r * static_cast<float>(pt.x - c.left)),
      y = static_cast<int>(r * static_cast<float>(pt.y - c.top));
  unsigned flags = MouseFlags(wParam);
  if (message == WM_LBUTTONDOWN && y <= captionHeight_.toPixelSize(GetScale())) {
    dragging_ = true;
    WkeApi::wkeFireMouseEvent(webView_, message, x, y, flags);
    SendMessageW(HostWindow(), WM_SYSCOMMAND, SC_MOVE | HTCAPTION, 0);
    SetFocus();
    dragging_ = false;
    return 0;
  }
  if (message == WM_LBUTTONDOWN || message == WM_RBUTTONDOWN || message == WM_MBUTTONDOWN) {
    SetFocus();
    SetCapture();
  } else if (message == WM_LBUTTONUP || message == WM_RBUTTONUP || message == WM_MBUTTONUP) {
    if (dragging_) return 0;
    ReleaseCapture();
  }
  WkeApi::wkeFireMouseEvent(webView_, message, x, y, flags);
  return 0;
}

LRESULT SWkeWebkit::OnMouseWheel(UINT, WPARAM wParam, LPARAM lParam) {
  SetMsgHandled(FALSE);
  if (!webView_ || !WkeApi::wkeFireMouseWheelEvent) return 0;
  float r = GetDpiRatio();
  POINT pt = PointOf(lParam);
  RECT w = GetWindowRect();
  int x = static_cast<int>(static_cast<float>(pt.x - w.left) * r),
      y = static_cast<int>(static_cast<float>(pt.y - w.top) * r);
  int delta = GET_WHEEL_DELTA_WPARAM(wParam);
  SetMsgHandled(WkeApi::wkeFireMouseWheelEvent(webView_, x, y, delta, MouseFlags(LOWORD(wParam))));
  return 0;
}

LRESULT SWkeWebkit::OnKeyEvent(UINT message, WPARAM wParam, LPARAM lParam) {
  SetMsgHandled(FALSE);
  if (!webView_) return 0;
  auto fire = message == WM_KEYDOWN ? WkeApi::wkeFireKeyDownEvent
              : message == WM_KEYUP ? WkeApi::wkeFireKeyUpEvent
                                    : WkeApi::wkeFireKeyPressEvent;
  if (!fire) return 0;
  SetMsgHandled(fire(webView_, static_cast<unsigned>(wParam), KeyFlags(lParam), false));
  return 0;
}

LRESULT SWkeWebkit::OnImeStartComposition(UINT, WPARAM, LPARAM) {
  if (!webView_ || !WkeApi::wkeGetCaret) return 0;
  wkeRect caret = WkeApi::wkeGetCaret(webView_);
  // The engine's caret is in view pixels; the window's are the control's. Each edge is scaled
  // on its own, so the bottom does not drift by the rounding of the top and the height.
  float r = GetDpiRatio();
  auto toControl = [r](int v) { return static_cast<int>(std::lround(static_cast<float>(v) / r)); };
  RECT c;
  GetClientRect(&c);
  RECT area{c.left + toControl(caret.x), c.top + toControl(caret.y), c.left + toControl(caret.x + caret.w),
            c.top + toControl(caret.y + caret.h)};
  POINT point{area.left, area.bottom};
  HWND host = HostWindow();
  HIMC context = ImmGetContext(host);
  if (!context) return 0;
  CANDIDATEFORM candidate{0, CFS_EXCLUDE, point, area};
  ImmSetCandidateWindow(context, &candidate);
  COMPOSITIONFORM composition{CFS_POINT, point, area};
  ImmSetCompositionWindow(context, &composition);
  ImmReleaseContext(host, context);
  return 0;
}

LRESULT SWkeWebkit::OnSetFocusMsg(UINT msg, WPARAM wParam, LPARAM lParam) {
  LRESULT result = 0;
  SWindow::ProcessSwndMessage(msg, wParam, lParam, result);
  if (webView_ && WkeApi::wkeSetFocus) WkeApi::wkeSetFocus(webView_);
  return result;
}

LRESULT SWkeWebkit::OnKillFocusMsg(UINT msg, WPARAM wParam, LPARAM lParam) {
  if (webView_ && WkeApi::wkeKillFocus) WkeApi::wkeKillFocus(webView_);
  LRESULT result = 0;
  SWindow::ProcessSwndMessage(msg, wParam, lParam, result);
  return result;
}

LRESULT SWkeWebkit::OnMouseLeave(UINT, WPARAM, LPARAM) {
  if (webView_ && WkeApi::wkeMouseEvent) WkeApi::wkeMouseEvent(webView_, WM_MOUSELEAVE, 0, 0, 0);
  return 0;
}

void SWkeWebkit::OnSize(UINT type, SIZE size) {
  LRESULT result = 0;
  SWindow::ProcessSwndMessage(WM_SIZE, type, MAKELPARAM(size.cx, size.cy), result);
  if (!webView_ || !WkeApi::wkeResize) return;
  float r = GetDpiRatio();
  WkeApi::wkeResize(webView_, static_cast<int>(static_cast<float>(size.cx) * r),
                    static_cast<int>(static_cast<float>(size.cy) * r));
}

BOOL SWkeWebkit::OnSetCursor(const POINT&) {
  int type = webView_ && WkeApi::wkeGetCursorInfoType ? WkeApi::wkeGetCursorInfoType(webView_) : 0;
  ::SetCursor(::LoadCursorW(nullptr, MapCursor(type)));
  return TRUE;
}

}  // namespace SOUI
