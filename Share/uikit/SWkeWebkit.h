// The product's web view control ("wkeWebkit"): one off-screen view of the engine (WkeApi),
// painted into the toolkit's render target, fed the control's input, scaled by the DPI ratio,
// its progress told through EventWkeNotify and WM_WKE_LOAD_RESULT; a watchdog stops a
// navigation that has not finished after 3100 frames (31 s).
#pragma once
#include <map>
#include <string>

#include "souistd.h"
#include "uikit/WkeApi.h"

namespace SOUI {

// Posted to the host window: wParam 0 loaded, -9999 failed, -9998 stopped by the watchdog;
// lParam the control.
constexpr UINT WM_WKE_LOAD_RESULT = WM_USER + 134;

enum { EVT_WKE_NOTIFY = 32071414 };

class EventWkeNotify : public TplEventArgs<EventWkeNotify> {
 public:
  enum { EventID = EVT_WKE_NOTIFY };
  enum NotifyNum {
    NotifyCreateView = 0,
    NotifyLoadSucceeded = 1,
    NotifyLoadFailed = 2,
    NotifyLoadUrlBegin = 3,
    NotifyLoadUrlEnd = 4,
    NotifyPaintUpdated = 5,
    NotifyUrlChanged = 6,
    NotifyLoadTimeout = 7,
  };
  static LPCWSTR GetEventName() { return L"on_wkenotify"; }
  using TplEventArgs::TplEventArgs;
  NotifyNum notify = NotifyCreateView;
  std::string url;  // UTF-8; NotifyLoadUrlBegin only
  wkeNetJob job = nullptr;
};

class SWkeWebkit;
// Every live control by its web view; UI thread only.
extern std::map<wkeWebView, SWkeWebkit*> g_wkeWebkitMap;

class SWkeWebkit : public SWindow, public ITimelineHandler {
  SOUI_CLASS_NAME(SWkeWebkit, SWindow, L"wkeWebkit")

 public:
  SWkeWebkit();
  ~SWkeWebkit() override;

  void SetUrl(const SStringW& text);
  void SetHtml(const SStringW& text);
  void SetFile(const SStringW& text);
  void LoadUrl();
  void LoadHtml();
  void LoadFile();
  wkeWebView GetWebView() const { return webView_; }
  static SWkeWebkit* FromWebView(wkeWebView view);
  // The page's content size in the control's pixels.
  SIZE GetContentSize();
  void SetResetOnLoad(bool flag) { resetOnLoad_ = flag; }
  void AttachHostWindow();
  void DetachHostWindow();
  void ShowDevTools();
  SStringW GetUrl() const { return url_; }
  void SetCaptionHeight(int n);
  // The screen's scale over the window's: engine pixels per control pixel.
  float GetDpiRatio() const;
  void FireNotify(EventWkeNotify::NotifyNum code);
  void PostLoadResult(int code);
  // The system cursor for an engine cursor type.
  static LPCWSTR MapCursor(int type);
  // The file the views keep their cookies in: the common application data's
  // "QXReNewSystem\cookie.dat".
  static std::wstring GetCookieFilePath();

  void OnNextFrame() override;
  void OnPaint(IRenderTarget* pRT) override;
  BOOL OnSetCursor(const POINT& pt) override;
  UINT OnGetDlgCode() override { return 0xFFFF; }
  SIZE GetDesiredSize(int wHint, int hHint) override;

  SOUI_ATTRS_BEGIN()
  ATTR_CUSTOM(L"url", OnAttrUrl)
  ATTR_CUSTOM(L"html", OnAttrHtml)
  ATTR_CUSTOM(L"file", OnAttrFile)
  ATTR_CUSTOM(L"url_changeLoad", OnAttrChangeLoad)
  ATTR_CUSTOM(L"corner", OnAttrCorner)
  ATTR_LAYOUTSIZE(L"caption_height", captionHeight_, FALSE)
  SOUI_ATTRS_END()

