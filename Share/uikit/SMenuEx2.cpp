#include "uikit/SMenuEx2.h"

#include <cwctype>

#include "SModalLoop.h"
#include "uikit/SMenuExItem2.h"
#include "uikit/SMenuExRoot2.h"

namespace SOUI {

namespace {

constexpr UINT_PTR kSubMenuTimer = 100;
constexpr UINT kHoverDelayMs = 500;
constexpr DWORD kMenuExStyle = WS_EX_NOACTIVATE | WS_EX_TOOLWINDOW | WS_EX_TOPMOST;

SMenuExRunData* RunData() { return SMenuExRunData::Current(); }

bool IsPress(UINT m) {
  return m == WM_LBUTTONDOWN || m == WM_RBUTTONDOWN || m == WM_NCLBUTTONDOWN || m == WM_NCRBUTTONDOWN ||
         m == WM_LBUTTONDBLCLK;
}

bool IsAltKey(const MSG& m) {
  return (m.message == WM_KEYDOWN || m.message == WM_KEYUP || m.message == WM_SYSKEYDOWN || m.message == WM_SYSKEYUP) &&
         m.wParam == VK_MENU;
}

void Shift(RECT* r, LONG dx, LONG dy) { r->left += dx, r->right += dx, r->top += dy, r->bottom += dy; }

// Moves the rectangle by the least that brings it onto the monitor.
void OntoMonitor(RECT* r, const RECT& mon) {
  const LONG dx = r->left < mon.left ? mon.left - r->left : (r->right > mon.right ? mon.right - r->right : 0);
  const LONG dy = r->top < mon.top ? mon.top - r->top : (r->bottom > mon.bottom ? mon.bottom - r->bottom : 0);
  Shift(r, dx, dy);
}

bool Contains(const RECT& outer, const RECT& r) {
  return r.left >= outer.left && r.top >= outer.top && r.right <= outer.right && r.bottom <= outer.bottom;
}

}  // namespace

SMenuEx2::SMenuEx2() {
  loop_.menu = this;
  m_hostAttr.m_bTranslucent = TRUE;
}

SMenuEx2::SMenuEx2(SMenuExItem2* pParentItem) : parentItem_(pParentItem) { loop_.menu = this; }

SMenuEx2::~SMenuEx2() {
  if (m_hWnd) ::DestroyWindow(m_hWnd);
}

BOOL SMenuEx2::LoadMenu(const SStringW& strResId, HWND hParent) {
  SApplication* app = SApplication::getSingletonPtr();
  if (strResId.empty() || !app) return FALSE;
  SStringW id = strResId.find(L':') == SStringW::npos ? L"SMenuEx2:" + strResId : strResId;
  pugi::xml_document doc;
  if (!app->LoadXmlDocument(doc, id)) return FALSE;
  return LoadFromNode(doc.first_child(), hParent);
}

BOOL SMenuEx2::MakeWindow(HWND hParent, DWORD dwExStyle, const SStringW& trCtx) {
  pugi::xml_document host;
  pugi::xml_node soui = host.append_child("SOUI");
  soui.append_attribute("translucent") = "1";
  if (!parentItem_) soui.append_attribute("trCtx") = XmlU(trCtx).c_str();
  soui.append_child("root");
  if (!InitFromXml(soui)) return FALSE;
  creationParent_ = hParent;
  m_hostAttr.m_bSendWheel2Hover = TRUE;
  return SHostWnd::Create(hParent, WS_POPUP, dwExStyle, 0, 0, 1, 1) != nullptr;
}

BOOL SMenuEx2::LoadFromNode(pugi::xml_node xmlNode, HWND hParent) {
  if (m_hWnd) return FALSE;
  const SStringW name = XmlW(xmlNode.name());
  if (name != L"menuRoot2" && name != L"menuItem2") return FALSE;
  if (!MakeWindow(hParent, kMenuExStyle, XmlW(xmlNode.attribute("trCtx").value()))) return FALSE;
  AdoptRoot(new SMenuExRoot2(this), [&] { root_->InitFromXml(xmlNode); });
  return TRUE;
}

void SMenuEx2::AdoptRoot(SMenuExRoot2* pRoot, const std::function<void()>& init) {
  root_ = pRoot;
  InsertChild(root_);
  root_->SetContainer(this);
  init();
  SIZE sz = root_->GetDesiredSize(-1, -1);
  root_->Move(0, 0, sz.cx, sz.cy);
}

BOOL SMenuEx2::CreateEmptyMenuWindow(SMenuExRoot2* pRootToCopy) {
  if (m_hWnd || !MakeWindow(nullptr, WS_EX_TOOLWINDOW | WS_EX_TOPMOST, L"")) return FALSE;
  auto* root = new SMenuExRoot2(this);
  root->CopySettings(pRootToCopy);
  AdoptRoot(root, [&] { root_->SSendMessage(WM_CREATE); });
  return TRUE;
}

SStringW SMenuEx2::GetTranslatorContext() const {
  return parentItem_ ? parentItem_->GetTrCtx() : SHostWnd::GetTranslatorContext();
}

int SMenuEx2::GetScale() const { return RunData() ? RunData()->GetScale() : 100; }

void SMenuEx2::NotifyOwner(SMenuEx2* pMenu, LPARAM index) {
  pMenu->notified_ = TRUE;
  HWND owner = RunData() ? RunData()->GetOwner() : nullptr;
  if (owner && ::IsWindow(owner)) ::SendMessageW(owner, WM_INITMENUPOPUP, reinterpret_cast<WPARAM>(pMenu), index);
}

int SMenuEx2::TrackPopupMenu(UINT uFlags, int x, int y, HWND hOwner, int nScale) {
  if (!m_hWnd) return -1;
  SMenuExRunData* run = RunData();
  if (run) {
    run->AddRef();  // a menu opened while one runs shares its exit and command
  } else {
    run = new SMenuExRunData(hOwner, nScale);
    SMenuExRunData::Current() = run;
  }
  HWND owner = hOwner && ::IsWindowEnabled(hOwner) ? hOwner : ::GetActiveWindow();
  HWND top = owner;
  while (top && ::GetParent(top)) top = ::GetParent(top);
  ::SetForegroundWindow(top);
  ShowAt(uFlags, x, y);
  ::SendMessageW(m_hWnd, WM_SETCURSOR, reinterpret_cast<WPARAM>(m_hWnd), MAKELPARAM(HTCLIENT, WM_MOUSEMOVE));
  const bool quit = RunModalLoop(top);
  Hide(FALSE);
  if (owner) {
    POINT pt{};
    ::GetCursorPos(&pt);
    ::ScreenToClient(owner, &pt);
    ::PostMessageW(owner, WM_MOUSEMOVE, 0, MAKELPARAM(pt.x, pt.y));
  }
  const int cmd = run->GetCmdID();
  if (run->Release() == 0) SMenuExRunData::Current() = nullptr;
  // A quit chooses nothing: no command reaches the owner of a program that is ending.
  if (quit) return 0;
  if (uFlags & TPM_RETURNCMD) return cmd;
  ::SendMessageW(hOwner, WM_COMMAND, static_cast<WPARAM>(cmd & 0xFFFF), 0);
  return 1;
}

void SMenuEx2::EndMenu(int nCmdId) {
  SMenuExRunData* run = RunData();
  if (!run) return;
  run->ExitMenu(nCmdId);
  ::PostMessageW(run->GetOwner(), WM_NULL, 0, 0);
}

void SMenuEx2::ShowAt(UINT uFlags, int x, int y) {
  if (!notified_) NotifyOwner(this, 0);
  root_->SSendMessage(UM_SETSCALE, static_cast<WPARAM>(GetScale()));
  SIZE sz = root_->GetDesiredSize(10000, 10000);
  const int w = sz.cx, h = sz.cy;
  root_->Move(0, 0, w, h);
  if (uFlags & TPM_CENTERALIGN)
    x -= w / 2;
  else if (uFlags & TPM_RIGHTALIGN)
    x -= w;
  if (uFlags & TPM_VCENTERALIGN)
    y -= h / 2;
  else if (uFlags & TPM_BOTTOMALIGN)
    y -= h;
  MONITORINFO mi{};
  mi.cbSize = sizeof(mi);
  ::GetMonitorInfoW(::MonitorFromWindow(m_hWnd, MONITOR_DEFAULTTOPRIMARY), &mi);
  const RECT mon = mi.rcMonitor;
  RECT r{x, y, x + w, y + h};
  POINT off = parentItem_ ? root_->SubMenuOffset() : POINT{0, 0};
  if (Contains(mon, r)) {
    Shift(&r, off.x, off.y);
  } else if (parentItem_) {
    // Left of the parent menu when it does not fit on the right; then slid onto the monitor.
    RECT parent{};
    ::GetWindowRect(parentItem_->GetHostMenu()->m_hWnd, &parent);
    r.left = r.right > mon.right ? x - w - (parent.right - parent.left) - off.x : x + off.x;
    r.right = r.left + w;
    OntoMonitor(&r, mon);
  } else {
    r.left = r.right > mon.right ? x - w : x;
    if (r.top < mon.top) r.top = y + h;
    if (r.top + h > mon.bottom) r.top = y - h;
    r.right = r.left + w;
    r.bottom = r.top + h;
  }
  ::SetWindowPos(m_hWnd, HWND_TOPMOST, r.left, r.top, w, h, SWP_SHOWWINDOW | SWP_NOACTIVATE);
  if (RunData()) RunData()->PushMenuEx(this);
}

SMenuEx2::Verdict SMenuEx2::Judge(const MSG& msg) {
  if (IsAltKey(msg)) {
    RunData()->ExitMenu(0);
    return kLeave;
  }
  if (msg.message == WM_QUIT) return kQuit;
  if (msg.message == WM_MOUSEWHEEL) return kWheel;
  if (!IsPress(msg.message)) return kGo;
  if (msg.message == WM_LBUTTONDOWN || msg.message == WM_RBUTTONDOWN) {
    RECT rc{};
    ::GetClientRect(msg.hwnd, &rc);
    const POINT pt{static_cast<short>(LOWORD(msg.lParam)), static_cast<short>(HIWORD(msg.lParam))};
    if (pt.x < rc.left || pt.x >= rc.right || pt.y < rc.top || pt.y >= rc.bottom) {
      RunData()->ExitMenu(0);
      return kEat;
    }
  }
  SMenuEx2* menu = RunData()->GetMenuEx(msg.hwnd);
  if (!menu) {
    // The press still reaches its own window once the menu is gone.
    RunData()->ExitMenu(0);
    return kLeave;
  }
  menu->CloseSubMenu();
  return kGo;
}

void SMenuEx2::Deliver(MSG& msg) {
  SMenuExRunData* run = RunData();
  if (msg.message == WM_MOUSEMOVE && msg.hwnd != lastMove_) {
    if (lastMove_ && ::IsWindow(lastMove_)) ::SendMessageW(lastMove_, WM_MOUSELEAVE, 0, 0);
    lastMove_ = run->IsMenuWnd(msg.hwnd) ? msg.hwnd : nullptr;
  }
  run->RelayMsgToTooltip(&msg);
  ::TranslateMessage(&msg);
  ::DispatchMessageW(&msg);
  // Menu windows never take the focus: keys reach the deepest one only this way.
  if (msg.message == WM_KEYDOWN || msg.message == WM_KEYUP || msg.message == WM_CHAR)
    if (SMenuEx2* deepest = run->GetLastMenuEx()) ::SendMessageW(deepest->m_hWnd, msg.message, msg.wParam, msg.lParam);
}

BOOL SMenuEx2::FilterInLoop(MSG* pMsg) {
  SMenuExRunData* run = RunData();
  if (!run || run->IsExit()) return FALSE;
  switch (Judge(*pMsg)) {
    case kLeave:
    case kQuit:
      return FALSE;
    case kEat:
      return TRUE;
    case kWheel:
      ::SendMessageW(pMsg->hwnd, pMsg->message, pMsg->wParam, pMsg->lParam);
      return TRUE;
    case kGo:
      break;
  }
  Deliver(*pMsg);
  return TRUE;
}

bool SMenuEx2::RunModalLoop(HWND hTopWnd) {
  const HWND self = m_hWnd;
  NotifyModalLoop(self, TRUE);
  bool quit = false;
  WPARAM quitCode = 0;
  SMenuExRunData* run = RunData();
  while (!run->IsExit() && ::GetForegroundWindow() == hTopWnd) {
    MSG msg{};
    if (!::PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE)) {
      ::WaitMessage();
      continue;
    }
    if (::CallMsgFilterW(&msg, MSGF_MENU) && msg.message != WM_MOUSEWHEEL) {
      ::PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE);
      continue;
    }
    const Verdict v = Judge(msg);
    if (v == kLeave) break;
    ::PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE);
    if (v == kEat) break;
    if (v == kQuit) {
      quit = true;
      quitCode = msg.wParam;
      break;
    }
    if (v == kWheel)
      ::SendMessageW(msg.hwnd, msg.message, msg.wParam, msg.lParam);
    else
      Deliver(msg);
  }
  NotifyModalLoop(self, FALSE);
  if (quit) ::PostQuitMessage(static_cast<int>(quitCode));
  return quit;
}

