// Host windows: a native window of the application's class carrying a toolkit tree, the message
// loops, and modal dialogs.
#pragma once
#include <memory>
#include <vector>

#include <ole2.h>

#include "SApp.h"
#include "SWnd.h"

namespace SOUI {

// A native window whose messages go to a virtual message map. Maps run their entries in order;
// an entry sets the handled flag, its handler may clear it, the first one left set ends the map.
class CSimpleWnd {
 public:
  CSimpleWnd() = default;
  virtual ~CSimpleWnd();
  CSimpleWnd(const CSimpleWnd&) = delete;
  CSimpleWnd& operator=(const CSimpleWnd&) = delete;

  // With the application's host class; null when the window cannot be made.
  HWND Create(LPCWSTR lpWindowName, DWORD dwStyle, DWORD dwExStyle, int x, int y, int nWidth, int nHeight,
              HWND hWndParent, LPVOID lpParam);
  BOOL DestroyWindow();
  BOOL IsWindow() const { return ::IsWindow(m_hWnd); }
  LRESULT DefWindowProc(UINT uMsg, WPARAM wParam, LPARAM lParam) {
    return DefWindowProcW(m_hWnd, uMsg, wParam, lParam);
  }
  virtual BOOL ProcessWindowMessage(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lResult,
                                    DWORD dwMsgMapID = 0);
  // After WM_NCDESTROY; the object is no longer attached.
  virtual void OnFinalMessage(HWND) {}

  void SetMsgHandled(BOOL bHandled) { m_bMsgHandled = bHandled; }
  BOOL IsMsgHandled() const { return m_bMsgHandled; }

  // The procedure of the host class.
  static LRESULT CALLBACK WindowProc(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam);

  HWND m_hWnd = nullptr;

 protected:
  BOOL QxMap_(HWND, UINT, WPARAM, LPARAM, LRESULT&) { return FALSE; }

 private:
  BOOL m_bMsgHandled = FALSE;
};

// Takes messages before they are translated and dispatched; TRUE swallows one.
struct IMessageFilter {
  virtual ~IMessageFilter() = default;
  virtual BOOL PreTranslateMessage(MSG* pMsg) = 0;
};

class SMessageLoop {
 public:
  virtual ~SMessageLoop() = default;
  // Pumps until WM_QUIT (also one posted to a window) and returns its code.
  int Run();
  // Newest first.
  BOOL AddMessageFilter(IMessageFilter* pMessageFilter);
  BOOL RemoveMessageFilter(IMessageFilter* pMessageFilter);
  // The filters, then TranslateMessage and DispatchMessageW.
  void HandleMessage(MSG* pMsg);
  virtual BOOL PreTranslateMessage(MSG* pMsg);

 protected:
  std::vector<IMessageFilter*> m_filters;  // newest first
};

// The application's main loop.
SMessageLoop* GetAppMsgLoop();

// A tip: the toolkit handle of the window showing it, and a second key of that window's choosing.
struct TIPID {
  DWORD dwHi;
  DWORD dwLow;
};

// One per host, fed the tip of the widget under the mouse; it sees every message of the host's loop.
struct IToolTip : IMessageFilter {
  virtual void UpdateTip(const TIPID& id, const RECT& rc, LPCWSTR pszTip, int nScale) = 0;
  virtual void ClearTip() = 0;
  virtual void RelayEvent(const MSG* pMsg) = 0;
};

// The application's source of host tool tips; null from CreateToolTip: that host has none.
struct IToolTipFactory : IObjRef {
  virtual IToolTip* CreateToolTip(HWND hHost) = 0;
  virtual void DestroyToolTip(IToolTip* pToolTip) = 0;
};

// A host: the root of a toolkit tree on a native window.
class SHostWnd : public SRootWindow, public CSimpleWnd {
 public:
  // pszResName: a layout ("TYPE:NAME" or a LAYOUT name); empty: the tree is given by InitFromXml.
  explicit SHostWnd(LPCWSTR pszResName = nullptr);
  ~SHostWnd() override;

