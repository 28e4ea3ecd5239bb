// The toolkit's own popup menu: a self-drawn list of items in a no-activate popup host, with a
// modal loop that the test driver's steps can run inside.
#include "SMenuEx.h"

#include <windows.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "SApp.h"
#include "SModalLoop.h"
#include "qx/soui.h"

namespace SOUI {

namespace {

struct Item {
  int id = 0;
  SStringW text;
  bool enabled = true;
  bool sep = false;
};

SMenuEx::Wnd* g_running = nullptr;  // the menu whose loop runs (UI thread only)

bool IsPress(UINT m) {
  return m == WM_LBUTTONDOWN || m == WM_RBUTTONDOWN || m == WM_NCLBUTTONDOWN || m == WM_NCRBUTTONDOWN ||
         m == WM_LBUTTONDBLCLK;
}
bool IsAltKey(const MSG& m) {
  return (m.message == WM_KEYDOWN || m.message == WM_KEYUP || m.message == WM_SYSKEYDOWN || m.message == WM_SYSKEYUP) &&
         m.wParam == VK_MENU;
}

// The items, drawn one below the other: the selection with the item skin's state 1, separators
// with the separator skin, disabled texts in the disabled colour.
class MenuPanel : public SWindow {
 public:
  SOUI_CLASS_NAME(MenuPanel, SWindow, L"menuexpanel")
 public:
  MenuPanel() {
    m_itemHeight = SLayoutSize::Parse(L"26dp");
    m_minWidth = SLayoutSize::Parse(L"100dp");
    m_itemSkin = GETSKIN(L"_skin.sys.menu.skin", 100);
    m_sepSkin = GETSKIN(L"_skin.sys.menu.sep", 100);
  }
  std::vector<Item> items;
  int sel = -1;
  SMenuEx::Wnd* menu = nullptr;

  HRESULT SetAttribute(const SStringW& name, const SStringW& value, BOOL bLoading) override {
    if (SAttr::NameIs(name, L"itemHeight")) {
      m_itemHeight = SLayoutSize::Parse(value);
    } else if (SAttr::NameIs(name, L"minWidth")) {
      m_minWidth = SLayoutSize::Parse(value);
    } else if (SAttr::NameIs(name, L"itemAlign")) {
      if (value != L"left" && value != L"center") return E_INVALIDARG;
      m_centred = value == L"center";
    } else if (SAttr::NameIs(name, L"itemSkin") || SAttr::NameIs(name, L"sepSkin")) {
      SSkinObjBase* skin = GETSKIN(value, 100);
      if (!skin) return E_INVALIDARG;
      (SAttr::NameIs(name, L"itemSkin") ? m_itemSkin : m_sepSkin) = skin;
    } else {
      return SWindow::SetAttribute(name, value, bLoading);
    }
    return S_OK;
  }
  int RowHeight(const Item& it) const {
    if (!it.sep) return m_itemHeight.toPixelSize(GetScale());
    return std::max<int>(1, m_sepSkin ? m_sepSkin->GetSkinSize().cy : 1) + 6;
  }
  RECT RowRect(int i) const {
    RECT rc;
    GetClientRect(&rc);
    for (int k = 0; k < i; ++k) rc.top += RowHeight(items[k]);
    rc.bottom = rc.top + RowHeight(items[i]);
    return rc;
  }
  int TextIndent() const { return SLayoutSize(24.0f, SLayoutSize::dp).toPixelSize(GetScale()); }
  SIZE GetDesiredSize(int, int) override {
    CAutoRefPtr<IRenderTarget> rt;
    SApplication* app = SApplication::getSingletonPtr();
    if (app && app->GetRenderFactory()) app->GetRenderFactory()->CreateRenderTarget(&rt, 0, 0);
    if (rt)
      if (IFont* font = m_style.GetTextFont(GetScale())) rt->SelectObject(font);
    int w = 0, h = 0;
    for (const Item& it : items) {
      h += RowHeight(it);
      if (it.sep || !rt) continue;
      RECT rc{0, 0, 10000, 10000};
      rt->DrawText(it.text.c_str(), static_cast<int>(it.text.size()), &rc, DT_SINGLELINE | DT_CALCRECT);
      w = std::max<int>(w, rc.right - rc.left + 2 * TextIndent());
    }
    return SIZE{std::max(w, m_minWidth.toPixelSize(GetScale())), h};
  }
  int RowAt(POINT pt) const {
    for (int i = 0; i < static_cast<int>(items.size()); ++i)
      if (internal::Inside(RowRect(i), pt)) return i;
    return -1;
  }
  bool Selectable(int i) const {
    return i >= 0 && i < static_cast<int>(items.size()) && !items[i].sep && items[i].enabled;
  }
  void Select(int i) {
    if (i == sel) return;
    sel = i;
    Invalidate();
  }
  // The next selectable row after (or before) the selection, wrapping; the selection when none.
  int Next(bool down) const {
    const int n = static_cast<int>(items.size());
    int i = sel;
    for (int step = 0; step < n; ++step) {
      i = down ? (i + 1 + n) % n : (i < 0 ? n - 1 : (i - 1 + n) % n);
      if (Selectable(i)) return i;
    }
    return sel;
  }
  void OnPaint(IRenderTarget* pRT) override {
    RECT client;
    GetClientRect(&client);
    COLORREF bk = m_style.GetBkColor(0);
    if (bk != CR_INVALID) pRT->FillSolidRect(&client, bk);
    BeforePaintEx(pRT);
    const COLORREF text = pRT->GetTextColor();
    COLORREF grey = m_style.GetTextColor(WndState_Disable);
    for (int i = 0; i < static_cast<int>(items.size()); ++i) {
      RECT rc = RowRect(i);
      const Item& it = items[i];
      if (it.sep) {
        if (m_sepSkin) m_sepSkin->DrawByIndex(pRT, &rc, 0);
        continue;
      }
      if (i == sel && m_itemSkin) m_itemSkin->DrawByIndex(pRT, &rc, 1);
      pRT->SetTextColor(!it.enabled && grey != CR_INVALID ? grey : text);
      if (!m_centred) rc.left += TextIndent();
      pRT->DrawText(it.text.c_str(), static_cast<int>(it.text.size()), &rc,
                    DT_SINGLELINE | DT_VCENTER | (m_centred ? DT_CENTER : DT_LEFT));
    }
    pRT->SetTextColor(text);
  }