BOOL SMenuEx2::OnMenuEvent(EventArgs* pEvt) {
  auto* sender = dynamic_cast<SWindow*>(pEvt->sender);
  if (!sender || !sender->IsClass(SMenuExItem2::GetClassName())) {
    HWND owner = RunData() ? RunData()->GetOwner() : nullptr;
    if (!owner || !::IsWindow(owner)) return FALSE;
    return static_cast<BOOL>(::SendMessageW(owner, UM_MENUEVENT, 0, reinterpret_cast<LPARAM>(pEvt)));
  }
  auto* item = static_cast<SMenuExItem2*>(sender);
  switch (pEvt->GetID()) {
    case EVT_MOUSE_HOVER:
      if (item->GetSubMenu()) {
        ::SetTimer(m_hWnd, kSubMenuTimer, kHoverDelayMs, nullptr);
        pendingItem_ = item;
      }
      CloseSubMenu();
      return FALSE;
    case EVT_MOUSE_LEAVE:
      if (item->GetSubMenu()) {
        ::KillTimer(m_hWnd, kSubMenuTimer);
        pendingItem_ = nullptr;
      }
      return FALSE;
    case EVT_CMD:
      if (item->GetSubMenu()) {
        OpenSubMenu(item, FALSE);
        return FALSE;
      }
      if (!item->GetID() || !RunData()) return FALSE;
      RunData()->ExitMenu(item->GetID());
      return TRUE;
    default:
      return FALSE;
  }
}

