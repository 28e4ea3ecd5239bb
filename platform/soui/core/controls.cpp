// Images, icons, links and tab controls.
#include "SCtrls.h"

#include <windows.h>

#include <algorithm>

#include "SApp.h"
#include "qx/soui.h"

namespace SOUI {

namespace {

bool IsWebAddress(const SStringW& s) {
  for (const wchar_t* scheme : {L"http://", L"https://"}) {
    size_t n = wcslen(scheme);
    if (s.size() > n && SAttr::NameIs(s.substr(0, n), scheme)) return s[n] != L'/';
  }
  return false;
}

using internal::Inside;
using internal::PointOf;

SIZE WithFrame(SWindow* w, SIZE content) {
  RECT pad = w->GetStyle().GetPadding(w->GetScale()), mar = w->GetStyle().GetMargin(w->GetScale());
  return SIZE{content.cx + pad.left + pad.right + mar.left + mar.right,
              content.cy + pad.top + pad.bottom + mar.top + mar.bottom};
}

// New content: a window sized by it is laid out again.
void ContentChanged(SWindow* w) {
  const SLayoutParam& p = w->GetLayoutParam();
  if (p.width.isWrapContent() || p.height.isWrapContent()) w->RequestRelayout();
  w->Invalidate();
}

}  // namespace

// ---- SImageWnd

BOOL SImageWnd::SetImage(IBitmap* pBitmap, FilterLevel fl) {
  m_pImg = pBitmap;
  m_nFilter = fl;
  ContentChanged(this);
  return TRUE;
}

BOOL SImageWnd::SetSkin(SSkinObjBase* pSkin, int iFrame) {
  m_pBgSkin = pSkin;
  m_strSkinName = pSkin ? SStringW(pSkin->GetName()) : SStringW();
  m_iIcon = iFrame;
  ContentChanged(this);
  return TRUE;
}

HRESULT SImageWnd::SetAttribute(const SStringW& name, const SStringW& value, BOOL bLoading) {
  if (SAttr::NameIs(name, L"iconIndex")) {
    m_iIcon = SAttr::Int(value);
  } else if (SAttr::NameIs(name, L"tile")) {
    int v = SAttr::Int(value);
    if (v < 0 || v > 2) return E_INVALIDARG;
    m_nTile = v;
  } else if (SAttr::NameIs(name, L"filter")) {
    static const wchar_t* names[] = {L"none", L"low", L"medium", L"high"};
    int level = -1;
    for (int i = 0; i < 4; ++i)
      if (value == names[i] || value == SStringW(1, static_cast<wchar_t>(L'0' + i))) level = i;
    if (level < 0) return E_INVALIDARG;
    m_nFilter = level;
  } else {
    return SWindow::SetAttribute(name, value, bLoading);
  }
  return AfterAttribute(name, value, bLoading, S_OK);
}

void SImageWnd::OnPaint(IRenderTarget* pRT) {
  RECT rc;
  GetClientRect(&rc);
  COLORREF bk = m_style.GetBkColor(m_dwState);
  if (bk != CR_INVALID) pRT->FillSolidRect(&rc, bk);
  static const EXPEND_MODE modes[] = {EM_STRETCH, EM_NULL, EM_TILE};
  UINT mode = MAKELONG(modes[m_nTile], m_nFilter);
  if (m_pImg) {
    RECT src{0, 0, static_cast<LONG>(m_pImg->Width()), static_cast<LONG>(m_pImg->Height())};
    pRT->DrawBitmapEx(&rc, m_pImg, &src, mode);
    return;
  }
  if (!m_pBgSkin) return;
  // A plain image list draws its frame in the chosen mode; other skins draw themselves.
  auto* list = sobj_cast<SSkinImgList>(m_pBgSkin);
  if (list && !sobj_cast<SSkinImgFrame>(m_pBgSkin) && list->GetImage()) {
    int frame = m_iIcon >= 0 && m_iIcon < list->GetStates() ? m_iIcon : 0;
    RECT src = list->StateRect(frame);
    pRT->DrawBitmapEx(&rc, list->GetImage(), &src, mode, list->GetAlpha());
  } else {
    m_pBgSkin->DrawByIndex(pRT, &rc, m_iIcon);
  }
}

SIZE SImageWnd::GetDesiredSize(int, int) {
  SIZE sz{0, 0};
  if (m_pImg)
    sz = m_pImg->Size();
  else if (m_pBgSkin)
    sz = m_pBgSkin->GetSkinSize();
  return WithFrame(this, sz);
}

// ---- SAnimateImgWnd

SAnimateImgWnd::~SAnimateImgWnd() {
  m_bPlaying = FALSE;
  SyncTimeline(false);
}

void SAnimateImgWnd::SyncTimeline(bool shown) {
  ISwndContainer* container = GetContainer();
  bool want = m_bPlaying && container && shown;
  if (want == m_bRegistered || !container) return;
  m_bRegistered = want;
  if (want)
    container->RegisterTimelineHandler(this);
  else
    container->UnregisterTimelineHandler(this);
}

void SAnimateImgWnd::Start() {
  m_iFrame = m_nTicks = m_nPlayed = 0;
  m_bPlaying = m_pBgSkin && m_pBgSkin->GetStates() > 1 && m_nRepeat != 0;
  SyncTimeline(IsVisible(TRUE) != FALSE);
  Invalidate();
}

void SAnimateImgWnd::Stop() {
  m_bPlaying = FALSE;
  m_iFrame = m_nTicks = 0;
  SyncTimeline(IsVisible(TRUE) != FALSE);
  Invalidate();
}

void SAnimateImgWnd::OnNextFrame() {
  if (!m_bPlaying || !m_pBgSkin || ++m_nTicks < m_nSpeed) return;
  m_nTicks = 0;
  if (++m_iFrame >= m_pBgSkin->GetStates()) {
    m_iFrame = 0;
    if (m_nRepeat > 0 && ++m_nPlayed >= m_nRepeat) Stop();
  }
  Invalidate();
}

// The skin is drawn by frame, never by the window's state as the base would.
void SAnimateImgWnd::OnPaint(IRenderTarget* pRT) {
  RECT rc;
  GetClientRect(&rc);
  COLORREF bk = m_style.GetBkColor(m_dwState);
  if (bk != CR_INVALID) pRT->FillSolidRect(&rc, bk);
  if (m_pBgSkin) m_pBgSkin->DrawByIndex(pRT, &rc, m_iFrame);
}

SIZE SAnimateImgWnd::GetDesiredSize(int, int) {
  return WithFrame(this, m_pBgSkin ? m_pBgSkin->GetSkinSize() : SIZE{0, 0});
}

HRESULT SAnimateImgWnd::SetAttribute(const SStringW& name, const SStringW& value, BOOL bLoading) {
  if (SAttr::NameIs(name, L"speed")) {
    int v = SAttr::Int(value);
    if (v < 1) return E_INVALIDARG;
    m_nSpeed = v;
  } else if (SAttr::NameIs(name, L"autoStart")) {
    m_bAutoStart = SAttr::Bool(value);
  } else if (SAttr::NameIs(name, L"repeat")) {
    m_nRepeat = SAttr::Int(value);
  } else {
    return SWindow::SetAttribute(name, value, bLoading);
  }
  return AfterAttribute(name, value, bLoading, S_OK);
}

BOOL SAnimateImgWnd::ProcessSwndMessage(UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lResult) {
  BOOL handled = SWindow::ProcessSwndMessage(uMsg, wParam, lParam, lResult);
  if (uMsg == WM_CREATE && m_bAutoStart)
    Start();
  else if (uMsg == WM_SHOWWINDOW)  // sent before the window's state changes
    SyncTimeline(wParam != 0);
  else if (uMsg == WM_DESTROY)
    SyncTimeline(false);
  return handled;
}

// ---- SIconWnd

SIconWnd::~SIconWnd() {
  if (m_theIcon) DestroyIcon(m_theIcon);
}

void SIconWnd::SetIcon(HICON hIcon) {
  if (hIcon == m_theIcon) return;
  if (m_theIcon) DestroyIcon(m_theIcon);
  m_theIcon = hIcon;
  ContentChanged(this);
}

HRESULT SIconWnd::SetAttribute(const SStringW& name, const SStringW& value, BOOL bLoading) {
  if (!SAttr::NameIs(name, L"src")) return SWindow::SetAttribute(name, value, bLoading);
  SApplication* app = SApplication::getSingletonPtr();
  HICON icon = app ? app->LoadIcon(value) : nullptr;
  if (!icon) SLogW(SLOG_WARN, L"icon %ls: not found", value.c_str());
  SetIcon(icon);
  return AfterAttribute(name, value, bLoading, S_OK);
}

void SIconWnd::OnPaint(IRenderTarget* pRT) {
  if (!m_theIcon) return;
  RECT rc;
  GetClientRect(&rc);
  pRT->DrawIconEx(rc.left, rc.top, m_theIcon, rc.right - rc.left, rc.bottom - rc.top, DI_NORMAL);
}

SIZE SIconWnd::GetDesiredSize(int, int) {
  SIZE sz{0, 0};
  ICONINFO ii{};
  if (m_theIcon && GetIconInfo(m_theIcon, &ii)) {
    sz = SIZE{static_cast<LONG>(ii.xHotspot * 2), static_cast<LONG>(ii.yHotspot * 2)};
    if (ii.hbmColor) DeleteObject(ii.hbmColor);
    if (ii.hbmMask) DeleteObject(ii.hbmMask);
  }
  return WithFrame(this, sz);
}

// ---- SLink

SLink::SLink() {
  // The "cursor" the host shows over the window.
  m_style.m_strCursor = L"hand";
}

HRESULT SLink::SetAttribute(const SStringW& name, const SStringW& value, BOOL bLoading) {
  if (!SAttr::NameIs(name, L"href")) return SStatic::SetAttribute(name, value, bLoading);
  m_strHref = value;
  return AfterAttribute(name, value, bLoading, S_FALSE);
}

void SLink::OnPaint(IRenderTarget* pRT) {
  if (!(m_dwState & WndState_Hover)) {
    SStatic::OnPaint(pRT);
    return;
  }
  // The same font, underlined, for this paint only.
  SStringW font = m_style.m_strFont;
  m_style.m_strFont = font + L",underline:1";
  SStatic::OnPaint(pRT);
  m_style.m_strFont = font;
}

BOOL SLink::ProcessSwndMessage(UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lResult) {
  // A click as the window counts it: released inside after a press on it.
  bool click = uMsg == WM_LBUTTONUP && (m_dwState & WndState_PushDown) && ReleasedInside(lParam);
  SStringW href = m_strHref;
  HWND host = m_pContainer ? m_pContainer->GetHostHwnd() : nullptr;
  BOOL handled = SStatic::ProcessSwndMessage(uMsg, wParam, lParam, lResult);
  if (click && !href.empty()) {
    // Only web pages: a "file:" or any other address could start a program.
    if (IsWebAddress(href))
      ShellExecuteW(host, L"open", href.c_str(), nullptr, nullptr, SW_SHOWNORMAL);
    else
      SLogW(SLOG_WARN, L"link %ls: not an http or https address", href.c_str());
  }
  return handled;
}

// ---- STabPage

void STabPage::SetTitle(const SStringW& title) {
  m_strTitle = title;
  if (m_pParent) m_pParent->Invalidate();
}

HRESULT STabPage::SetAttribute(const SStringW& name, const SStringW& value, BOOL bLoading) {
  if (!SAttr::NameIs(name, L"title")) return SWindow::SetAttribute(name, value, bLoading);
  SetTitle(SAttr::String(value));
  return AfterAttribute(name, value, bLoading, S_FALSE);
}

// ---- STabCtrl

STabCtrl::STabCtrl() { m_evtSet.addEvent(EventTabSelChanged::EventID, EventTabSelChanged::GetEventName()); }

int STabCtrl::GetItemCount() const {
  int n = 0;
  for (SWindow* c = GetWindow(GSW_FIRSTCHILD); c; c = c->GetWindow(GSW_NEXTSIBLING))
    n += sobj_cast<STabPage>(c) != nullptr;
  return n;
}

STabPage* STabCtrl::GetPage(int nIndex) const {
  if (nIndex < 0) return nullptr;
  for (SWindow* c = GetWindow(GSW_FIRSTCHILD); c; c = c->GetWindow(GSW_NEXTSIBLING))
    if (auto* page = sobj_cast<STabPage>(c))
      if (nIndex-- == 0) return page;
  return nullptr;
}

SIZE STabCtrl::HeadSize() const {
  int scale = GetScale();
  return SIZE{m_szTab[0].valid() ? m_szTab[0].toPixelSize(scale) : 0,
              m_szTab[1].valid() ? m_szTab[1].toPixelSize(scale) : 0};
}

RECT STabCtrl::GetHeadRect(int nIndex) const {
  SIZE head = HeadSize();
  if (head.cx <= 0 || head.cy <= 0 || nIndex < 0 || nIndex >= GetItemCount()) return RECT{0, 0, 0, 0};
  RECT rc = GetChildrenLayoutRect();
  int left = rc.left + nIndex * head.cx;
  return RECT{left, rc.top, left + head.cx, rc.top + head.cy};
}

void STabCtrl::ShowOnlyCurrent() {
  for (int i = 0; STabPage* page = GetPage(i); ++i) {
    // As a loading attribute: the state only, no messages or events.
    page->SetAttribute(L"visible", i == m_nCurrentPage ? L"1" : L"0", TRUE);
  }
}

void STabCtrl::OnInitFinished(pugi::xml_node xmlNode) {
  SWindow::OnInitFinished(xmlNode);
  if (m_nCurrentPage < 0 || m_nCurrentPage >= GetItemCount()) m_nCurrentPage = 0;
  ShowOnlyCurrent();
}

BOOL STabCtrl::SetCurSel(int nIndex) {
  if (nIndex < 0 || nIndex >= GetItemCount()) return FALSE;
  if (nIndex == m_nCurrentPage) return TRUE;
  int old = m_nCurrentPage;
  if (STabPage* page = GetPage(old)) page->SetVisible(FALSE);
  m_nCurrentPage = nIndex;
  GetPage(nIndex)->SetVisible(TRUE);
  RequestRelayout();
  UpdateLayout();
  Invalidate();
  EventTabSelChanged evt(this);
  evt.uOldSel = static_cast<UINT>(old);
  evt.uNewSel = static_cast<UINT>(nIndex);
  FireEvent(evt);
  return TRUE;
}

HRESULT STabCtrl::SetAttribute(const SStringW& name, const SStringW& value, BOOL bLoading) {
  if (SAttr::NameIs(name, L"curSel")) {
    int sel = SAttr::Int(value);
    if (bLoading)
      m_nCurrentPage = sel;
    else if (!SetCurSel(sel))
      return E_INVALIDARG;
    return AfterAttribute(name, value, bLoading, S_FALSE);
  }
  if (SAttr::NameIs(name, L"tabSize")) {
    std::vector<SStringW> v = SAttr::Split(value, L',');
    if (v.size() != 2) return E_INVALIDARG;
    m_szTab[0] = SLayoutSize::Parse(v[0]);
    m_szTab[1] = SLayoutSize::Parse(v[1]);
    RequestRelayout();
    return AfterAttribute(name, value, bLoading, S_OK);
  }
  return SWindow::SetAttribute(name, value, bLoading);
}

void STabCtrl::LayoutChildren() {
  RECT rc = GetChildrenLayoutRect();
  SIZE head = HeadSize();
  if (head.cx > 0 && head.cy > 0) rc.top = std::min(rc.bottom, rc.top + head.cy);
  for (SWindow* c = GetWindow(GSW_FIRSTCHILD); c; c = c->GetWindow(GSW_NEXTSIBLING))
    if (sobj_cast<STabPage>(c)) c->OnRelayout(rc);
}

void STabCtrl::OnPaint(IRenderTarget* pRT) {
  SWindow::OnPaint(pRT);
  int n = GetItemCount();
  if (HeadSize().cx <= 0 || HeadSize().cy <= 0) return;
  if (IFont* font = m_style.GetTextFont(GetScale())) pRT->SelectObject(font);
  COLORREF cr = m_style.GetTextColor(m_dwState);
  pRT->SetTextColor(cr == CR_INVALID ? RGBA(0, 0, 0, 255) : cr);
  for (int i = 0; i < n; ++i) {
    RECT cell = GetHeadRect(i);
    SStringW title = GetPage(i)->GetTitle();
    SApplication* app = SApplication::getSingletonPtr();
    if (app) title = app->tr(title, GetTrCtx());
    pRT->DrawText(title.c_str(), static_cast<int>(title.size()), &cell,
                  DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_END_ELLIPSIS);
  }
}

BOOL STabCtrl::ProcessSwndMessage(UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lResult) {
  if (uMsg == WM_LBUTTONDOWN) {
    POINT pt = PointOf(lParam);
    for (int i = 0, n = GetItemCount(); i < n; ++i) {
      RECT cell = GetHeadRect(i);
      if (Inside(cell, pt)) {
        SetCurSel(i);
        break;
      }
    }
  }
  return SWindow::ProcessSwndMessage(uMsg, wParam, lParam, lResult);
}

}  // namespace SOUI