 protected:
  BOOL ProcessSwndMessage(UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lResult) override;

  SLayoutSize m_itemHeight, m_minWidth;
  bool m_centred = false;  // "itemAlign": "left" (after the indent) or "center"
  CAutoRefPtr<SSkinObjBase> m_itemSkin, m_sepSkin;
};

}  // namespace

// The menu's native window and its loop. The loop's per-message work is also its SMessageLoop's
// filter, so that a test driver pumping inside the loop sees the menu's rules.
class SMenuEx::Wnd : public SHostWnd {
 public:
  BOOL Load(pugi::xml_node xmlMenu, HWND hParent);
  int Track(UINT uFlags, int x, int y, HWND hOwner, int nScale);
  void Exit(int cmd) {
    exit_ = true;
    cmd_ = cmd;
  }
  HWND Owner() const { return owner_; }
  SMessageLoop* GetMsgLoop() override { return &loop_; }
  BOOL ProcessWindowMessage(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lResult,
                            DWORD dwMsgMapID = 0) override;

  MenuPanel* panel = nullptr;

 private:
  enum Verdict { kGo, kLeave, kEat, kQuit, kWheel };
  struct Loop : SMessageLoop {
    Wnd* wnd = nullptr;
    BOOL PreTranslateMessage(MSG* pMsg) override { return wnd->Filter(pMsg); }
  };
  void ShowAt(UINT uFlags, int x, int y);
  // True when a WM_QUIT ended it (posted again for the loops outside).
  bool RunLoop(HWND top);
  Verdict Judge(const MSG& msg);
  void Deliver(MSG& msg);
  BOOL Filter(MSG* pMsg);
  bool OnKey(UINT vk);