void SMenuEx2::OnTimer(UINT_PTR) {
  if (pendingItem_) OpenSubMenu(pendingItem_, FALSE);
}

void SMenuEx2::SetCurrent(SMenuExItem2* pItem) {
  if (currentItem_) currentItem_->ModifyState(0, WndState_Check, TRUE);
  currentItem_ = pItem;
  if (currentItem_) currentItem_->ModifyState(WndState_Check, 0, TRUE);
}

void SMenuEx2::OpenSubMenu(SMenuExItem2* pItem, BOOL bSelectFirst) {
  ::KillTimer(m_hWnd, kSubMenuTimer);
  SMenuEx2* sub = pItem ? pItem->GetSubMenu() : nullptr;
  if (!sub || !sub->m_hWnd) return;
  if (!sub->notified_) {
    LPARAM index = 0;
    for (SWindow* w = pItem->GetWindow(GSW_PREVSIBLING); w; w = w->GetWindow(GSW_PREVSIBLING)) ++index;
    NotifyOwner(sub, index);
  }
  RECT anchor = pItem->GetWindowRect(), content = root_->GetWindowRect();
  anchor.left = content.left;
  anchor.right = content.right;
  POINT tl{anchor.left, anchor.top}, br{anchor.right, anchor.bottom};
  ::ClientToScreen(m_hWnd, &tl);
  ::ClientToScreen(m_hWnd, &br);
  SetCurrent(pItem);
  // Shown already (a second click on its item): it stays where it is, open once.
  if (!::IsWindowVisible(sub->m_hWnd)) {
    ::SetWindowLongPtrW(sub->m_hWnd, GWLP_HWNDPARENT, reinterpret_cast<LONG_PTR>(m_hWnd));
    sub->ShowAt(0, br.x, tl.y);
  }
  if (bSelectFirst) sub->SetCurrent(static_cast<SMenuExItem2*>(sub->root_->NextEnabledItem(nullptr, TRUE)));
}