  using CSimpleWnd::IsMsgHandled;
  using CSimpleWnd::SetMsgHandled;

  // cx/cy 0: the layout's size. Null when the layout does not load.
  HWND Create(HWND hWndParent, DWORD dwStyle, DWORD dwExStyle, int x, int y, int nWidth, int nHeight);
  HWND Create(HWND hWndParent, int x = 0, int y = 0, int nWidth = 0, int nHeight = 0);
  // The tree and host attributes from a <SOUI> node; a live window takes the new size.
  BOOL InitFromXml(pugi::xml_node xmlNode) override;
  SWindow* GetRoot() { return this; }
  // Over the owner, else over the monitor's work area; kept inside that monitor's work area.
  void CenterWindow(HWND hWndCenter = nullptr);
  virtual SMessageLoop* GetMsgLoop() { return GetAppMsgLoop(); }
  // The factory's tip for this host (null without one); a new one replaces it as the loop's filter.
  IToolTip* GetToolTip() const { return m_pTipCtrl; }
  void SetToolTip(IToolTip* pToolTip);
  // The back buffer (window coordinates); null before the window exists.
  IRenderTarget* GetBackBuffer() { return m_memRT; }
  // The host's drop-target dispatcher (the product registers it with ::RegisterDragDrop): it
  // hands a drag to the target registered for the window under the cursor, and refuses it over
  // any other window.
  IDropTarget* GetDropTarget();
  BOOL RegisterDragDrop(SWND swnd, IDropTarget* pDropTarget) override;

  // Layers and the tree's repaint requests.
  void OnRedraw(const RECT& rc) override;
  SWND OnSetSwndCapture(SWND swnd) override;
  SWND OnGetSwndCapture() const override { return m_swndCapture; }
  BOOL OnReleaseSwndCapture() override;
  HWND GetHostHwnd() const override { return m_hWnd; }
  BOOL RegisterTimelineHandler(ITimelineHandler* pHandler) override;
  BOOL UnregisterTimelineHandler(ITimelineHandler* pHandler) override;
  // Frames the timeline has run: each one woke the host's thread.
  uint64_t GetTimelineFrames() const { return m_nTimelineFrames; }

  // Keyboard: the focused window (0: none, or the native window has no focus), accelerators
  // asked before it on key-downs, newest first, and the caret.
  SWND GetFocus() const { return m_swndFocus; }
  void RegisterAccelerator(const SAccelerator& accel, IAcceleratorTarget* target) {
    m_accelMgr.RegisterAccelerator(accel, target);
  }
  void UnregisterAccelerator(const SAccelerator& accel, IAcceleratorTarget* target) {
    m_accelMgr.UnregisterAccelerator(accel, target);
  }
  IAcceleratorMgr* GetAcceleratorMgr() override { return &m_accelMgr; }
  BOOL OnSetSwndFocus(SWND swnd) override;
  SWND OnGetSwndFocus() const override { return m_swndFocus; }
  BOOL OnCreateCaret(SWND swnd, HBITMAP hBmp, int nWidth, int nHeight) override;
  BOOL OnShowCaret(SWND swnd, BOOL bShow) override;
  BOOL OnSetCaretPos(SWND swnd, int x, int y) override;

  BOOL ProcessWindowMessage(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lResult,
                            DWORD dwMsgMapID = 0) override;
  // Every live host, oldest first.
  static const std::vector<SHostWnd*>& Hosts();

 protected:
  BOOL QxMap_(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lResult);
  void OnPaintHost();
  void OnMouseMsg(UINT uMsg, WPARAM wParam, LPARAM lParam);
  void UpdateToolTip(SWindow* pUnder, POINT pt);
  void ResizeBackBuffer(int cx, int cy);