  Loop loop_;
  bool exit_ = false;
  int cmd_ = -1;
  HWND owner_ = nullptr;
  HWND lastMove_ = nullptr;
};

BOOL SMenuEx::Wnd::Load(pugi::xml_node xmlMenu, HWND hParent) {
  if (m_hWnd || !xmlMenu || strcmp(xmlMenu.name(), "menu") != 0) return FALSE;
  loop_.wnd = this;
  pugi::xml_document host;
  host.append_child("SOUI").append_child("root");
  if (!InitFromXml(host.child("SOUI"))) return FALSE;
  panel = new MenuPanel;
  panel->menu = this;
  InsertChild(panel);
  panel->SetContainer(this);
  for (pugi::xml_attribute a : xmlMenu.attributes()) panel->SetAttribute(XmlW(a.name()), XmlW(a.value()), TRUE);
  for (pugi::xml_node n : xmlMenu.children()) {
    Item it;
    if (strcmp(n.name(), "sep") == 0) {
      it.sep = true;
    } else if (strcmp(n.name(), "item") == 0) {
      it.id = n.attribute("id").as_int();
      it.text = XmlW(n.attribute("text") ? n.attribute("text").value() : n.text().get());
      it.enabled = SAttr::Bool(XmlW(n.attribute("enable") ? n.attribute("enable").value() : "1"));
    } else {
      continue;
    }
    panel->items.push_back(it);
  }
  return SHostWnd::Create(hParent, WS_POPUP, WS_EX_NOACTIVATE | WS_EX_TOOLWINDOW | WS_EX_TOPMOST, 0, 0, 1, 1) !=
         nullptr;
}

void SMenuEx::Wnd::ShowAt(UINT uFlags, int x, int y) {
  SIZE sz = panel->GetDesiredSize(10000, 10000);
  const int w = sz.cx, h = sz.cy;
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
  GetMonitorInfoW(MonitorFromWindow(m_hWnd, MONITOR_DEFAULTTOPRIMARY), &mi);
  const RECT mon = mi.rcMonitor;
  RECT r{x, y, x + w, y + h};
  if (r.left < mon.left || r.top < mon.top || r.right > mon.right || r.bottom > mon.bottom) {
    // Every move keeps the size: left of the point, then below or above it.
    int left = r.right > mon.right ? x - w : x, top = y;
    if (top < mon.top) top = y + h;
    if (top + h > mon.bottom) top = y - h;
    r = RECT{left, top, left + w, top + h};
  }
  panel->Move(0, 0, w, h);
  ::SetWindowPos(m_hWnd, HWND_TOPMOST, r.left, r.top, w, h, SWP_SHOWWINDOW | SWP_NOACTIVATE);
}

int SMenuEx::Wnd::Track(UINT uFlags, int x, int y, HWND hOwner, int nScale) {
  exit_ = false;
  cmd_ = -1;
  owner_ = hOwner;
  panel->sel = -1;
  SSendMessage(UM_SETSCALE, static_cast<WPARAM>(nScale));
  HWND eff = hOwner && ::IsWindowEnabled(hOwner) ? hOwner : ::GetActiveWindow();
  HWND top = eff;
  while (top && ::GetParent(top)) top = ::GetParent(top);
  ::SetForegroundWindow(top);
  Wnd* outer = g_running;
  g_running = this;
  ShowAt(uFlags, x, y);
  // A quit chooses nothing: no command reaches the owner of a program that is ending.
  const bool quit = RunLoop(top);
  ::ShowWindow(m_hWnd, SW_HIDE);
  g_running = outer;
  if (quit) return 0;
  if (eff) {
    POINT pt{};
    ::GetCursorPos(&pt);
    ::ScreenToClient(eff, &pt);
    ::PostMessageW(eff, WM_MOUSEMOVE, 0, MAKELPARAM(pt.x, pt.y));
  }
  if (uFlags & TPM_RETURNCMD) return cmd_;
  ::SendMessageW(hOwner, WM_COMMAND, static_cast<WPARAM>(cmd_ & 0xFFFF), 0);
  return 1;
}

SMenuEx::Wnd::Verdict SMenuEx::Wnd::Judge(const MSG& msg) {
  if (IsAltKey(msg)) {
    Exit(0);
    return kLeave;
  }
  if (msg.message == WM_QUIT) return kQuit;
  if (msg.message == WM_MOUSEWHEEL) return kWheel;
  if (!IsPress(msg.message)) return kGo;
  if (msg.hwnd != m_hWnd) {
    // The press still reaches its own window after the menu.
    Exit(0);
    return kLeave;
  }
  RECT rc{};
  ::GetClientRect(msg.hwnd, &rc);
  bool client = msg.message == WM_LBUTTONDOWN || msg.message == WM_RBUTTONDOWN;
  if (client && !internal::Inside(rc, internal::PointOf(msg.lParam))) {
    Exit(0);
    return kEat;
  }
  return kGo;
}

void SMenuEx::Wnd::Deliver(MSG& msg) {
  if (msg.message == WM_MOUSEMOVE && msg.hwnd != lastMove_) {
    if (lastMove_ && ::IsWindow(lastMove_)) ::SendMessageW(lastMove_, WM_MOUSELEAVE, 0, 0);
    lastMove_ = msg.hwnd == m_hWnd ? msg.hwnd : nullptr;
  }
  ::TranslateMessage(&msg);
  ::DispatchMessageW(&msg);
  // The menu never has the focus: keys reach it only this way.
  if (msg.message == WM_KEYDOWN || msg.message == WM_KEYUP || msg.message == WM_CHAR)
    ::SendMessageW(m_hWnd, msg.message, msg.wParam, msg.lParam);
}

BOOL SMenuEx::Wnd::Filter(MSG* pMsg) {
  if (exit_ || g_running != this) return FALSE;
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

bool SMenuEx::Wnd::RunLoop(HWND top) {
  const HWND self = m_hWnd;
  NotifyModalLoop(self, TRUE);
  bool quit = false;
  WPARAM quitCode = 0;
  while (!exit_ && ::GetForegroundWindow() == top) {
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

bool SMenuEx::Wnd::OnKey(UINT vk) {
  switch (vk) {
    case VK_UP:
    case VK_DOWN:
      panel->Select(panel->Next(vk == VK_DOWN));
      return true;
    case VK_RETURN:
      if (panel->Selectable(panel->sel)) Exit(panel->items[panel->sel].id);
      return true;
    case VK_ESCAPE:
    case VK_LEFT:
      Exit(0);
      return true;
    default:
      return false;
  }
}

BOOL SMenuEx::Wnd::ProcessWindowMessage(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lResult, DWORD) {
  if (uMsg == WM_MOUSEACTIVATE) {
    lResult = MA_NOACTIVATE;
    return TRUE;
  }
  if (uMsg == WM_KEYDOWN && OnKey(static_cast<UINT>(wParam))) {
    lResult = 0;
    return TRUE;
  }
  return SHostWnd::QxMap_(hWnd, uMsg, wParam, lParam, lResult);
}

BOOL MenuPanel::ProcessSwndMessage(UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lResult) {
  switch (uMsg) {
    case WM_MOUSEMOVE: {
      int row = RowAt(internal::PointOf(lParam));
      Select(Selectable(row) ? row : -1);
      return TRUE;
    }
    case WM_MOUSELEAVE:
      Select(-1);
      return TRUE;
    case WM_LBUTTONUP: {
      ReleaseCapture();
      int row = RowAt(internal::PointOf(lParam));
      // An item with id 0 does nothing.
      if (Selectable(row) && items[row].id) menu->Exit(items[row].id);
      return TRUE;
    }
    default:
      return SWindow::ProcessSwndMessage(uMsg, wParam, lParam, lResult);
  }
}

SMenuEx::SMenuEx() : wnd_(std::make_unique<Wnd>()) {}

SMenuEx::~SMenuEx() {
  if (g_running == wnd_.get()) g_running = nullptr;
  if (wnd_->m_hWnd) ::DestroyWindow(wnd_->m_hWnd);
}

BOOL SMenuEx::LoadMenu(const SStringW& strResId, HWND hParent) {
  SApplication* app = SApplication::getSingletonPtr();
  pugi::xml_document doc;
  if (!app || strResId.empty() || !app->LoadXmlDocument(doc, strResId)) return FALSE;
  return LoadMenu(doc.first_child(), hParent);
}

BOOL SMenuEx::LoadMenu(pugi::xml_node xmlMenu, HWND hParent) { return wnd_->Load(xmlMenu, hParent); }

int SMenuEx::TrackPopupMenu(UINT uFlags, int x, int y, HWND hOwner, int nScale) {
  if (!wnd_->m_hWnd) return -1;
  return wnd_->Track(uFlags, x, y, hOwner, nScale);
}

void SMenuEx::EndMenu(int nCmdId) {
  if (!g_running) return;
  g_running->Exit(nCmdId);
  // Wakes a loop that waits.
  if (g_running->Owner()) ::PostMessageW(g_running->Owner(), WM_NULL, 0, 0);
}

HWND SMenuEx::GetHwnd() const { return wnd_->m_hWnd; }

}  // namespace SOUI