void SMenuEx2::CloseSubMenu() {
  if (currentItem_ && currentItem_->GetSubMenu()) currentItem_->GetSubMenu()->Hide(FALSE);
}

void SMenuEx2::Hide(BOOL bKeepParentSel) {
  if (!m_hWnd || !::IsWindowVisible(m_hWnd)) return;
  CloseSubMenu();
  ::ShowWindow(m_hWnd, SW_HIDE);
  SetCurrent(nullptr);
  if (RunData()) RunData()->PopMenuEx();
  if (parentItem_ && !bKeepParentSel) parentItem_->GetHostMenu()->SetCurrent(nullptr);
}

BOOL SMenuEx2::OnKeyDown(UINT vk) {
  switch (vk) {
    case VK_RETURN:
      if (currentItem_) currentItem_->FireCommand();
      return TRUE;
    case VK_ESCAPE:
    case VK_LEFT:
      if (parentItem_)
        Hide(TRUE);
      else if (RunData())
        RunData()->ExitMenu(0);
      return TRUE;
    case VK_UP:
    case VK_DOWN: {
      SWindow* next = root_->NextEnabledItem(currentItem_, vk == VK_DOWN);
      SetCurrent(next && next->IsClass(SMenuExItem2::GetClassName()) ? static_cast<SMenuExItem2*>(next) : nullptr);
      return TRUE;
    }
    case VK_RIGHT:
      if (currentItem_ && currentItem_->GetSubMenu()) OpenSubMenu(currentItem_, TRUE);
      return TRUE;
    default:
      break;
  }
  if (vk > 0xFF || !std::iswprint(static_cast<wint_t>(vk))) return FALSE;
  const wint_t key = std::towlower(static_cast<wint_t>(vk));
  for (SWindow* w = root_->GetWindow(GSW_FIRSTCHILD); w; w = w->GetWindow(GSW_NEXTSIBLING)) {
    auto* item = w->IsClass(SMenuExItem2::GetClassName()) ? static_cast<SMenuExItem2*>(w) : nullptr;
    if (item && item->GetHotKey() && std::towlower(static_cast<wint_t>(item->GetHotKey())) == key) {
      item->FireCommand();
      break;
    }
  }
  return TRUE;
}