  SStringW m_strXmlLayout;
  CAutoRefPtr<IRenderTarget> m_memRT;
  SWND m_swndHover = 0;
  SWND m_swndCapture = 0;
  IToolTip* m_pTipCtrl = nullptr;
  CAutoRefPtr<IToolTipFactory> m_tipFactory;  // the maker of m_pTipCtrl, which gets it back
  SStringW m_strTip;                          // the tip last given to the tool tip; empty: cleared
  SWND m_swndTip = 0;
  std::vector<ITimelineHandler*> m_timeline;
  uint64_t m_nTimelineFrames = 0;

  // Keys to the focused window after the accelerators and Tab; the native focus stores and
  // restores the focused window.
  BOOL OnKeyMsg(UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lResult);
  void OnNativeFocus(BOOL bGained);
  void ChangeFocus(SWND swnd);
  bool ProcessKeyDown(UINT vk, bool sys);
  void MoveFocus(bool back);
  void DrawCaret(IRenderTarget* pRT);
  // The caret's rectangle is painted again (it blinked, moved, showed or went).
  void RedrawCaret();
  SAcceleratorMgr m_accelMgr;
  SWND m_swndFocus = 0;
  SWND m_swndFocusStored = 0;
  BOOL m_bSkipChar = FALSE;  // the key-down was used: its character goes nowhere
  struct Caret {
    SWND owner = 0;
    SIZE size{0, 0};
    POINT pos{0, 0};
    BOOL shown = FALSE;
    BOOL lit = FALSE;  // the blink's phase
  } m_caret;
  // Cursor, hit test, sizing limits, wheel, leaving, capture loss, icons, scale.
  BOOL OnHostInputMsg(UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lResult);
  void OnMouseWheelMsg(WPARAM wParam, LPARAM lParam);
  // A size given as -1 at creation follows the root's own size.
  void FollowRootSize();
  bool m_bAutoWidth = false, m_bAutoHeight = false;
  bool m_bTrackingLeave = false;
  CAutoRefPtr<IDropTarget> m_dropTarget;
  // A system registration may keep the dispatcher after the host is gone.
  void DetachDropTarget();

 private:
  static void CALLBACK OnTimelineFrame(HWND hWnd, UINT, UINT_PTR, DWORD);
  static void CALLBACK OnCaretBlink(HWND hWnd, UINT, UINT_PTR, DWORD);
};

// A host run modally with DoModal; only EndDialog ends it.
class SHostDialog : public SHostWnd {
 public:
  explicit SHostDialog(LPCWSTR pszResName = nullptr) : SHostWnd(pszResName) {}
  // Disables the parent while the loop runs; 0 when the window cannot be made or when WM_QUIT
  // or the window's destruction ends the loop.
  virtual INT_PTR DoModal(HWND hParent = nullptr);
  virtual void EndDialog(INT_PTR nResult);
  SMessageLoop* GetMsgLoop() override { return &m_msgLoop; }

  BOOL ProcessWindowMessage(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lResult,
                            DWORD dwMsgMapID = 0) override;

 protected:
  BOOL QxMap_(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lResult);
  SMessageLoop m_msgLoop;
  BOOL m_bEnded = FALSE;
  INT_PTR m_nRetCode = 0;
};

}  // namespace SOUI

// Maps of native windows.
#define BEGIN_MSG_MAP_EX(theClass)                                                                \
 public:                                                                                          \
  BOOL ProcessWindowMessage(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lResult, \
                            DWORD dwMsgMapID = 0) override {                                      \
    (void)dwMsgMapID;                                                                             \
    return QxMap_(hWnd, uMsg, wParam, lParam, lResult);                                           \
  }                                                                                               \
  BOOL QxMap_(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lResult) {             \
    (void)hWnd;                                                                                   \
    (void)wParam;                                                                                 \
    (void)lParam;
#define END_MSG_MAP() \
  return FALSE;       \
  }
#define MSG_WM_INITDIALOG(func) SOUI_MSG_ENTRY_(uMsg == WM_INITDIALOG, lResult = (LRESULT)func((HWND)wParam, lParam))
#define MSG_WM_CLOSE(func) SOUI_MSG_ENTRY_(uMsg == WM_CLOSE, func(); lResult = 0)
#define REFLECT_NOTIFICATIONS_EX()
