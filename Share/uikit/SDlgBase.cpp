#include "uikit/SDlgBase.h"

#include <dwmapi.h>

#include <algorithm>

namespace SOUI {

namespace {

// A layered owner's window rectangle already holds its 7-pixel shadow border, which the mask
// layout's padding matches; any other owner's mask reaches that far beyond it.
constexpr int kMaskBorder = 7;

bool SameRect(const RECT& a, const RECT& b) {
  return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

// The dialog's own close button as the user sees it: shown and enabled.
SWindow* ShownCloseButton(SWindow* w) {
  for (SWindow* c = w->GetWindow(GSW_FIRSTCHILD); c; c = c->GetWindow(GSW_NEXTSIBLING)) {
    if (!c->IsVisible()) continue;
    if (wcscmp(c->GetName(), L"btn_close") == 0 && !c->IsDisabled(TRUE)) return c;
    if (SWindow* found = ShownCloseButton(c)) return found;
  }
  return nullptr;
}

}  // namespace

SDlgBase::SDlgBase(LPCWSTR pszResName) : SDlgHostBase<SHostDialog>(pszResName) {}

SDlgBase::~SDlgBase() {
  if (mask_) HideMask();
}

INT_PTR SDlgBase::DoModal(HWND hParent) {
  CDlgOwnerStack::Instance().PushDialog(this);
  const bool hadFocus = hParent && ::GetFocus() == hParent;
  HWND parent = hParent;
  if (maskEnabled_ && hParent && hParent != GetDesktopWindow() && IsWindowVisible(hParent)) parent = ShowMask(hParent);
  inModalLoop_ = true;
  INT_PTR code = SHostDialog::DoModal(parent);
  inModalLoop_ = false;
  // A dialog whose window could not be made never reached EndDialog: it leaves the stack here,
  // so that no owner stays disabled.
  CDlgOwnerStack::Instance().PopDialog(this);
  if (!mask_) return code;
  HideMask();
  SetForegroundWindow(hParent);
  ::EnableWindow(hParent, TRUE);
  if (hadFocus) ::SetFocus(hParent);
  return code;
}

INT_PTR SDlgBase::DoModalOnTop() {
  CDlgOwnerStack& stack = CDlgOwnerStack::Instance();
  HWND parent = stack.GetTopVisibleWindow();
  if (parent == GetDesktopWindow() && !stack.GetOwners().empty()) parent = stack.GetOwners().back();
  return DoModal(parent);
}

void SDlgBase::EndDialog(INT_PTR nResult) {
  if (mask_ && m_hWnd) ::KillTimer(m_hWnd, kMaskTimer);
  CDlgOwnerStack::Instance().PopDialog(this);
  SHostDialog::EndDialog(nResult);
}

SMessageLoop* SDlgBase::GetMsgLoop() { return inModalLoop_ ? &m_msgLoop : GetAppMsgLoop(); }

int SDlgBase::CloseDialog() {
  EndDialog(100);
  return 100;
}

RECT SDlgBase::GetMaskRect(POINT* radii) {
  const bool layered = (GetWindowLongW(maskOwner_, GWL_EXSTYLE) & WS_EX_LAYERED) != 0;
  MaskGeometryQuery query;
  BYTE handled = 0;
  SendMessageW(maskOwner_, WM_MASK_GEOMETRY_QUERY, reinterpret_cast<WPARAM>(&handled),
               reinterpret_cast<LPARAM>(&query));
  if (radii) *radii = POINT{query.radiusX, query.radiusY};
  RECT rc{};
  ::GetWindowRect(maskOwner_, &rc);
  if (query.hasMargins)
    return RECT{rc.left - query.left, rc.top - query.top, rc.right + query.right, rc.bottom + query.bottom};
  if (layered || handled) return rc;
  return RECT{rc.left - kMaskBorder, rc.top - kMaskBorder, rc.right + kMaskBorder, rc.bottom + kMaskBorder};
}

HWND SDlgBase::ShowMask(HWND hParent) {
  maskOwner_ = hParent;
  POINT radii{-1, -1};
  RECT rc = GetMaskRect(&radii);
  auto mask = std::make_shared<SDlgBaseWnd>(maskLayout_.c_str());
  if (!mask->Create(hParent, rc.left, rc.top, rc.right - rc.left, rc.bottom - rc.top)) return hParent;
  mask_ = mask;
  SWindow* bg = mask_->FindChildByName(L"bg_mask");
  if (bg && (radii.x != -1 || radii.y != -1))
    bg->SetAttribute(L"round", std::to_wstring(radii.x) + L"," + std::to_wstring(radii.y), FALSE);
  BOOL on = TRUE;
  DwmSetWindowAttribute(mask_->m_hWnd, DWMWA_TRANSITIONS_FORCEDISABLED, &on, sizeof(on));
  ShowWindow(mask_->m_hWnd, SW_SHOWNOACTIVATE);
  ::EnableWindow(hParent, FALSE);
  ::EnableWindow(mask_->m_hWnd, FALSE);
  return mask_->m_hWnd;
}

void SDlgBase::HideMask() {
  ShowWindow(mask_->m_hWnd, SW_HIDE);
  mask_->DestroyWindow();
  mask_.reset();
}

void SDlgBase::FollowOwner() {
  RECT want = GetMaskRect();
  RECT now{};
  ::GetWindowRect(mask_->m_hWnd, &now);
  if (SameRect(want, now)) return;
  SetWindowPos(mask_->m_hWnd, maskOwner_, want.left, want.top, want.right - want.left, want.bottom - want.top,
               SWP_NOZORDER);
}

RECT SDlgBase::WorkArea() const {
  HWND owner = ::GetWindow(m_hWnd, GW_OWNER);
  MONITORINFO mi{};
  mi.cbSize = sizeof(mi);
  GetMonitorInfoW(MonitorFromWindow(owner ? owner : m_hWnd, MONITOR_DEFAULTTONEAREST), &mi);
  return mi.rcWork;
}

void SDlgBase::ResizeHost(int width, int height) {
  RECT r;
  ::GetWindowRect(m_hWnd, &r);
  // A page larger than the work area scrolls in a view that fits it.
  const RECT area = WorkArea();
  width = std::min<int>(width, area.right - area.left), height = std::min<int>(height, area.bottom - area.top);
  SetWindowPos(m_hWnd, nullptr, r.left, r.top, width, height, SWP_NOZORDER | SWP_NOACTIVATE);
}

void SDlgBase::OnInitDialog(WPARAM wParam, LPARAM lParam) {
  ::SetTimer(m_hWnd, kMaskTimer, 500, nullptr);
  auto it = callbacks_.find(WM_INITDIALOG);
  if (it != callbacks_.end() && it->second) it->second(this, reinterpret_cast<HWND>(wParam), lParam);
}

BOOL SDlgBase::QxMap_(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lResult) {
  switch (uMsg) {
    case WM_CREATE:
      SHostDialog::QxMap_(hWnd, uMsg, wParam, lParam, lResult);
      ReplaceToolTip();
      return TRUE;
    case WM_DESTROY:
      RemoveToolTip();
      break;
    case WM_INITDIALOG:
      OnInitDialog(wParam, lParam);
      break;
    // A close from the system (a window manager, Alt+F4) is a WM_CLOSE, as Windows makes it; one
    // the dialog leaves unhandled acts as its own close button, and without one changes nothing.
    case WM_SYSCOMMAND:
      if ((wParam & 0xFFF0) != SC_CLOSE) break;
      SendMessageW(m_hWnd, WM_CLOSE, 0, 0);
      lResult = 0;
      return TRUE;
    case WM_CLOSE:
      if (SWindow* close = ShownCloseButton(this)) close->FireCommand();
      lResult = 0;
      return TRUE;
    case WM_DISPLAYCHANGE:
      OnDisplayChange(lParam);
      lResult = 0;
      return TRUE;
    case WM_TIMER:
      if (wParam == kMaskTimer && mask_) {
        FollowOwner();
        lResult = 0;
        return TRUE;
      }
      [[fallthrough]];
    case WM_COPYDATA:
    case WM_COMMAND:
      if (ForwardToParts(uMsg, wParam, lParam)) return lResult = 0, TRUE;
      break;
    default:
      if (uMsg >= WM_USER && ForwardToParts(uMsg, wParam, lParam)) return lResult = 0, TRUE;
      break;
  }
  if (SHostDialog::QxMap_(hWnd, uMsg, wParam, lParam, lResult)) return TRUE;
  if (SLayoutSize::defUnit() != SLayoutSize::dp) return FALSE;
  return ProcessDpiMessage(uMsg, wParam, lParam, lResult);
}

}  // namespace SOUI