BOOL SMenuEx2::ProcessWindowMessage(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lResult, DWORD) {
  switch (uMsg) {
    case WM_MOUSEACTIVATE:
      lResult = MA_NOACTIVATE;
      return TRUE;
    case WM_TIMER:
      if (wParam != kSubMenuTimer) break;
      OnTimer(wParam);
      lResult = 0;
      return TRUE;
    case WM_KEYDOWN:
      if (!OnKeyDown(static_cast<UINT>(wParam))) break;
      lResult = 0;
      return TRUE;
    default:
      break;
  }
  return SHostWnd::QxMap_(hWnd, uMsg, wParam, lParam, lResult);
}

// ---- editing

SWindow* SMenuEx2::FindMenuItem(UINT uPosition, UINT uFlags) {
  if (!root_) return nullptr;
  if (!(uFlags & MF_BYPOSITION)) return root_->FindChildByID2<SMenuExItem2>(static_cast<int>(uPosition));
  if (uPosition == 0xFFFFFFFF) return nullptr;
  SWindow* w = root_->GetWindow(GSW_FIRSTCHILD);
  for (UINT i = 0; w && i < uPosition; ++i) w = w->GetWindow(GSW_NEXTSIBLING);
  return w;
}

BOOL SMenuEx2::InsertMenu(UINT uPosition, UINT uFlags, int nIDNewItem, LPCWSTR strText, int iIcon) {
  if (!root_) return FALSE;
  SWindow* ref = FindMenuItem(uPosition, uFlags);
  SWindow* w = root_->CreateMenuItem((uFlags & MF_SEPARATOR) ? L"sep2" : L"menuItem2");
  if (!w) return FALSE;
  SWindow* prev = ref ? ref->GetWindow(GSW_PREVSIBLING) : nullptr;
  root_->InsertChild(w, ref ? (prev ? prev : ICWND_FIRST) : ICWND_LAST);
  w->SetContainer(this);
  w->SSendMessage(WM_CREATE);
  root_->RequestRelayout();
  if (uFlags & MF_SEPARATOR) return TRUE;
  auto* item = static_cast<SMenuExItem2*>(w);
  item->SetWindowText(strText ? strText : L"");
  item->SetAttribute(L"align", root_->ItemAlign(), TRUE);
  item->SetAttribute(L"icon", std::to_wstring(iIcon), TRUE);
  if (uFlags & MF_POPUP) {
    auto* sub = new SMenuEx2(item);
    sub->CreateEmptyMenuWindow(root_);
    item->SetSubMenu(sub);
  }
  item->SetAttribute(L"ID", std::to_wstring(nIDNewItem), TRUE);
  if (uFlags & MF_CHECKED) item->SetAttribute(L"check", L"1", TRUE);
  return TRUE;
}

