// Combo boxes: the drop-down window and its filter, and the combo base.
#include "SComboBase.h"

#include <windows.h>

#include <algorithm>

#include "SApp.h"
#include "qx/soui.h"

namespace SOUI {

namespace {

using internal::Inside;
using internal::PointOf;

bool IsKeyMsg(UINT m) { return m >= WM_KEYFIRST && m <= WM_KEYLAST; }
bool IsPressMsg(UINT m) {
  return m == WM_LBUTTONDOWN || m == WM_RBUTTONDOWN || m == WM_LBUTTONDBLCLK || m == WM_NCLBUTTONDOWN;
}

SHostWnd* HostOfWindow(SWindow* w) { return w ? dynamic_cast<SHostWnd*>(w->GetContainer()) : nullptr; }

}  // namespace

// ---- SDropDownWnd

SDropDownWnd::SDropDownWnd(ISDropDownOwner* pOwner) : m_pOwner(pOwner) {}

SDropDownWnd::~SDropDownWnd() {
  if (m_pLoop) m_pLoop->RemoveMessageFilter(this);
  if (m_hWnd) ::DestroyWindow(m_hWnd);
}

SMessageLoop* SDropDownWnd::OwnerLoop() const {
  SHostWnd* host = HostOfWindow(m_pOwner ? m_pOwner->GetDropDownOwner() : nullptr);
  return host ? host->GetMsgLoop() : GetAppMsgLoop();
}

BOOL SDropDownWnd::Create(LPCRECT lpRect, LPVOID, DWORD dwStyle, DWORD dwExStyle) {
  if (!lpRect || m_hWnd) return FALSE;
  int w = lpRect->right - lpRect->left, h = lpRect->bottom - lpRect->top;
  pugi::xml_document doc;
  std::string xml = "<SOUI width='" + std::to_string(w) + "' height='" + std::to_string(h) + "'><root/></SOUI>";
  doc.load_string(xml.c_str());
  SWindow* owner = m_pOwner ? m_pOwner->GetDropDownOwner() : nullptr;
  if (owner) SSendMessage(UM_SETSCALE, static_cast<WPARAM>(owner->GetScale()));
  if (!InitFromXml(doc.child("SOUI"))) return FALSE;
  SHostWnd* host = HostOfWindow(owner);
  HWND hOwner = host ? host->m_hWnd : nullptr;
  m_hOwnerActive = ::GetActiveWindow();
  if (!SHostWnd::Create(hOwner, dwStyle, dwExStyle, lpRect->left, lpRect->top, w, h)) return FALSE;
  if (m_pOwner) m_pOwner->OnCreateDropDown(this);
  m_pLoop = OwnerLoop();
  m_pLoop->AddMessageFilter(this);
  ::SetWindowPos(m_hWnd, HWND_TOPMOST, lpRect->left, lpRect->top, w, h, SWP_NOACTIVATE | SWP_SHOWWINDOW);
  return TRUE;
}

void SDropDownWnd::EndDropDown(UINT uCode) {
  if (m_bClosing) return;
  m_bClosing = TRUE;
  m_uExitCode = uCode;
  if (m_pLoop) m_pLoop->RemoveMessageFilter(this);
  m_pLoop = nullptr;
  if (m_pOwner) m_pOwner->OnDestroyDropDown(this);
  if (m_hWnd) ::DestroyWindow(m_hWnd);
}

BOOL SDropDownWnd::OnDropDownKey(MSG* pMsg) {
  SWindow* focus = SWindowMgr::GetWindow(GetFocus());
  if (!focus) focus = GetWindow(GSW_FIRSTCHILD);
  if (!focus) return FALSE;
  focus->SSendMessage(pMsg->message, pMsg->wParam, pMsg->lParam);
  return TRUE;
}

BOOL SDropDownWnd::PreTranslateMessage(MSG* pMsg) {
  if (m_bClosing || !m_hWnd) return FALSE;
  HWND active = ::GetActiveWindow();
  if (active != m_hOwnerActive && active != m_hWnd) {
    EndDropDown(IDCANCEL);
    return FALSE;
  }
  if (IsPressMsg(pMsg->message) && pMsg->hwnd != m_hWnd) {
    EndDropDown(IDCANCEL);
    // A press on the box itself only closes: it must not open the list again.
    SWindow* owner = m_pOwner ? m_pOwner->GetDropDownOwner() : nullptr;
    SHostWnd* host = HostOfWindow(owner);
    return host && pMsg->hwnd == host->m_hWnd && Inside(owner->GetWindowRect(), PointOf(pMsg->lParam));
  }
  if (!IsKeyMsg(pMsg->message)) return FALSE;
  if (pMsg->message == WM_KEYDOWN && (pMsg->wParam == VK_ESCAPE || pMsg->wParam == VK_RETURN)) {
    EndDropDown(pMsg->wParam == VK_RETURN ? IDOK : IDCANCEL);
    return TRUE;
  }
  if ((pMsg->message == WM_CHAR) && (pMsg->wParam == VK_ESCAPE || pMsg->wParam == VK_RETURN)) return TRUE;
  return OnDropDownKey(pMsg);
}

BOOL SDropDownWnd::ProcessWindowMessage(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lResult, DWORD) {
  return QxMap_(hWnd, uMsg, wParam, lParam, lResult);
}

BOOL SDropDownWnd::QxMap_(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lResult) {
  if (uMsg == WM_MOUSEACTIVATE) {
    lResult = MA_NOACTIVATE;
    return TRUE;
  }
  return SHostWnd::QxMap_(hWnd, uMsg, wParam, lParam, lResult);
}

void internal::EndDropDownsOf(HWND owner) {
  // A copy: a drop-down that ends may take others with it.
  const std::vector<SHostWnd*> hosts = SHostWnd::Hosts();
  for (SHostWnd* host : hosts) {
    const auto& now = SHostWnd::Hosts();
    if (std::find(now.begin(), now.end(), host) == now.end()) continue;
    auto* drop = dynamic_cast<SDropDownWnd*>(host);
    if (drop && drop->m_hWnd && ::GetWindow(drop->m_hWnd, GW_OWNER) == owner) drop->EndDropDown(IDCANCEL);
  }
}

// ---- SDropDownWnd_ComboBox

SDropDownWnd_ComboBox::SDropDownWnd_ComboBox(SComboBase* pOwner) : SDropDownWnd(pOwner) {}

BOOL SDropDownWnd_ComboBox::OnDropDownKey(MSG* pMsg) {
  auto* box = static_cast<SComboBase*>(m_pOwner);
  SWindow* edit = box->GetEditWindow();
  // Typing goes on in the edit field; moving keys are the list's.
  bool listKey =
      pMsg->wParam == VK_UP || pMsg->wParam == VK_DOWN || pMsg->wParam == VK_PRIOR || pMsg->wParam == VK_NEXT;
  if (edit && !listKey) {
    edit->SSendMessage(pMsg->message, pMsg->wParam, pMsg->lParam);
    return TRUE;
  }
  return SDropDownWnd::OnDropDownKey(pMsg);
}

// ---- SComboBase

SComboBase::SComboBase() {
  m_bFocusable = TRUE;
  m_nDropHeight = SLayoutSize::Parse(L"200");
  m_evtSet.addEvent(EVT_CB_SELCHANGE, EventCBSelChange::GetEventName());
  m_evtSet.addEvent(EVT_CB_DROPDOWN, EventCBDropdown::GetEventName());
}

SComboBase::~SComboBase() {
  if (m_pDropDownWnd) m_pDropDownWnd->EndDropDown(IDCANCEL);
}

SStringW SComboBase::GetWindowText(BOOL bRawText) const {
  return m_pEdit ? m_pEdit->GetWindowText(TRUE) : SWindow::GetWindowText(bRawText);
}

SDropDownWnd* SComboBase::CreateDropDownWnd() { return new SDropDownWnd_ComboBox(this); }

int SComboBase::GetListBoxHeight() { return GetDropHeight(); }

void SComboBase::DropDown() {
  if (IsDropdown()) return;
  EventCBDropdown evt(this);
  FireEvent(evt);
  if (!evt.bDropdown) return;
  m_pClosedWnd.reset();
  RECT rc{};
  CalcPopupRect(GetListBoxHeight(), rc);
  m_pDropDownWnd.reset(CreateDropDownWnd());
  if (!m_pDropDownWnd->Create(&rc, nullptr)) {
    SLogW(SLOG_WARN, L"%ls: the drop-down window cannot be made", GetName());
    m_pDropDownWnd.reset();
  }
}

void SComboBase::CloseUp(UINT uCode) {
  if (m_pDropDownWnd) m_pDropDownWnd->EndDropDown(uCode);
}

void SComboBase::OnCreateDropDown(SDropDownWnd* pDropDown) {
  m_dwBtnState = WndState_PushDown;
  pugi::xml_node style = m_xmlDropdownStyle.first_child();
  for (pugi::xml_attribute a : style.attributes()) pDropDown->SetAttribute(XmlW(a.name()), XmlW(a.value()), TRUE);
  Invalidate();
}

void SComboBase::OnDestroyDropDown(SDropDownWnd*) {
  m_dwBtnState = WndState_Normal;
  // The window is going but frames of its own input may still run: its object waits.
  m_pClosedWnd = std::move(m_pDropDownWnd);
  Invalidate();
}

BOOL SComboBase::CalcPopupRect(int nHeight, RECT& rcPopup) {
  RECT rc = GetWindowRect();
  SHostWnd* host = HostOfWindow(this);
  POINT tl{rc.left, rc.top}, br{rc.right, rc.bottom};
  if (host && host->m_hWnd) {
    ::ClientToScreen(host->m_hWnd, &tl);
    ::ClientToScreen(host->m_hWnd, &br);
  }
  RECT screen{0, 0, ::GetSystemMetrics(SM_CXSCREEN), ::GetSystemMetrics(SM_CYSCREEN)};
  MONITORINFO mi{};
  mi.cbSize = sizeof(mi);
  HMONITOR mon = host && host->m_hWnd ? ::MonitorFromWindow(host->m_hWnd, MONITOR_DEFAULTTONULL) : nullptr;
  if (mon && ::GetMonitorInfoW(mon, &mi)) screen = mi.rcMonitor;
  BOOL below = br.y + nHeight <= screen.bottom;
  rcPopup = below ? RECT{tl.x, br.y, br.x, br.y + nHeight} : RECT{tl.x, tl.y - nHeight, br.x, tl.y};
  return below;
}

void SComboBase::OnSelChanged() {
  int sel = GetCurSel();
  SStringW text = GetLBText(sel);
  if (m_pEdit && !m_bEditSetting) {
    m_bEditSetting = TRUE;
    m_strEditText = text;
    m_pEdit->SetWindowText(text);
    m_bEditSetting = FALSE;
  } else if (!m_pEdit) {
    SetWindowText(text);
  }
  Invalidate();
  EventCBSelChange evt(this);
  evt.nCurSel = sel;
  FireEvent(evt);
}

BOOL SComboBase::FireEvent(EventArgs& evt) {
  if (evt.idFrom != IDC_DROPDOWN_LIST || !IsDropdown()) return SWindow::FireEvent(evt);
  if (evt.GetID() == EVT_LB_SELCHANGED) OnSelChanged();
  if (evt.GetID() == EVT_CMD) CloseUp(IDOK);
  return TRUE;
}

RECT SComboBase::GetDropBtnRect() {
  RECT rc;
  GetClientRect(&rc);
  SIZE sz = m_pSkinBtn ? m_pSkinBtn->GetSkinSize() : SIZE{rc.bottom - rc.top, rc.bottom - rc.top};
  int top = rc.top + (rc.bottom - rc.top - sz.cy) / 2;
  return RECT{rc.right - sz.cx, top, rc.right, top + sz.cy};
}

void SComboBase::GetTextRect(LPRECT pRect) {
  *pRect = GetChildrenLayoutRect();
  pRect->right = std::max(pRect->left, std::min(pRect->right, GetDropBtnRect().left));
}

DWORD SComboBase::ButtonState() const {
  if (IsDisabled(TRUE)) return 3;
  if (m_dwBtnState & (WndState_PushDown | WndState_Check)) return 2;
  return (m_dwBtnState & WndState_Hover) ? 1 : 0;
}

void SComboBase::DrawDropButton(IRenderTarget* pRT) {
  if (!m_pSkinBtn) return;
  RECT rc = GetDropBtnRect();
  m_pSkinBtn->DrawByIndex(pRT, &rc, static_cast<int>(ButtonState()));
}

void SComboBase::OnPaint(IRenderTarget* pRT) {
  RECT client;
  GetClientRect(&client);
  COLORREF bk = m_style.GetBkColor(IsDisabled(TRUE) ? (DWORD)WndState_Disable : m_dwState);
  if (bk != CR_INVALID) pRT->FillSolidRect(&client, bk);
  if (m_pBgSkin) m_pBgSkin->DrawByState(pRT, &client, m_dwState);
  if (!m_pEdit) {
    RECT rc;
    GetTextRect(&rc);
    DrawWindowText(pRT, rc);
  }
  DrawDropButton(pRT);
}

void SComboBase::CreateEdit() {
  SApplication* app = SApplication::getSingletonPtr();
  SWindow* edit = app ? app->CreateWindowByName(L"edit") : nullptr;
  if (!edit) {
    SLogW(SLOG_WARN, L"%ls: no edit class: the box is not editable", GetName());
    return;
  }
  InsertChild(edit);
  edit->SetOwner(this);
  edit->SetContainer(m_pContainer);
  pugi::xml_document doc;
  doc.append_child("edit");
  edit->InitFromXml(doc.first_child());
  m_pEdit = edit;
  if (!edit->GetEventSet()->subscribeEvent(L"on_richedit_notify", Subscriber(&SComboBase::OnEditNotify, this)))
    SLogW(SLOG_WARN, L"%ls: the edit field tells no changes", GetName());
  LayoutEdit();
}

void SComboBase::LayoutEdit() {
  if (!m_pEdit) return;
  RECT rc;
  GetTextRect(&rc);
  m_pEdit->Move(&rc);
}

bool SComboBase::OnEditNotify(EventArgs*) {
  // Any notice whose text is not the one the box set is the user's change.
  if (m_bEditSetting || !m_pEdit || m_pEdit->GetWindowText(TRUE) == m_strEditText) return false;
  m_strEditText = m_pEdit->GetWindowText(TRUE);
  if (GetCurSel() != -1) OnEditTextChanged();
  return false;
}

BOOL SComboBase::OnBoxKeyDown(UINT vk, BOOL bAlt) {
  if (vk == VK_F4 || (bAlt && vk == VK_DOWN)) {
    DropDown();
    return TRUE;
  }
  if (bAlt || (vk != VK_UP && vk != VK_DOWN)) return FALSE;
  int sel = GetCurSel() + (vk == VK_UP ? -1 : 1);
  if (sel >= 0 && sel < GetCount()) SetCurSel(sel);
  return TRUE;
}

BOOL SComboBase::ProcessSwndMessage(UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lResult) {
  switch (uMsg) {
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK: {
      POINT pt = PointOf(lParam);
      // An editable box's text area belongs to its edit field; the rest opens the list.
      if (m_pEdit && Inside(m_pEdit->GetWindowRect(), pt)) break;
      SWindow::OnLButtonDown(pt);
      if (IsDropdown())
        CloseUp(IDCANCEL);
      else
        DropDown();
      return TRUE;
    }
    case WM_LBUTTONUP:
      // Opening the list is the click: no command event.
      ReleaseCapture();
      ModifyState(0, WndState_PushDown, TRUE);
      return TRUE;
    case WM_MOUSEMOVE: {
      DWORD hover = Inside(GetDropBtnRect(), PointOf(lParam)) ? WndState_Hover : 0;
      if ((m_dwBtnState & WndState_Hover) != hover) {
        m_dwBtnState = (m_dwBtnState & ~WndState_Hover) | hover;
        Invalidate();
      }
      break;
    }
    case WM_MOUSELEAVE:
      if (m_dwBtnState & WndState_Hover) {
        m_dwBtnState &= ~WndState_Hover;
        Invalidate();
      }
      break;
    case WM_MOUSEWHEEL:
      if (!m_bCanWheel || IsDropdown()) break;
      OnBoxKeyDown(static_cast<short>(HIWORD(wParam)) > 0 ? VK_UP : VK_DOWN, FALSE);
      return TRUE;
    case WM_KEYDOWN:
    case WM_SYSKEYDOWN:
      if (OnBoxKeyDown(static_cast<UINT>(wParam), uMsg == WM_SYSKEYDOWN)) return TRUE;
      break;
    case WM_SIZE:
      LayoutEdit();
      break;
    case WM_DESTROY:
      CloseUp(IDCANCEL);
      break;
  }
  return SWindow::ProcessSwndMessage(uMsg, wParam, lParam, lResult);
}

HRESULT SComboBase::SetAttribute(const SStringW& name, const SStringW& value, BOOL bLoading) {
  if (SAttr::NameIs(name, L"dropDown")) {
    m_bDropdown = SAttr::Bool(value);
  } else if (SAttr::NameIs(name, L"dropHeight")) {
    m_nDropHeight = SLayoutSize::Parse(value);
  } else if (SAttr::NameIs(name, L"curSel")) {
    m_iInitSel = SAttr::Int(value);
  } else if (SAttr::NameIs(name, L"canWheel")) {
    m_bCanWheel = SAttr::Bool(value);
  } else if (SAttr::NameIs(name, L"btnSkin")) {
    m_strBtnSkin = value;
    m_pSkinBtn = GETSKIN(value, GetScale());
  } else if (SAttr::NameIs(name, L"animateTime")) {
    // The list opens at once: nothing animates.
  } else {
    return SWindow::SetAttribute(name, value, bLoading);
  }
  return AfterAttribute(name, value, bLoading, S_OK);
}

BOOL SComboBase::InitFromXml(pugi::xml_node xmlNode) {
  if (!SWindow::InitFromXml(xmlNode)) return FALSE;
  m_xmlDropdownStyle.reset();
  if (pugi::xml_node style = xmlNode.child("dropdownStyle")) m_xmlDropdownStyle.append_copy(style);
  if (!m_bDropdown) CreateEdit();
  return CreateListBox(xmlNode);
}

void SComboBase::OnScaleChanged(int nScale) {
  if (!m_strBtnSkin.empty()) m_pSkinBtn = GETSKIN(m_strBtnSkin, nScale);
  SWindow::OnScaleChanged(nScale);
}

}  // namespace SOUI
