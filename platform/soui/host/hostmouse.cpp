// The mouse side of hosts: cursors, the resize border, sizing limits, the wheel, double clicks,
// leaving the host, icons, scale changes, the caption control and the drop-target dispatcher.
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <map>

#include "SCaption.h"
#include "SHostWnd.h"
#include "qx/soui.h"

namespace SOUI {

namespace {

using internal::PointOf;

struct CursorName {
  const wchar_t* name;
  LPCWSTR id;
};

const CursorName kCursors[] = {
    {L"arrow", IDC_ARROW},
    {L"hand", IDC_HAND},
    {L"ibeam", IDC_IBEAM},
    {L"wait", IDC_WAIT},
    {L"cross", IDC_CROSS},
    {L"help", IDC_HELP},
    {L"uparrow", IDC_UPARROW},
    {L"no", IDC_NO},
    {L"appstarting", IDC_APPSTARTING},
    {L"size", IDC_SIZEALL},
    {L"sizeall", IDC_SIZEALL},
    {L"sizewe", IDC_SIZEWE},
    {L"sizens", IDC_SIZENS},
    {L"sizenwse", IDC_SIZENWSE},
    {L"sizenesw", IDC_SIZENESW},
};

// Hands a drag to the target registered for the window under the cursor, and refuses it over any
// other window. The data object is the source's for the length of the drag, so it is not held.
// A COM object: the interface has no virtual destructor, so it is only ever deleted by its last
// Release (the host holds one reference, a system registration another).
class DropTargetDispatcher final : public IDropTarget {
 public:
  explicit DropTargetDispatcher(SHostWnd* host) : host_(host) {}
  BOOL Register(SWND swnd, IDropTarget* target) { return swnd && target && targets_.try_emplace(swnd, target).second; }
  // The host is going: a drag still coming through a system registration finds no window.
  void Detach() {
    host_ = nullptr;
    hover_ = 0;
    targets_.clear();
  }

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void** ppv) override {
    if (!ppv) return E_INVALIDARG;
    *ppv = this;
    AddRef();
    return S_OK;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++refs_; }
  ULONG STDMETHODCALLTYPE Release() override {
    ULONG n = --refs_;
    if (n == 0) delete this;
    return n;
  }
  HRESULT STDMETHODCALLTYPE DragEnter(IDataObject* pDataObj, DWORD grfKeyState, POINTL pt, DWORD* pdwEffect) override {
    data_ = pDataObj;
    hover_ = 0;
    return MoveTo(SwndAt(pt), grfKeyState, pt, pdwEffect);
  }
  HRESULT STDMETHODCALLTYPE DragOver(DWORD grfKeyState, POINTL pt, DWORD* pdwEffect) override {
    SWND under = SwndAt(pt);
    if (under != hover_) return MoveTo(under, grfKeyState, pt, pdwEffect);
    IDropTarget* target = TargetOf(hover_);
    return target ? target->DragOver(grfKeyState, pt, pdwEffect) : Refuse(pdwEffect);
  }
  HRESULT STDMETHODCALLTYPE DragLeave() override {
    if (IDropTarget* target = TargetOf(hover_)) target->DragLeave();
    hover_ = 0;
    data_ = nullptr;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Drop(IDataObject* pDataObj, DWORD grfKeyState, POINTL pt, DWORD* pdwEffect) override {
    data_ = pDataObj;
    SWND under = SwndAt(pt);
    if (under != hover_) MoveTo(under, grfKeyState, pt, pdwEffect);
    IDropTarget* target = TargetOf(hover_);
    hover_ = 0;
    data_ = nullptr;
    return target ? target->Drop(pDataObj, grfKeyState, pt, pdwEffect) : Refuse(pdwEffect);
  }

 private:
  static HRESULT Refuse(DWORD* pdwEffect) {
    if (pdwEffect) *pdwEffect = DROPEFFECT_NONE;
    return S_OK;
  }
  SWND SwndAt(POINTL pt) const {
    if (!host_ || !host_->m_hWnd) return 0;
    POINT client{pt.x, pt.y};
    ::ScreenToClient(host_->m_hWnd, &client);
    SWindow* under = host_->SwndFromPoint(client);
    return under ? under->GetSwnd() : 0;
  }
  IDropTarget* TargetOf(SWND swnd) const {
    auto it = targets_.find(swnd);
    return it == targets_.end() ? nullptr : it->second.Get();
  }
  // The drag crosses into another window: the target it leaves hears so, the new one is entered.
  HRESULT MoveTo(SWND under, DWORD grfKeyState, POINTL pt, DWORD* pdwEffect) {
    if (IDropTarget* old = TargetOf(hover_)) old->DragLeave();
    hover_ = under;
    IDropTarget* target = TargetOf(under);
    return target ? target->DragEnter(data_, grfKeyState, pt, pdwEffect) : Refuse(pdwEffect);
  }

  std::atomic<ULONG> refs_{1};
  SHostWnd* host_;
  std::map<SWND, CAutoRefPtr<IDropTarget>> targets_;
  SWND hover_ = 0;  // the window the drag is over, 0: none
  IDataObject* data_ = nullptr;
};

int Scaled(LONG v, int scale) { return static_cast<int>(v) * scale / 100; }

}  // namespace

BOOL SWindow::OnSetCursor(const POINT&) {
  LPCWSTR id = IDC_ARROW;
  for (const auto& c : kCursors)
    if (SAttr::NameIs(m_style.m_strCursor, c.name)) id = c.id;
  ::SetCursor(::LoadCursorW(nullptr, id));
  return TRUE;
}

// Text and pictures with nothing to do on a press: on a caption the press drags the window, as
// a title bar does under its title.
SWindow* internal::PressTarget(SWindow* under) {
  static const wchar_t* const kPassive[] = {L"window", L"text", L"icon", L"img"};
  for (SWindow* w = under; w; w = w->GetParent()) {
    if (w->IsClass(SCaption::GetClassName())) return w;
    const bool passive = std::any_of(std::begin(kPassive), std::end(kPassive),
                                     [&](const wchar_t* name) { return wcscmp(w->GetObjectClass(), name) == 0; });
    const SStringW& cursor = w->GetStyle().m_strCursor;
    if (!passive || !(cursor.empty() || SAttr::NameIs(cursor, L"arrow"))) return under;
  }
  return under;
}

BOOL SCaption::ProcessSwndMessage(UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lResult) {
  HWND host = m_pContainer ? m_pContainer->GetHostHwnd() : nullptr;
  switch (uMsg) {
    case WM_LBUTTONDOWN:
      if (host) ::SendMessageW(host, WM_SYSCOMMAND, SC_MOVE | HTCAPTION, 0);
      return TRUE;
    case WM_LBUTTONDBLCLK: {
      auto* root = dynamic_cast<SRootWindow*>(m_pContainer);
      if (host && root && root->GetHostAttr().m_bResizable)
        ::SendMessageW(host, WM_SYSCOMMAND, ::IsZoomed(host) ? SC_RESTORE : SC_MAXIMIZE, 0);
      return TRUE;
    }
  }
  return SWindow::ProcessSwndMessage(uMsg, wParam, lParam, lResult);
}

IDropTarget* SHostWnd::GetDropTarget() {
  if (!m_dropTarget) m_dropTarget.Attach(new DropTargetDispatcher(this));
  return m_dropTarget;
}

// The dispatcher is always ours: nothing else is ever stored in m_dropTarget.
BOOL SHostWnd::RegisterDragDrop(SWND swnd, IDropTarget* pDropTarget) {
  return static_cast<DropTargetDispatcher*>(GetDropTarget())->Register(swnd, pDropTarget);
}

void SHostWnd::DetachDropTarget() {
  if (m_dropTarget) static_cast<DropTargetDispatcher*>(m_dropTarget.Get())->Detach();
}

void SHostWnd::OnMouseWheelMsg(WPARAM wParam, LPARAM lParam) {
  POINT pt = PointOf(lParam);
  ::ScreenToClient(m_hWnd, &pt);
  SWindow* target = nullptr;
  if (m_hostAttr.m_bSendWheel2Hover)
    target = SwndFromPoint(pt);
  else
    target = SWindowMgr::GetWindow(m_swndFocus);
  const LPARAM client = MAKELPARAM(static_cast<WORD>(pt.x), static_cast<WORD>(pt.y));
  // Unhandled, the wheel goes up to the parents.
  for (; target; target = target->GetParent()) {
    if (target->IsDisabled(TRUE)) return;
    BOOL handled = FALSE;
    target->SSendMessage(WM_MOUSEWHEEL, wParam, client, &handled);
    if (handled) return;
  }
}

void SHostWnd::FollowRootSize() {
  if (!m_hWnd || (!m_bAutoWidth && !m_bAutoHeight)) return;
  RECT rc{};
  ::GetClientRect(m_hWnd, &rc);
  SIZE want = GetDesiredSize(-1, -1);
  const int cx = m_bAutoWidth ? want.cx : rc.right, cy = m_bAutoHeight ? want.cy : rc.bottom;
  if (cx != rc.right || cy != rc.bottom)
    ::SetWindowPos(m_hWnd, nullptr, 0, 0, cx, cy, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

BOOL SHostWnd::OnHostInputMsg(UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lResult) {
  switch (uMsg) {
    case WM_CREATE: {
      SApplication* app = SApplication::getSingletonPtr();
      if (app && !m_hostAttr.m_strBigIcon.empty())
        ::SendMessageW(m_hWnd, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(app->LoadIcon(m_hostAttr.m_strBigIcon)));
      if (app && !m_hostAttr.m_strSmallIcon.empty())
        ::SendMessageW(m_hWnd, WM_SETICON, ICON_SMALL,
                       reinterpret_cast<LPARAM>(app->LoadIcon(m_hostAttr.m_strSmallIcon)));
      return FALSE;  // the host's own creation goes on
    }
    case WM_DESTROY:
      for (WPARAM which : {ICON_BIG, ICON_SMALL})
        if (HICON old = reinterpret_cast<HICON>(::SendMessageW(m_hWnd, WM_SETICON, which, 0))) ::DestroyIcon(old);
      m_bTrackingLeave = false;
      return FALSE;
    case WM_NCHITTEST: {
      lResult = HTCLIENT;
      if (!m_hostAttr.m_bResizable || ::IsZoomed(m_hWnd)) return TRUE;
      POINT pt = PointOf(lParam);
      ::ScreenToClient(m_hWnd, &pt);
      RECT rc{};
      ::GetClientRect(m_hWnd, &rc);
      const int scale = GetScale();
      const RECT& m = m_hostAttr.m_rcMargin;
      const bool left = pt.x < Scaled(m.left, scale), right = pt.x >= rc.right - Scaled(m.right, scale);
      const bool top = pt.y < Scaled(m.top, scale), bottom = pt.y >= rc.bottom - Scaled(m.bottom, scale);
      if (top)
        lResult = left ? HTTOPLEFT : right ? HTTOPRIGHT : HTTOP;
      else if (bottom)
        lResult = left ? HTBOTTOMLEFT : right ? HTBOTTOMRIGHT : HTBOTTOM;
      else if (left)
        lResult = HTLEFT;
      else if (right)
        lResult = HTRIGHT;
      return TRUE;
    }
    case WM_SETCURSOR: {
      if ((short)LOWORD(lParam) != HTCLIENT) return FALSE;  // the border's own shapes
      POINT pt{};
      ::GetCursorPos(&pt);
      ::ScreenToClient(m_hWnd, &pt);
      SWindow* under = m_swndCapture ? SWindowMgr::GetWindow(m_swndCapture) : SwndFromPoint(pt);
      if (!under || under->IsDisabled(TRUE) || !under->OnSetCursor(pt)) ::SetCursor(::LoadCursorW(nullptr, IDC_ARROW));
      lResult = TRUE;
      return TRUE;
    }
    case WM_GETMINMAXINFO: {
      auto* mmi = reinterpret_cast<MINMAXINFO*>(lParam);
      MONITORINFO mi{};
      mi.cbSize = sizeof(mi);
      ::GetMonitorInfoW(::MonitorFromWindow(m_hWnd, MONITOR_DEFAULTTONEAREST), &mi);
      mmi->ptMaxPosition = POINT{mi.rcWork.left - mi.rcMonitor.left, mi.rcWork.top - mi.rcMonitor.top};
      mmi->ptMaxSize = POINT{mi.rcWork.right - mi.rcWork.left, mi.rcWork.bottom - mi.rcWork.top};
      SIZE minSize = m_hostAttr.GetMinSize(GetScale());
      if (minSize.cx > 0) mmi->ptMinTrackSize.x = minSize.cx;
      if (minSize.cy > 0) mmi->ptMinTrackSize.y = minSize.cy;
      lResult = 0;
      return TRUE;
    }
    case WM_MOUSEMOVE:
      if (!m_bTrackingLeave) {
        TRACKMOUSEEVENT tme{sizeof(tme), TME_LEAVE, m_hWnd, 0};
        m_bTrackingLeave = ::TrackMouseEvent(&tme) != FALSE;
      }
      return FALSE;  // routed as before
    case WM_MOUSEWHEEL:
      OnMouseWheelMsg(wParam, lParam);
      lResult = 0;
      return TRUE;
    case WM_MOUSELEAVE:
      // The tool tip hides itself: only the hover state goes.
      m_bTrackingLeave = false;
      if (SWindow* old = SWindowMgr::GetWindow(m_swndHover)) {
        m_swndHover = 0;
        old->SSendMessage(WM_MOUSELEAVE);
      }
      lResult = 0;
      return TRUE;
    // As on Windows, an open list does not stay behind when its window moves or goes inactive.
    case WM_MOVE:
      internal::EndDropDownsOf(m_hWnd);
      return FALSE;
    case WM_ACTIVATE:
      if (LOWORD(wParam) == WA_INACTIVE) internal::EndDropDownsOf(m_hWnd);
      return FALSE;  // the host's own activation handling goes on
    case WM_CAPTURECHANGED:
      if (reinterpret_cast<HWND>(lParam) != m_hWnd) m_swndCapture = 0;
      lResult = 0;
      return TRUE;
    case UM_SETSCALE:
      SSendMessage(UM_SETSCALE, wParam);
      FollowRootSize();
      lResult = 0;
      return TRUE;
  }
  return FALSE;
}

}  // namespace SOUI