BOOL SMenuEx2::DeleteMenu(UINT uPosition, UINT uFlags) {
  SWindow* w = FindMenuItem(uPosition, uFlags);
  if (!w) return FALSE;
  if (w == currentItem_) currentItem_ = nullptr;
  if (w == pendingItem_) pendingItem_ = nullptr;
  root_->DestroyChild(w);
  root_->RequestRelayout();
  return TRUE;
}

BOOL SMenuEx2::CheckMenuItem(UINT uIdCheckItem, UINT uCheck) {
  SWindow* w = FindMenuItem(uIdCheckItem, uCheck);
  if (!w) return FALSE;
  w->SetAttribute(L"check", (uCheck & MF_CHECKED) ? L"1" : L"0", FALSE);
  return TRUE;
}

BOOL SMenuEx2::CheckMenuRadioItem(UINT idFirst, UINT idLast, UINT idCheck, UINT uFlags) {
  SWindow* first = FindMenuItem(idFirst, uFlags);
  SWindow* last = FindMenuItem(idLast, uFlags);
  SWindow* check = FindMenuItem(idCheck, uFlags);
  if (!first || !last || !check) return FALSE;
  auto position = [this](SWindow* w) {
    int i = 0;
    for (SWindow* c = root_->GetWindow(GSW_FIRSTCHILD); c && c != w; c = c->GetWindow(GSW_NEXTSIBLING)) ++i;
    return i;
  };
  int a = position(first), b = position(last), c = position(check);
  if (a > b) {
    std::swap(a, b);
    std::swap(first, last);
  }
  if (c < a || c > b) return FALSE;
  for (SWindow* w = first;; w = w->GetWindow(GSW_NEXTSIBLING)) {
    w->SetAttribute(L"radio", L"1", FALSE);
    w->SetAttribute(L"check", w == check ? L"1" : L"0", FALSE);
    if (w == last) break;
  }
  return TRUE;
}

SMenuEx2* SMenuEx2::GetSubMenu(int nID) {
  auto* item = root_ ? root_->FindChildByID2<SMenuExItem2>(nID) : nullptr;
  return item ? item->GetSubMenu() : nullptr;
}

int SMenuEx2::GetContextHelpId() const { return root_ ? root_->GetContextHelpId() : 0; }

void SMenuEx2::SetContextHelpId(int id) {
  if (root_) root_->SetContextHelpId(id);
}

}  // namespace SOUI
