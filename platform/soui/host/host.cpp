// Native windows, message loops, host windows and modal dialogs.
#include "SHostWnd.h"
#include "SModalLoop.h"

#include <windows.h>

#include <algorithm>
#include <map>

#include "qx/soui.h"
#include "qx/ui.h"

namespace SOUI {

namespace {

std::map<HWND, CSimpleWnd*>& Attached() {
  static std::map<HWND, CSimpleWnd*> attached;
  return attached;
}
CSimpleWnd* g_creating = nullptr;  // the object whose window is being created (UI thread only)

std::vector<SHostWnd*>& HostList() {
  static std::vector<SHostWnd*> hosts;
  return hosts;
}

using internal::PointOf;

}  // namespace

// ---- CSimpleWnd

CSimpleWnd::~CSimpleWnd() {
  if (m_hWnd) Attached().erase(m_hWnd);
}

HWND CSimpleWnd::Create(LPCWSTR lpWindowName, DWORD dwStyle, DWORD dwExStyle, int x, int y, int nWidth, int nHeight,
                        HWND hWndParent, LPVOID lpParam) {
  SApplication* app = SApplication::getSingletonPtr();
  if (!app) return nullptr;
  CSimpleWnd* saved = g_creating;
  g_creating = this;
  HWND h = CreateWindowExW(dwExStyle, app->GetHostClassName().c_str(), lpWindowName, dwStyle, x, y, nWidth, nHeight,
                           hWndParent, nullptr, app->GetInstance(), lpParam);
  g_creating = saved;
  return h;
}

BOOL CSimpleWnd::DestroyWindow() { return ::DestroyWindow(m_hWnd); }

BOOL CSimpleWnd::ProcessWindowMessage(HWND, UINT, WPARAM, LPARAM, LRESULT&, DWORD) { return FALSE; }

LRESULT CALLBACK CSimpleWnd::WindowProc(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam) {
  auto it = Attached().find(hWnd);
  CSimpleWnd* self = it == Attached().end() ? nullptr : it->second;
  if (!self && g_creating) {
    self = g_creating;
    g_creating = nullptr;
    self->m_hWnd = hWnd;
    Attached()[hWnd] = self;
  }
  if (!self) return DefWindowProcW(hWnd, uMsg, wParam, lParam);
  // Nested messages keep the outer message's flag.
  BOOL saved = self->m_bMsgHandled;
  LRESULT lResult = 0;
  BOOL handled = self->ProcessWindowMessage(hWnd, uMsg, wParam, lParam, lResult, 0);
  self->m_bMsgHandled = saved;
  if (!handled) lResult = DefWindowProcW(hWnd, uMsg, wParam, lParam);
  if (uMsg == WM_NCDESTROY) {
    Attached().erase(hWnd);
    self->m_hWnd = nullptr;
    self->OnFinalMessage(hWnd);
  }
  return lResult;
}

// ---- SMessageLoop

int SMessageLoop::Run() {
  MSG msg{};
  for (;;) {
    BOOL r = GetMessageW(&msg, nullptr, 0, 0);
    if (r == -1) return -1;
    if (!r) return static_cast<int>(msg.wParam);
    HandleMessage(&msg);
  }
}

BOOL SMessageLoop::AddMessageFilter(IMessageFilter* pMessageFilter) {
  if (!pMessageFilter) return FALSE;
  m_filters.insert(m_filters.begin(), pMessageFilter);
  return TRUE;
}

BOOL SMessageLoop::RemoveMessageFilter(IMessageFilter* pMessageFilter) {
  return internal::EraseFirst(m_filters, pMessageFilter);
}

BOOL SMessageLoop::PreTranslateMessage(MSG* pMsg) {
  // A copy: a filter may remove itself, or another one, which may be deleted with it: only those
  // still in the loop are asked.
  std::vector<IMessageFilter*> filters = m_filters;
  for (IMessageFilter* f : filters) {
    if (std::find(m_filters.begin(), m_filters.end(), f) == m_filters.end()) continue;
    if (f->PreTranslateMessage(pMsg)) return TRUE;
  }
  return FALSE;
}

void SMessageLoop::HandleMessage(MSG* pMsg) {
  if (PreTranslateMessage(pMsg)) return;
  TranslateMessage(pMsg);
  DispatchMessageW(pMsg);
}

SMessageLoop* GetAppMsgLoop() {
  static SMessageLoop loop;
  return &loop;
}

// ---- SHostWnd

SHostWnd::SHostWnd(LPCWSTR pszResName) : m_strXmlLayout(pszResName ? pszResName : L"") { HostList().push_back(this); }

SHostWnd::~SHostWnd() {
  internal::EraseFirst(HostList(), this);
  DetachDropTarget();
  if (m_hWnd) ::DestroyWindow(m_hWnd);
}

const std::vector<SHostWnd*>& SHostWnd::Hosts() { return HostList(); }

HWND SHostWnd::Create(HWND hWndParent, int x, int y, int nWidth, int nHeight) {
  return Create(hWndParent, WS_POPUP | WS_CLIPCHILDREN, 0, x, y, nWidth, nHeight);
}

HWND SHostWnd::Create(HWND hWndParent, DWORD dwStyle, DWORD dwExStyle, int x, int y, int nWidth, int nHeight) {
  if (m_hWnd) return m_hWnd;
  if (!m_strXmlLayout.empty()) {
    pugi::xml_document doc;
    SApplication* app = SApplication::getSingletonPtr();
    if (!app || !app->LoadXmlDocument(doc, m_strXmlLayout) || !InitFromXml(doc.child("SOUI"))) {
      SLogW(SLOG_ERROR, L"host layout %ls does not load", m_strXmlLayout.c_str());
      return nullptr;
    }
  }
  RECT rc = GetWindowRect();
  m_bAutoWidth = nWidth == -1, m_bAutoHeight = nHeight == -1;
  if (nWidth <= 0) nWidth = rc.right - rc.left;
  if (nHeight <= 0) nHeight = rc.bottom - rc.top;
  if (m_hostAttr.m_bToolWindow) dwExStyle |= WS_EX_TOOLWINDOW;
  if (m_hostAttr.m_bAppWnd) dwExStyle |= WS_EX_APPWINDOW;
  if (m_hostAttr.m_bTranslucent) dwExStyle |= WS_EX_LAYERED;
  // A resizable host has a sizing border and can be maximised, as a window manager learns.
  if (m_hostAttr.m_bResizable) dwStyle |= WS_THICKFRAME | WS_MAXIMIZEBOX;
  HWND h = CSimpleWnd::Create(GetWindowText().c_str(), dwStyle, dwExStyle, x, y, nWidth, nHeight, hWndParent, nullptr);
  if (!h) return nullptr;
  if (!m_hostAttr.m_strTitle.empty()) SetWindowTextW(h, m_hostAttr.m_strTitle.c_str());
  internal::StartDriverFile();
  return h;
}

BOOL SHostWnd::InitFromXml(pugi::xml_node xmlNode) {
  if (!SRootWindow::InitFromXml(xmlNode)) return FALSE;
  if (m_hWnd) {
    RECT rc = GetWindowRect();
    SetWindowPos(m_hWnd, nullptr, 0, 0, rc.right - rc.left, rc.bottom - rc.top, SWP_NOMOVE | SWP_NOZORDER);
    if (!m_hostAttr.m_strTitle.empty()) SetWindowTextW(m_hWnd, m_hostAttr.m_strTitle.c_str());
    InvalidateRect(m_hWnd, nullptr, FALSE);
  }
  return TRUE;
}

void SHostWnd::CenterWindow(HWND hWndCenter) {
  if (!m_hWnd) return;
  RECT me{}, area{};
  ::GetWindowRect(m_hWnd, &me);
  if (!hWndCenter) hWndCenter = ::GetWindow(m_hWnd, GW_OWNER);
  if (hWndCenter && !::GetWindowRect(hWndCenter, &area)) hWndCenter = nullptr;
  MONITORINFO mi{};
  mi.cbSize = sizeof(mi);
  GetMonitorInfoW(MonitorFromWindow(hWndCenter ? hWndCenter : m_hWnd, MONITOR_DEFAULTTONEAREST), &mi);
  if (!hWndCenter) area = mi.rcWork;
  const int w = me.right - me.left, h = me.bottom - me.top;
  // As Windows' own centring: kept inside the work area, its top-left corner first when it is
  // larger than the work area.
  const RECT& work = mi.rcWork;
  int x = std::min<int>(area.left + (area.right - area.left - w) / 2, work.right - w);
  int y = std::min<int>(area.top + (area.bottom - area.top - h) / 2, work.bottom - h);
  x = std::max<int>(x, work.left), y = std::max<int>(y, work.top);
  SetWindowPos(m_hWnd, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void SHostWnd::OnRedraw(const RECT& rc) {
  if (m_hWnd) ::InvalidateRect(m_hWnd, &rc, FALSE);
}

SWND SHostWnd::OnSetSwndCapture(SWND swnd) {
  SWND old = m_swndCapture;
  m_swndCapture = swnd;
  if (m_hWnd) ::SetCapture(m_hWnd);
  return old;
}

BOOL SHostWnd::OnReleaseSwndCapture() {
  m_swndCapture = 0;
  if (m_hWnd && ::GetCapture() == m_hWnd) ::ReleaseCapture();
  return TRUE;
}

void SHostWnd::ResizeBackBuffer(int cx, int cy) {
  SApplication* app = SApplication::getSingletonPtr();
  if (!app || !app->GetRenderFactory()) return;
  if (!m_memRT)
    app->GetRenderFactory()->CreateRenderTarget(&m_memRT, std::max(cx, 0), std::max(cy, 0));
  else
    m_memRT->Resize(SIZE{std::max(cx, 0), std::max(cy, 0)});
  qx::soui::SetSurface(m_hWnd, m_memRT, m_hostAttr.m_bTranslucent != FALSE);
}

void SHostWnd::OnPaintHost() {
  if (!m_memRT) return (void)ValidateRect(m_hWnd, nullptr);
  FollowRootSize();
  UpdateLayout();
  // The back buffer keeps what was painted: only what was invalidated, the moves of this layout
  // included, is painted again, each part cleared and the whole tree drawn clipped to it.
  const SIZE sz = m_memRT->GetSize();
  std::vector<RECT> dirty = qx::ui::TakeUpdateRegion(m_hWnd);
  for (RECT& r : dirty) {
    r = RECT{std::max<LONG>(r.left, 0), std::max<LONG>(r.top, 0), std::min<LONG>(r.right, sz.cx),
             std::min<LONG>(r.bottom, sz.cy)};
    if (r.right <= r.left || r.bottom <= r.top) continue;
    m_memRT->PushClipRect(&r, RGN_AND);
    // Opaque white, or transparent for translucent hosts.
    m_memRT->ClearRect(&r, m_hostAttr.m_bTranslucent ? 0 : RGBA(255, 255, 255, 255));
    PaintTree(m_memRT);
    DrawCaret(m_memRT);
    m_memRT->PopClip();
  }
  for (const RECT& r : dirty)
    if (r.right > r.left && r.bottom > r.top) qx::soui::Present(m_hWnd, r);
}

void SHostWnd::OnMouseMsg(UINT uMsg, WPARAM wParam, LPARAM lParam) {
  POINT pt = PointOf(lParam);
  SWindow* under = SwndFromPoint(pt);
  SWindow* target = m_swndCapture ? SWindowMgr::GetWindow(m_swndCapture) : under;
  if (!m_swndCapture && (uMsg == WM_LBUTTONDOWN || uMsg == WM_LBUTTONDBLCLK)) target = internal::PressTarget(under);
  SWND hover = under ? under->GetSwnd() : 0;
  if (hover != m_swndHover) {
    if (SWindow* old = SWindowMgr::GetWindow(m_swndHover)) old->SSendMessage(WM_MOUSELEAVE);
    m_swndHover = hover;
    if (under && !under->IsDisabled(TRUE)) under->SSendMessage(WM_MOUSEHOVER, wParam, lParam);
  }
  if (uMsg == WM_MOUSEMOVE) UpdateToolTip(under, pt);
  if (!target || target->IsDisabled(TRUE)) return;
  target->SSendMessage(uMsg, wParam, lParam);
}

void SHostWnd::UpdateToolTip(SWindow* pUnder, POINT pt) {
  if (!m_pTipCtrl) return;
  SStringW tip;
  if (!pUnder || !pUnder->OnUpdateToolTip(pt, &tip)) tip.clear();
  if (tip.empty()) {
    if (m_strTip.empty()) return;
    m_strTip.clear();
    m_swndTip = 0;
    m_pTipCtrl->ClearTip();
    return;
  }
  SWND swnd = pUnder->GetSwnd();
  if (swnd == m_swndTip && tip == m_strTip) return;
  m_swndTip = swnd;
  m_strTip = tip;
  m_pTipCtrl->UpdateTip(TIPID{static_cast<DWORD>(swnd), 0}, pUnder->GetWindowRect(), tip.c_str(), GetScale());
}

namespace {
// Below the toolkit's own timer keys, above any product timer id.
constexpr UINT_PTR kTimelineTimer = 0x3FFFFFF0;
}  // namespace

BOOL SHostWnd::RegisterTimelineHandler(ITimelineHandler* pHandler) {
  if (!pHandler || std::find(m_timeline.begin(), m_timeline.end(), pHandler) != m_timeline.end()) return FALSE;
  m_timeline.push_back(pHandler);
  if (m_timeline.size() == 1 && m_hWnd) ::SetTimer(m_hWnd, kTimelineTimer, 10, OnTimelineFrame);
  return TRUE;
}

BOOL SHostWnd::UnregisterTimelineHandler(ITimelineHandler* pHandler) {
  if (!internal::EraseFirst(m_timeline, pHandler)) return FALSE;
  if (m_timeline.empty() && m_hWnd) ::KillTimer(m_hWnd, kTimelineTimer);
  return TRUE;
}

SHostWnd* internal::HostFromHwnd(HWND hWnd) {
  auto it = Attached().find(hWnd);
  return it != Attached().end() ? dynamic_cast<SHostWnd*>(it->second) : nullptr;
}

void CALLBACK SHostWnd::OnTimelineFrame(HWND hWnd, UINT, UINT_PTR, DWORD) {
  SHostWnd* host = internal::HostFromHwnd(hWnd);
  if (!host) return;
  ++host->m_nTimelineFrames;
  // A copy: handlers may register or unregister while the frame runs.
  std::vector<ITimelineHandler*> frame = host->m_timeline;
  for (ITimelineHandler* h : frame) h->OnNextFrame();
}

void SHostWnd::SetToolTip(IToolTip* pToolTip) {
  if (m_pTipCtrl) GetMsgLoop()->RemoveMessageFilter(m_pTipCtrl);
  m_pTipCtrl = pToolTip;
  m_strTip.clear();
  m_swndTip = 0;
  if (m_pTipCtrl) GetMsgLoop()->AddMessageFilter(m_pTipCtrl);
}

BOOL SHostWnd::ProcessWindowMessage(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lResult, DWORD) {
  return QxMap_(hWnd, uMsg, wParam, lParam, lResult);
}

BOOL SHostWnd::QxMap_(HWND, UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lResult) {
  if (OnHostInputMsg(uMsg, wParam, lParam, lResult)) return TRUE;
  switch (uMsg) {
    case WM_CREATE: {
      RECT rc;
      ::GetClientRect(m_hWnd, &rc);
      ResizeBackBuffer(rc.right, rc.bottom);
      Resize(rc.right, rc.bottom);
      if (SApplication* app = SApplication::getSingletonPtr()) {
        m_tipFactory = app->GetToolTipFactory();
        if (m_tipFactory) SetToolTip(m_tipFactory->CreateToolTip(m_hWnd));
      }
      if (!m_timeline.empty()) ::SetTimer(m_hWnd, kTimelineTimer, 10, OnTimelineFrame);
      internal::ArmPendingTimers(this);
      SSendMessage(WM_CREATE);
      InvalidateRect(m_hWnd, nullptr, FALSE);
      lResult = 0;
      return TRUE;
    }
    case WM_SIZE: {
      int cx = (short)LOWORD(lParam), cy = (short)HIWORD(lParam);
      ResizeBackBuffer(cx, cy);
      Resize(cx, cy);
      InvalidateRect(m_hWnd, nullptr, FALSE);
      return FALSE;  // the layer's own handling too
    }
    case WM_PAINT:
      OnPaintHost();
      lResult = 0;
      return TRUE;
    case WM_MOUSEMOVE:
    case WM_LBUTTONDOWN:
    case WM_LBUTTONUP:
    case WM_LBUTTONDBLCLK:
    case WM_RBUTTONDOWN:
    case WM_RBUTTONUP:
    case WM_RBUTTONDBLCLK:
    case WM_MBUTTONDOWN:
    case WM_MBUTTONUP:
    case WM_MBUTTONDBLCLK:
      OnMouseMsg(uMsg, wParam, lParam);
      lResult = 0;
      return TRUE;
    case WM_KEYDOWN:
    case WM_KEYUP:
    case WM_CHAR:
    case WM_SYSKEYDOWN:
    case WM_SYSKEYUP:
    case WM_SYSCHAR:
    case WM_IME_STARTCOMPOSITION:
    case WM_IME_COMPOSITION:
    case WM_IME_ENDCOMPOSITION:
    case WM_IME_CHAR:
    case WM_IME_NOTIFY:
      return OnKeyMsg(uMsg, wParam, lParam, lResult);
    case WM_SETFOCUS:
    case WM_KILLFOCUS:
      OnNativeFocus(uMsg == WM_SETFOCUS);
      return FALSE;
    case WM_ACTIVATE:
      if (LOWORD(wParam) != WA_INACTIVE) ::SetFocus(m_hWnd);
      return FALSE;
    case WM_DESTROY:
      if (IToolTip* tip = m_pTipCtrl) {
        SetToolTip(nullptr);
        if (m_tipFactory) m_tipFactory->DestroyToolTip(tip);
      }
      m_tipFactory = nullptr;
      qx::soui::SetSurface(m_hWnd, nullptr);
      return FALSE;
    default:
      return FALSE;
  }
}

// ---- SHostDialog

std::function<void(HWND, const std::wstring&, bool)>& internal::ModalObserver() {
  static std::function<void(HWND, const std::wstring&, bool)> observer;
  return observer;
}

void NotifyModalLoop(HWND hWnd, BOOL bStarted) {
  if (internal::ModalObserver()) internal::ModalObserver()(hWnd, L"", bStarted != FALSE);
}

INT_PTR SHostDialog::DoModal(HWND hParent) {
  m_bEnded = FALSE;
  m_nRetCode = 0;
  if (!Create(hParent, WS_POPUP | WS_CLIPCHILDREN, 0, 0, 0, 0, 0)) return 0;
  HWND self = m_hWnd;
  // Over the middle of its parent (the work area without one); a dialog that places itself does so
  // from WM_INITDIALOG on.
  CenterWindow(hParent);
  // The parent is disabled only once the dialog exists, and enabled again on every way out.
  bool disabled = hParent && IsWindowEnabled(hParent);
  if (disabled) ::EnableWindow(hParent, FALSE);
  SendMessageW(self, WM_INITDIALOG, reinterpret_cast<WPARAM>(self), 0);
  bool observed = false;
  if (!m_bEnded && ::IsWindow(self)) {
    ShowWindow(self, SW_SHOW);
    ::SetActiveWindow(self);
    observed = static_cast<bool>(internal::ModalObserver());
    if (observed) internal::ModalObserver()(self, m_strXmlLayout, true);
  }
  INT_PTR code = 0;
  MSG msg{};
  for (;;) {
    if (m_bEnded) {
      code = m_nRetCode;
      break;
    }
    if (!::IsWindow(self)) break;  // destroyed without EndDialog
    BOOL r = GetMessageW(&msg, nullptr, 0, 0);
    if (r == -1) break;
    if (!r) {
      // The outer loop must see the quit too.
      PostQuitMessage(static_cast<int>(msg.wParam));
      break;
    }
    m_msgLoop.HandleMessage(&msg);
  }
  if (observed && internal::ModalObserver()) internal::ModalObserver()(self, m_strXmlLayout, false);
  if (disabled) ::EnableWindow(hParent, TRUE);
  if (hParent && ::IsWindow(hParent)) {
    ::SetActiveWindow(hParent);
    ::SetFocus(hParent);
  }
  if (::IsWindow(self)) ::DestroyWindow(self);
  return code;
}

void SHostDialog::EndDialog(INT_PTR nResult) {
  if (m_bEnded) return;
  m_bEnded = TRUE;
  m_nRetCode = nResult;
  // Wakes the loop when it waits.
  if (m_hWnd) PostMessageW(m_hWnd, WM_NULL, 0, 0);
}

BOOL SHostDialog::ProcessWindowMessage(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lResult, DWORD) {
  return QxMap_(hWnd, uMsg, wParam, lParam, lResult);
}

BOOL SHostDialog::QxMap_(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lResult) {
  // Closing never ends a dialog by itself: only EndDialog does.
  if (uMsg == WM_CLOSE || (uMsg == WM_SYSCOMMAND && (wParam & 0xFFF0) == SC_CLOSE)) {
    lResult = 0;
    return TRUE;
  }
  return SHostWnd::QxMap_(hWnd, uMsg, wParam, lParam, lResult);
}

}  // namespace SOUI