 protected:
  HRESULT OnAttrUrl(const SStringW& value, BOOL bLoading);
  HRESULT OnAttrHtml(const SStringW& value, BOOL bLoading);
  HRESULT OnAttrFile(const SStringW& value, BOOL bLoading);
  HRESULT OnAttrChangeLoad(const SStringW& value, BOOL bLoading);
  HRESULT OnAttrCorner(const SStringW& value, BOOL bLoading);

  int OnCreate(LPVOID);
  void OnDestroy();
  void OnSize(UINT type, SIZE size);
  LRESULT OnSetFocusMsg(UINT, WPARAM, LPARAM);
  LRESULT OnKillFocusMsg(UINT, WPARAM, LPARAM);
  LRESULT OnMouseLeave(UINT, WPARAM, LPARAM);
  LRESULT OnMouseEvent(UINT message, WPARAM wParam, LPARAM lParam);
  LRESULT OnMouseWheel(UINT message, WPARAM wParam, LPARAM lParam);
  LRESULT OnKeyEvent(UINT message, WPARAM wParam, LPARAM lParam);
  LRESULT OnImeStartComposition(UINT, WPARAM, LPARAM);

  SOUI_MSG_MAP_BEGIN()
  MSG_WM_CREATE(OnCreate)
  MSG_WM_DESTROY(OnDestroy)
  MSG_WM_SIZE(OnSize)
  MESSAGE_HANDLER_EX(WM_SETFOCUS, OnSetFocusMsg)
  MESSAGE_HANDLER_EX(WM_KILLFOCUS, OnKillFocusMsg)
  MESSAGE_HANDLER_EX(WM_MOUSELEAVE, OnMouseLeave)
  MESSAGE_RANGE_HANDLER_EX(WM_MOUSEMOVE, WM_MBUTTONDBLCLK, OnMouseEvent)
  MESSAGE_HANDLER_EX(WM_MOUSEWHEEL, OnMouseWheel)
  MESSAGE_HANDLER_EX(WM_KEYDOWN, OnKeyEvent)
  MESSAGE_HANDLER_EX(WM_KEYUP, OnKeyEvent)
  MESSAGE_HANDLER_EX(WM_CHAR, OnKeyEvent)
  MESSAGE_HANDLER_EX(WM_IME_STARTCOMPOSITION, OnImeStartComposition)
  SOUI_MSG_MAP_END()

 private:
  void RegisterWebView();
  void UnregisterWebView();
  void ResetLoadState();
  void StopLoadTimer();
  // Takes the host's timeline frames (on) or gives them back.
  void WatchFrames(bool on);
  // c: the client rectangle, d: the part of it to draw.
  void PaintScaled(HDC dc, const RECT& c, const RECT& d);
  HWND HostWindow() const;

  static void OnLoadUrlFail(wkeWebView, void* param, const char* url, wkeNetJob job);
  static void OnLoadingFinish(wkeWebView, void* param, const wkeString url, wkeLoadingResult result,
                              const wkeString failedReason);
  static wkeWebView OnCreateView(wkeWebView, void* param, wkeNavigationType type, const wkeString url,
                                 const wkeWindowFeatures* features);
  static void OnPaintUpdated(wkeWebView, void* param, const HDC hdc, int x, int y, int cx, int cy);
  static bool OnLoadUrlBegin(wkeWebView, void* param, const char* url, wkeNetJob job);
  static void OnLoadUrlEnd(wkeWebView, void* param, const char* url, wkeNetJob job, void* buf, int len);
  static void OnUrlChanged(wkeWebView, void* param, const wkeString url);
  static bool OnNavigation(wkeWebView, void* param, wkeNavigationType type, wkeString url);

  wkeWebView webView_ = nullptr;
  SStringW url_, html_, file_;
  int corner_ = 0;
  bool urlChangeLoad_ = false;
  bool dragging_ = false;
  SLayoutSize captionHeight_;
  bool resetOnLoad_ = true;
  uint64_t frames_ = 0;
  bool loading_ = false;
  bool suppressNext_ = false;
  bool timelineRegistered_ = false;
};

}  // namespace SOUI
