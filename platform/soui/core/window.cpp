// Windows: the tree, attributes, states, messages, events, XML creation and the root.
#include <windows.h>

#include <cstring>
#include <map>
#include <set>

#include "SApp.h"
#include "qx/soui.h"

namespace SOUI {

namespace {

std::map<SWND, SWindow*>& Windows() {
  static std::map<SWND, SWindow*> windows;
  return windows;
}
SWND g_nextSwnd = 1;
// Nested <include> levels, across windows: a document including itself stops here.
int g_includeDepth = 0;
constexpr int kMaxIncludeDepth = 8;

bool Skipped(const SStringW& name) {
  static const std::set<SStringW> skipped = {L"template", L"template_holder", L"listStyle", L"dropdownStyle",
                                             L"items",    L"themeStyle",      L"liststyle"};
  return skipped.count(name) != 0;
}

}  // namespace

SWindow* SWindowMgr::GetWindow(SWND swnd) {
  auto it = Windows().find(swnd);
  return it == Windows().end() ? nullptr : it->second;
}

SWND SWindowMgr::NewWindow(SWindow* pWnd) {
  SWND h = g_nextSwnd++;
  Windows()[h] = pWnd;
  return h;
}

void SWindowMgr::DestroyWindow(SWND swnd) { Windows().erase(swnd); }

// ---- construction and the tree

SWindow::SWindow() {
  SAssertUiThread();
  m_swnd = SWindowMgr::NewWindow(this);
  m_evtSet.addEvent(EventSwndStateChanged::EventID, EventSwndStateChanged::GetEventName());
  m_evtSet.addEvent(EventLButtonDown::EventID, EventLButtonDown::GetEventName());
  m_evtSet.addEvent(EventSwndMouseHover::EventID, EventSwndMouseHover::GetEventName());
  m_evtSet.addEvent(EventSwndMouseLeave::EventID, EventSwndMouseLeave::GetEventName());
  m_evtSet.addEvent(EventCmd::EventID, EventCmd::GetEventName());
}

SWindow::~SWindow() {
  while (m_pFirstChild) {
    SWindow* c = m_pFirstChild;
    RemoveChild(c);
    delete c;
  }
  internal::KillAllTimers(m_swnd);
  SWindowMgr::DestroyWindow(m_swnd);
}

SWindow* SWindow::GetRoot() const {
  const SWindow* w = this;
  while (w->m_pParent) w = w->m_pParent;
  return const_cast<SWindow*>(w);
}

SWindow* SWindow::GetWindow(int uCode) const {
  switch (uCode) {
    case GSW_FIRSTCHILD:
      return m_pFirstChild;
    case GSW_LASTCHILD:
      return m_pLastChild;
    case GSW_PREVSIBLING:
      return m_pPrevSibling;
    case GSW_NEXTSIBLING:
      return m_pNextSibling;
    case GSW_PARENT:
      return m_pParent;
    case GSW_OWNER:
      return m_pOwner;
    default:
      return nullptr;
  }
}

SWindow* SWindow::GetChild(int nID) const {
  for (SWindow* c = m_pFirstChild; c; c = c->m_pNextSibling)
    if (c->GetID() == nID) return c;
  return nullptr;
}

void SWindow::SetContainer(ISwndContainer* pContainer) {
  m_pContainer = pContainer;
  for (SWindow* c = m_pFirstChild; c; c = c->m_pNextSibling) c->SetContainer(pContainer);
}

void SWindow::InsertChild(SWindow* pNewChild, SWindow* pInsertAfter) {
  if (!pNewChild || pNewChild->m_pParent) return;
  pNewChild->m_pParent = this;
  if (pInsertAfter == ICWND_FIRST || (pInsertAfter == ICWND_LAST && !m_pLastChild)) {
    if (pInsertAfter == ICWND_FIRST) {
      pNewChild->m_pNextSibling = m_pFirstChild;
      if (m_pFirstChild)
        m_pFirstChild->m_pPrevSibling = pNewChild;
      else
        m_pLastChild = pNewChild;
      m_pFirstChild = pNewChild;
    } else {
      m_pFirstChild = m_pLastChild = pNewChild;
    }
  } else {
    SWindow* after = pInsertAfter == ICWND_LAST ? m_pLastChild : pInsertAfter;
    pNewChild->m_pPrevSibling = after;
    pNewChild->m_pNextSibling = after->m_pNextSibling;
    if (after->m_pNextSibling)
      after->m_pNextSibling->m_pPrevSibling = pNewChild;
    else
      m_pLastChild = pNewChild;
    after->m_pNextSibling = pNewChild;
  }
  ++m_nChildrenCount;
  pNewChild->SetContainer(m_pContainer);
  // A child placed before keeps its rectangle, which layout does not paint again.
  if (pNewChild->IsVisible(TRUE)) pNewChild->RedrawArea(pNewChild->m_rcWindow);
  RequestRelayout();
}

BOOL SWindow::RemoveChild(SWindow* pChild) {
  if (!pChild || pChild->m_pParent != this) return FALSE;
  if (pChild->m_pPrevSibling)
    pChild->m_pPrevSibling->m_pNextSibling = pChild->m_pNextSibling;
  else
    m_pFirstChild = pChild->m_pNextSibling;
  if (pChild->m_pNextSibling)
    pChild->m_pNextSibling->m_pPrevSibling = pChild->m_pPrevSibling;
  else
    m_pLastChild = pChild->m_pPrevSibling;
  if (pChild->IsVisible(TRUE)) pChild->RedrawArea(pChild->m_rcWindow);
  pChild->m_pParent = pChild->m_pPrevSibling = pChild->m_pNextSibling = nullptr;
  --m_nChildrenCount;
  pChild->SetContainer(nullptr);
  RequestRelayout();
  return TRUE;
}

namespace {

// WM_DESTROY to the window, then to its subtree; then the objects go.
void DestroyTree(SWindow* w) {
  w->SSendMessage(WM_DESTROY);
  while (SWindow* c = w->GetWindow(GSW_FIRSTCHILD)) {
    w->RemoveChild(c);
    DestroyTree(c);
    delete c;
  }
}

}  // namespace

BOOL SWindow::DestroyChild(SWindow* pChild) {
  if (!pChild || pChild->m_pParent != this) return FALSE;
  RemoveChild(pChild);
  DestroyTree(pChild);
  delete pChild;
  return TRUE;
}

void SWindow::DestroyAllChildren() {
  while (m_pFirstChild) DestroyChild(m_pFirstChild);
}

SWindow* SWindow::FindChild(bool byId, int nID, const SStringW& name, int nDeep) {
  if (nDeep == 0) return nullptr;
  for (SWindow* c = m_pFirstChild; c; c = c->m_pNextSibling) {
    if (byId ? c->m_nID == nID : c->m_strName == name) return c;
    if (SWindow* r = c->FindChild(byId, nID, name, nDeep < 0 ? -1 : nDeep - 1)) return r;
  }
  return nullptr;
}

SWindow* SWindow::FindChildByID(int nID, int nDeep) { return FindChild(true, nID, L"", nDeep); }

SWindow* SWindow::FindChildByName(const SStringW& strName, int nDeep) {
  if (strName.empty()) return nullptr;
  return FindChild(false, 0, strName, nDeep);
}

// ---- texts

SStringW SWindow::GetTrCtx() const { return m_pContainer ? m_pContainer->GetTranslatorContext() : SStringW(); }

SStringW SWindow::GetWindowText(BOOL bRawText) const {
  if (bRawText) return m_strText;
  SApplication* app = SApplication::getSingletonPtr();
  return app ? app->tr(m_strText, GetTrCtx()) : m_strText;
}

void SWindow::SetWindowText(const SStringW& text) {
  m_strText = text;
  if (m_layoutParam.width.isWrapContent() || m_layoutParam.height.isWrapContent()) RequestRelayout();
  Invalidate();
}

SStringW SWindow::GetToolTipText() const {
  SApplication* app = SApplication::getSingletonPtr();
  return app ? app->tr(m_strToolTip, GetTrCtx()) : m_strToolTip;
}

ULONG_PTR SWindow::SetUserData(ULONG_PTR uData) {
  ULONG_PTR old = m_uData;
  m_uData = uData;
  return old;
}

// ---- states

DWORD SWindow::ModifyState(DWORD dwStateAdd, DWORD dwStateRemove, BOOL bUpdate) {
  DWORD old = m_dwState;
  m_dwState = (old & ~dwStateRemove) | dwStateAdd;
  if (old == m_dwState) return old;
  if ((old ^ m_dwState) & (WndState_Check | WndState_Disable | WndState_Invisible)) {
    EventSwndStateChanged evt(this);
    evt.dwOldState = old;
    evt.dwNewState = m_dwState;
    FireEvent(evt);
  }
  // Shown or hidden, its area changes even when no update was asked for.
  if ((old ^ m_dwState) & WndState_Invisible && (!m_pParent || m_pParent->IsVisible(TRUE))) {
    MarkCacheDirty();
    RedrawArea(m_rcWindow);
  } else if (bUpdate) {
    Invalidate();
  }
  return old;
}

BOOL SWindow::IsVisible(BOOL bCheckParent) const {
  if (m_dwState & WndState_Invisible) return FALSE;
  return !bCheckParent || !m_pParent || m_pParent->IsVisible(TRUE);
}

BOOL SWindow::IsDisabled(BOOL bCheckParent) const {
  if (m_dwState & WndState_Disable) return TRUE;
  return bCheckParent && m_pParent && m_pParent->IsDisabled(TRUE);
}

void SWindow::SetVisible(BOOL bVisible, BOOL bUpdate) {
  SSendMessage(WM_SHOWWINDOW, bVisible ? TRUE : FALSE, 0);
  ModifyState(bVisible ? 0 : WndState_Invisible, bVisible ? WndState_Invisible : 0, bUpdate);
  // Its area was painted again with the state; the parent's layout may move the others.
  if (m_pParent) m_pParent->RequestRelayout();
}

void SWindow::EnableWindow(BOOL bEnable, BOOL bUpdate) {
  SSendMessage(WM_ENABLE, bEnable ? TRUE : FALSE, 0);
  ModifyState(bEnable ? 0 : WndState_Disable, bEnable ? WndState_Disable : 0, bUpdate);
}

void SWindow::SetCheck(BOOL bCheck) { ModifyState(bCheck ? WndState_Check : 0, bCheck ? 0 : WndState_Check, TRUE); }

void SWindow::Invalidate() {
  ++m_nInvalidate;
  MarkCacheDirty();
  if (IsVisible(TRUE)) RedrawArea(m_rcWindow);
}

void SWindow::RedrawArea(const RECT& rc) {
  if (m_pContainer && rc.right > rc.left && rc.bottom > rc.top) m_pContainer->OnRedraw(rc);
}

// ---- messages

LRESULT SWindow::SSendMessage(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL* pbMsgHandled) {
  SAssertUiThread();
  LRESULT lResult = 0;
  BOOL saved = m_bMsgHandled;
  m_bMsgHandled = FALSE;
  BOOL handled = ProcessSwndMessage(uMsg, wParam, lParam, lResult);
  if (pbMsgHandled) *pbMsgHandled = handled;
  m_bMsgHandled = saved;
  return lResult;
}

void SWindow::DispatchToChildren(UINT uMsg, WPARAM wParam, LPARAM lParam) {
  for (SWindow* c = m_pFirstChild; c;) {
    SWindow* next = c->m_pNextSibling;
    c->SSendMessage(uMsg, wParam, lParam);
    c = next;
  }
}

BOOL SWindow::ProcessSwndMessage(UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT&) {
  switch (uMsg) {
    case UM_SETSCALE:
      OnScaleChanged(static_cast<int>(wParam));
      DispatchToChildren(uMsg, wParam, 0);
      return TRUE;
    case UM_SETLANGUAGE:
      OnLanguageChanged();
      DispatchToChildren(uMsg, wParam, 0);
      return TRUE;
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK:
      OnLButtonDown(internal::PointOf(lParam));
      return TRUE;
    case WM_LBUTTONUP:
      OnLButtonUp(internal::PointOf(lParam));
      return TRUE;
    case WM_MOUSEHOVER:
    case WM_MOUSELEAVE: {
      bool enter = uMsg == WM_MOUSEHOVER;
      ModifyState(enter ? WndState_Hover : 0, enter ? 0 : WndState_Hover, TRUE);
      if (m_bTrackMouseEvent) {
        if (enter) {
          EventSwndMouseHover evt(this);
          FireEvent(evt);
        } else {
          EventSwndMouseLeave evt(this);
          FireEvent(evt);
        }
      }
      return TRUE;
    }
    default:
      return FALSE;
  }
}

void SWindow::OnScaleChanged(int nScale) {
  if (!m_strSkinName.empty()) m_pBgSkin = GETSKIN(m_strSkinName, nScale);
  RequestRelayout();
  Invalidate();
}

void SWindow::OnLanguageChanged() {
  RequestRelayout();
  Invalidate();
}

// ---- events

BOOL SWindow::FireEvent(EventArgs& evt) {
  SAssertUiThread();
  if (m_evtSet.isMuted()) return FALSE;
  if (evt.sender == this && internal::EventObserver()) internal::EventObserver()(&evt);
  m_evtSet.FireEvent(evt);
  if (evt.handled == 0 && evt.bubbleUp) {
    if (m_pOwner) {
      m_pOwner->FireEvent(evt);
    } else if (m_pContainer && m_pContainer->OnFireEvent(evt)) {
      ++evt.handled;
    }
  }
  return evt.handled != 0;
}

BOOL SWindow::FireCommand() {
  EventCmd evt(this);
  return FireEvent(evt);
}

// ---- geometry and layout

int SWindow::GetScale() const { return m_pContainer ? m_pContainer->GetScale() : 100; }

void SWindow::GetClientRect(LPRECT prect) const {
  RECT m = m_style.GetMargin(GetScale());
  *prect =
      RECT{m_rcWindow.left + m.left, m_rcWindow.top + m.top, m_rcWindow.right - m.right, m_rcWindow.bottom - m.bottom};
}

RECT SWindow::GetChildrenLayoutRect() const {
  RECT rc;
  GetClientRect(&rc);
  RECT p = m_style.GetPadding(GetScale());
  return RECT{rc.left + p.left, rc.top + p.top, rc.right - p.right, rc.bottom - p.bottom};
}

void SWindow::RequestRelayout() {
  m_bLayoutDirty = TRUE;
  // A wrap-content window's size follows its content, so its parent lays out again.
  if (m_pParent && (m_layoutParam.width.isWrapContent() || m_layoutParam.height.isWrapContent() ||
                    m_pParent->m_layout.type != LAYOUT_POS))
    return m_pParent->RequestRelayout();
  // Hosts lay their tree out when they paint: the area whose layout changes is painted.
  if (IsVisible(TRUE)) RedrawArea(m_rcWindow);
}

void SWindow::UpdateLayout() {
  if (m_bLayoutDirty) {
    m_bLayoutDirty = FALSE;
    LayoutChildren();
  }
  for (SWindow* c = m_pFirstChild; c; c = c->m_pNextSibling) c->UpdateLayout();
}

void SWindow::OnRelayout(const RECT& rcWnd) {
  RECT old = m_rcWindow;
  m_rcWindow = rcWnd;
  bool moved = old.left != rcWnd.left || old.top != rcWnd.top;
  bool sized =
      (old.right - old.left) != (rcWnd.right - rcWnd.left) || (old.bottom - old.top) != (rcWnd.bottom - rcWnd.top);
  if (moved || sized) {
    m_bLayoutDirty = TRUE;
    MarkCacheDirty();
    // Where it was and where it is now.
    if (IsVisible(TRUE)) {
      RedrawArea(old);
      RedrawArea(rcWnd);
    }
  }
  if (sized) SSendMessage(WM_SIZE, 0, (LPARAM)MAKELONG(rcWnd.right - rcWnd.left, rcWnd.bottom - rcWnd.top));
}

void SWindow::Move(LPCRECT prect) {
  if (!prect) return;
  m_bFloat = TRUE;
  // Where it was and where it goes are painted again.
  Invalidate();
  OnRelayout(*prect);
  UpdateLayout();
  Invalidate();
}

void SWindow::Move(int x, int y, int cx, int cy) {
  RECT r = m_rcWindow;
  if (cx < 0) cx = r.right - r.left;
  if (cy < 0) cy = r.bottom - r.top;
  RECT n{x, y, x + cx, y + cy};
  Move(&n);
}

SIZE SWindow::GetDesiredSize(int wHint, int hHint) {
  int scale = GetScale();
  RECT pad = m_style.GetPadding(scale), mar = m_style.GetMargin(scale);
  int extraW = pad.left + pad.right + mar.left + mar.right, extraH = pad.top + pad.bottom + mar.top + mar.bottom;
  SIZE sz{0, 0};
  if (m_pFirstChild) {
    sz = MeasureChildren(wHint > 0 ? std::max(wHint - extraW, 0) : -1, hHint);
  } else {
    SStringW text = GetWindowText();
    SApplication* app = SApplication::getSingletonPtr();
    if (!text.empty() && app && app->GetRenderFactory()) {
      CAutoRefPtr<IRenderTarget> rt;
      app->GetRenderFactory()->CreateRenderTarget(&rt, 0, 0);
      if (rt) {
        if (IFont* font = m_style.GetTextFont(scale)) rt->SelectObject(font);
        rt->SetLineSpacing(m_style.GetInterHeight(scale));
        RECT rc{0, 0, wHint > 0 ? wHint - extraW : 10000, 10000};
        UINT fmt = (m_style.GetTextAlign() & ~(DT_CENTER | DT_RIGHT | DT_VCENTER | DT_BOTTOM)) | DT_CALCRECT;
        rt->DrawText(text.c_str(), static_cast<int>(text.size()), &rc, fmt);
        sz = SIZE{rc.right - rc.left, rc.bottom - rc.top};
      }
    }
    if (m_pBgSkin) {
      SIZE s = m_pBgSkin->GetSkinSize();
      sz.cx = std::max(sz.cx, s.cx);
      sz.cy = std::max(sz.cy, s.cy);
    }
  }
  return SIZE{sz.cx + extraW, sz.cy + extraH};
}

void SWindow::GetTextRect(LPRECT pRect) { *pRect = GetChildrenLayoutRect(); }

BOOL SWindow::OnUpdateToolTip(const POINT&, SStringW* pText) {
  if (pText) *pText = GetToolTipText();
  return !m_strToolTip.empty();
}

// ---- attributes

HRESULT SWindow::OnAttribute(const SStringW&, const SStringW&, BOOL bLoading, HRESULT hr) {
  if (hr == S_OK && !bLoading) Invalidate();
  return hr;
}

HRESULT SWindow::DefAttributeProc(const SStringW& name, const SStringW&, BOOL) {
  SLogW(SLOG_TRACE, L"%ls: unknown attribute %ls", GetObjectClass(), name.c_str());
  return E_FAIL;
}

void SWindow::ApplyClass(const SStringW& className, BOOL bLoading) {
  pugi::xml_node style = SStylePoolMgr::getSingleton().GetStyle(className);
  for (pugi::xml_attribute a : style.attributes()) {
    SStringW n = XmlW(a.name());
    if (SAttr::NameIs(n, L"name") || SAttr::NameIs(n, L"class")) continue;
    SetAttribute(n, XmlW(a.value()), bLoading);
  }
}

HRESULT SWindow::OnAttrId(const SStringW& value, BOOL) {
  m_nID = SAttr::Int(value);
  m_bHasId = TRUE;
  return S_FALSE;
}

HRESULT SWindow::OnAttrText(const SStringW& value, BOOL) {
  SetWindowText(SAttr::String(value));
  return S_OK;
}

HRESULT SWindow::OnAttrData(const SStringW& value, BOOL) {
  m_uData = static_cast<ULONG_PTR>(SAttr::Int(value));
  return S_FALSE;
}

HRESULT SWindow::OnAttrState(DWORD bit, bool on, BOOL bLoading) {
  if (bLoading)
    m_dwState = on ? (m_dwState & ~bit) : (m_dwState | bit);
  else if (bit == WndState_Invisible)
    SetVisible(on);
  else
    EnableWindow(on);
  return S_OK;
}

HRESULT SWindow::OnAttrVisible(const SStringW& value, BOOL bLoading) {
  return OnAttrState(WndState_Invisible, SAttr::Bool(value), bLoading);
}

HRESULT SWindow::OnAttrEnable(const SStringW& value, BOOL bLoading) {
  return OnAttrState(WndState_Disable, SAttr::Bool(value), bLoading);
}

HRESULT SWindow::OnAttrDisplay(const SStringW& value, BOOL) {
  m_bDisplay = SAttr::Bool(value);
  if (m_pParent) m_pParent->RequestRelayout();
  return S_OK;
}

HRESULT SWindow::OnAttrClass(const SStringW& value, BOOL bLoading) {
  if (!SStylePoolMgr::getSingleton().GetStyle(value)) {
    SLogW(SLOG_WARN, L"no style class %ls", value.c_str());
    return E_INVALIDARG;
  }
  ApplyClass(value, bLoading);
  return S_OK;
}

HRESULT SWindow::OnAttrSkin(const SStringW& value, BOOL) {
  if (value.empty()) {
    m_pBgSkin = nullptr;
    m_strSkinName.clear();
    return S_OK;
  }
  SSkinObjBase* skin = GETSKIN(value, GetScale());
  if (!skin) return E_FAIL;
  m_pBgSkin = skin;
  m_strSkinName = value;
  return S_OK;
}

HRESULT SWindow::OnAttrCache(const SStringW& value, BOOL) {
  m_bCacheDraw = SAttr::Bool(value);
  if (!m_bCacheDraw) m_cachedRT = nullptr;
  MarkCacheDirty();
  return S_OK;
}

HRESULT SWindow::SetPlaceOrStyleAttribute(const SStringW& name, const SStringW& value, BOOL bLoading) {
  HRESULT hr = S_OK;
  if (m_layoutParam.SetAttribute(name, value, &hr)) {
    if (FAILED(hr)) return hr;
    if (m_pParent) m_pParent->RequestRelayout();
    RequestRelayout();
  } else if (m_layout.SetAttribute(name, value, &hr)) {
    if (FAILED(hr)) return hr;
    RequestRelayout();
  } else {
    hr = m_style.SetAttribute(name, value, bLoading);
    if (hr == E_FAIL) return DefAttributeProc(name, value, bLoading);
    if (FAILED(hr)) return hr;
    if (SwndStyle::IsLayoutAttribute(name) || SAttr::NameIs(name, L"font")) RequestRelayout();
  }
  return AfterAttribute(name, value, bLoading, hr);
}

HRESULT SWindow::TakeSkin(const SStringW& value, SStringW& name, CAutoRefPtr<SSkinObjBase>& skin) {
  name = value;
  skin = GETSKIN(value, GetScale());
  return S_OK;
}

void SWindow::PaintFocus(IRenderTarget* pRT) {
  if (m_bDrawFocusRect && IsFocused()) DrawFocus(pRT);
}

// ---- XML

BOOL SWindow::InitFromXml(pugi::xml_node xmlNode) {
  SApplication* app = SApplication::getSingletonPtr();
  if (pugi::xml_node def = SUiDef::getSingleton().GetObjDefAttr(XmlW(xmlNode.name())))
    for (pugi::xml_attribute a : def.attributes()) SetAttribute(XmlW(a.name()), XmlW(a.value()), TRUE);
  pugi::xml_attribute cls = xmlNode.attribute("class");
  if (cls) SetAttribute(L"class", XmlW(cls.value()), TRUE);
  for (pugi::xml_attribute a : xmlNode.attributes())
    if (!SAttr::NameIs(XmlW(a.name()), L"class")) SetAttribute(XmlW(a.name()), XmlW(a.value()), TRUE);
  SStringW text = SAttr::Trim(XmlW(xmlNode.text().get()));
  if (!text.empty()) m_strText = SAttr::String(text);
  if (!m_bHasId && !m_strName.empty() && app) m_nID = app->Name2ID(m_strName);
  if (SSendMessage(WM_CREATE) != 0) return FALSE;
  if (!OnCreateChildren(xmlNode)) return FALSE;
  OnInitFinished(xmlNode);
  RequestRelayout();
  return TRUE;
}

SWindow* SWindow::CreateChildren(pugi::xml_node xmlNode) { return CreateChildrenImpl(xmlNode, 0); }

SWindow* SWindow::CreateChildren(LPCWSTR pszXml) {
  if (!pszXml) return nullptr;
  pugi::xml_document doc;
  if (!doc.load_string(XmlU(pszXml).c_str(), pugi::parse_default | pugi::parse_fragment)) {
    SLogW(SLOG_WARN, L"CreateChildren: the text does not parse");
    return nullptr;
  }
  return CreateChildrenImpl(doc, 0);
}

SWindow* SWindow::CreateChildrenImpl(pugi::xml_node xmlNode, int) {
  SApplication* app = SApplication::getSingletonPtr();
  if (!app) return nullptr;
  SWindow* last = nullptr;
  for (pugi::xml_node node : xmlNode.children()) {
    if (node.type() != pugi::node_element) continue;
    SStringW tag = XmlW(node.name());
    if (Skipped(tag)) continue;
    if (tag == L"include") {
      if (g_includeDepth >= kMaxIncludeDepth) {
        SLogW(SLOG_WARN, L"include %ls: nested too deep", XmlW(node.attribute("src").value()).c_str());
        continue;
      }
      pugi::xml_document doc;
      SStringW src = XmlW(node.attribute("src").value());
      if (!app->LoadXmlDocument(doc, src)) {
        SLogW(SLOG_WARN, L"include %ls: not found", src.c_str());
        continue;
      }
      pugi::xml_node root = doc.child("include");
      ++g_includeDepth;
      SWindow* made = CreateChildrenImpl(root ? root : doc.first_child(), 0);
      --g_includeDepth;
      if (made) last = made;
      continue;
    }
    SWindow* w = app->CreateWindowByName(tag.c_str());
    if (!w) {
      SLogW(SLOG_WARN, L"unknown window class: %ls", tag.c_str());
      continue;
    }
    InsertChild(w);
    if (!w->InitFromXml(node)) {
      DestroyChild(w);
      continue;
    }
    last = w;
  }
  return last;
}

// ---- host attributes and the root

HRESULT SHostWndAttr::OnAttrMinSize(const SStringW& value, BOOL) {
  std::vector<SStringW> v = SAttr::Split(value, L',');
  if (v.size() != 2) return E_INVALIDARG;
  m_minWidth = SLayoutSize::Parse(v[0]);
  m_minHeight = SLayoutSize::Parse(v[1]);
  return S_OK;
}

int SHostWndAttr::GetWidth(int nScale) const { return m_width.valid() ? m_width.toPixelSize(nScale) : -1; }
int SHostWndAttr::GetHeight(int nScale) const { return m_height.valid() ? m_height.toPixelSize(nScale) : -1; }
SIZE SHostWndAttr::GetMinSize(int nScale) const {
  return SIZE{m_minWidth.valid() ? m_minWidth.toPixelSize(nScale) : 0,
              m_minHeight.valid() ? m_minHeight.toPixelSize(nScale) : 0};
}

SRootWindow::SRootWindow() { m_pContainer = this; }

SRootWindow::~SRootWindow() { SetContainer(nullptr); }

BOOL SRootWindow::InitFromXml(pugi::xml_node xmlNode) {
  if (xmlNode.type() == pugi::node_document) xmlNode = xmlNode.child("SOUI");
  if (!xmlNode) return FALSE;
  pugi::xml_node root = xmlNode;
  if (strcmp(xmlNode.name(), "SOUI") == 0) {
    for (pugi::xml_attribute a : xmlNode.attributes()) m_hostAttr.SetAttribute(XmlW(a.name()), XmlW(a.value()), TRUE);
    root = xmlNode.child("root");
  }
  // A layout's own <style> classes come first while its tree loads, and only then.
  CAutoRefPtr<SStylePool> own;
  if (pugi::xml_node style = xmlNode.child("style")) {
    own.Attach(new SStylePool);
    own->Init(style);
    SStylePoolMgr::getSingleton().PushStylePool(own);
  }
  BOOL loaded = SWindow::InitFromXml(root);
  if (own) SStylePoolMgr::getSingleton().PopStylePool(own);
  if (!loaded) return FALSE;
  FitToHost(true);
  return TRUE;
}

void SRootWindow::FitToHost(bool fixedToo) {
  int w = m_hostAttr.GetWidth(m_nScale), h = m_hostAttr.GetHeight(m_nScale);
  RECT cur = GetWindowRect();
  if (!fixedToo) {
    if (w >= 0) w = cur.right - cur.left;
    if (h >= 0) h = cur.bottom - cur.top;
  }
  if (w < 0 || h < 0) {
    SIZE d = GetDesiredSize(-1, -1);
    if (w < 0) w = d.cx;
    if (h < 0) h = d.cy;
  }
  Resize(w, h);
}

void SRootWindow::Resize(int cx, int cy) {
  OnRelayout(RECT{0, 0, cx, cy});
  UpdateLayout();
}

BOOL SRootWindow::ProcessSwndMessage(UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lResult) {
  if (uMsg == UM_SETSCALE) {
    m_nScale = static_cast<int>(wParam);
    SWindow::ProcessSwndMessage(uMsg, wParam, lParam, lResult);
    // A size that follows the content follows the new scale; a given one stays for the host.
    FitToHost(false);
    return TRUE;
  }
  return SWindow::ProcessSwndMessage(uMsg, wParam, lParam, lResult);
}

}  // namespace SOUI
