// Panels: scroll bars in the non-client area, their input, and the scrolled view.
#include "SPanel.h"

#include <windows.h>

#include <algorithm>

#include "qx/soui.h"

namespace SOUI {

namespace {

using internal::Inside;
using internal::PointOf;

constexpr int kMinThumb = 8;
const COLORREF kRail = RGBA(0xE8, 0xE8, 0xE8, 0xFF), kThumb = RGBA(0xA8, 0xA8, 0xA8, 0xFF);

bool Empty(const RECT& r) { return r.right <= r.left || r.bottom <= r.top; }

}  // namespace

// ---- SPanel

SPanel::SPanel() {
  m_nSbWidth = SLayoutSize(12.0f, SLayoutSize::px);
  m_nSbWidth.set = true;
  for (SCROLLINFO* si : {&m_siVer, &m_siHoz}) si->cbSize = sizeof(SCROLLINFO);
}

int SPanel::GetSbWidth() const { return m_nSbWidth.toPixelSize(GetScale()); }

BOOL SPanel::ShowScrollBar(int wBar, BOOL bShow) {
  bool v = wBar == SB_VERT || wBar == SB_BOTH, h = wBar == SB_HORZ || wBar == SB_BOTH;
  if (!v && !h) return FALSE;
  BOOL changed = FALSE;
  if (v && m_bShowV != bShow) m_bShowV = bShow, changed = TRUE;
  if (h && m_bShowH != bShow) m_bShowH = bShow, changed = TRUE;
  if (changed) {
    // The client rectangle changed: the children move.
    RequestRelayout();
    Invalidate();
  }
  return TRUE;
}

int SPanel::GetScrollMax(BOOL bVertical) const {
  const SCROLLINFO& si = Info(bVertical);
  int page = static_cast<int>(si.nPage);
  return std::max(si.nMin, si.nMax - std::max(page, 1) + 1);
}

BOOL SPanel::SetScrollPos(BOOL bVertical, int nNewPos, BOOL bRedraw) {
  SCROLLINFO& si = Info(bVertical);
  int pos = std::clamp(nNewPos, si.nMin, GetScrollMax(bVertical));
  if (pos == si.nPos) return FALSE;
  si.nPos = pos;
  if (bRedraw) Invalidate();
  return TRUE;
}

BOOL SPanel::SetScrollRange(BOOL bVertical, int nMinPos, int nMaxPos, BOOL bRedraw) {
  SCROLLINFO si{sizeof(SCROLLINFO), SIF_RANGE, nMinPos, nMaxPos, 0, 0, 0};
  if (!SetScrollInfo(si, bVertical)) return FALSE;
  if (bRedraw) Invalidate();
  return TRUE;
}

BOOL SPanel::GetScrollRange(BOOL bVertical, int* lpMinPos, int* lpMaxPos) const {
  if (lpMinPos) *lpMinPos = Info(bVertical).nMin;
  if (lpMaxPos) *lpMaxPos = Info(bVertical).nMax;
  return TRUE;
}

BOOL SPanel::SetScrollInfo(SCROLLINFO si, BOOL bVertical) {
  SCROLLINFO& cur = Info(bVertical);
  if (si.fMask & SIF_RANGE) {
    if (si.nMax < si.nMin) return FALSE;
    cur.nMin = si.nMin, cur.nMax = si.nMax;
  }
  if (si.fMask & SIF_PAGE) cur.nPage = si.nPage;
  if (si.fMask & SIF_POS) cur.nPos = si.nPos;
  if (si.fMask & SIF_TRACKPOS) cur.nTrackPos = si.nTrackPos;
  cur.nPos = std::clamp(cur.nPos, cur.nMin, GetScrollMax(bVertical));
  return TRUE;
}

BOOL SPanel::GetScrollInfo(LPSCROLLINFO lpsi, BOOL bVertical) const {
  if (!lpsi) return FALSE;
  UINT mask = lpsi->fMask;
  *lpsi = Info(bVertical);
  lpsi->fMask = mask;
  return TRUE;
}

void SPanel::GetClientRect(LPRECT prect) const {
  SWindow::GetClientRect(prect);
  int w = GetSbWidth();
  if (m_bShowV) prect->right = std::max(prect->left, prect->right - w);
  if (m_bShowH) prect->bottom = std::max(prect->top, prect->bottom - w);
}

RECT SPanel::GetScrollBarRect(BOOL bVertical) const {
  if (!HasScrollBar(bVertical)) return RECT{0, 0, 0, 0};
  RECT client;
  GetClientRect(&client);
  int w = GetSbWidth(), scale = GetScale();
  int inset[4];
  for (int i = 0; i < 4; ++i) inset[i] = m_sbInset[i].toPixelSize(scale);
  if (bVertical) return RECT{client.right, client.top + inset[1], client.right + w, client.bottom - inset[3]};
  return RECT{client.left + inset[0], client.bottom, client.right - inset[2], client.bottom + w};
}

BOOL SPanel::HasArrows() const {
  auto* sb = sobj_cast<SSkinScrollbar>(m_pSkinSb);
  return sb && sb->HasArrow();
}

RECT SPanel::PartRect(BOOL bVertical, int nPart) const {
  RECT bar = GetScrollBarRect(bVertical);
  if (Empty(bar)) return bar;
  int arrow = HasArrows() ? GetSbWidth() : 0;
  // Along the bar: [lo, hi) of the whole bar, the rail between the arrows.
  int lo = bVertical ? bar.top : bar.left, hi = bVertical ? bar.bottom : bar.right;
  arrow = std::min(arrow, (hi - lo) / 2);
  int a = lo, b = hi;
  if (nPart == SB_PART_UP) {
    b = lo + arrow;
  } else if (nPart == SB_PART_DOWN) {
    a = hi - arrow;
  } else {
    a = lo + arrow, b = hi - arrow;
    const SCROLLINFO& si = Info(bVertical);
    int range = si.nMax - si.nMin + 1, rail = b - a;
    if (nPart == SB_PART_THUMB) {
      if (range <= 0 || static_cast<int>(si.nPage) >= range) return RECT{0, 0, 0, 0};
      int len = std::max(kMinThumb, static_cast<int>(1LL * rail * si.nPage / range));
      len = std::min(len, rail);
      int span = GetScrollMax(bVertical) - si.nMin;
      int off = span > 0 ? static_cast<int>(1LL * (rail - len) * (si.nPos - si.nMin) / span) : 0;
      a += off, b = a + len;
    }
  }
  if (bVertical) return RECT{bar.left, a, bar.right, b};
  return RECT{a, bar.top, b, bar.bottom};
}

int SPanel::BarAt(POINT pt) const {
  if (Inside(GetScrollBarRect(TRUE), pt)) return 1;
  if (Inside(GetScrollBarRect(FALSE), pt)) return 0;
  return -1;
}

int SPanel::PartAt(BOOL bVertical, POINT pt) const {
  for (int part : {SB_PART_THUMB, SB_PART_UP, SB_PART_DOWN})
    if (Inside(PartRect(bVertical, part), pt)) return part;
  return Inside(GetScrollBarRect(bVertical), pt) ? SB_PART_RAIL : -1;
}

int SPanel::GetScrollLineSize(BOOL) { return m_bEnableScrollSpeed ? m_nScrollSpeed : kDefaultLine; }

BOOL SPanel::OnScroll(BOOL bVertical, UINT uCode, int nPos) {
  const SCROLLINFO& si = Info(bVertical);
  int pos = si.nPos, page = std::max(static_cast<int>(si.nPage), 1);
  switch (uCode) {
    case SB_LINEUP:
      pos -= GetScrollLineSize(bVertical);
      break;
    case SB_LINEDOWN:
      pos += GetScrollLineSize(bVertical);
      break;
    case SB_PAGEUP:
      pos -= page;
      break;
    case SB_PAGEDOWN:
      pos += page;
      break;
    case SB_THUMBTRACK:
    case SB_THUMBPOSITION:
      pos = nPos;
      break;
    case SB_TOP:
      pos = si.nMin;
      break;
    case SB_BOTTOM:
      pos = GetScrollMax(bVertical);
      break;
    default:
      return FALSE;
  }
  return SetScrollPos(bVertical, pos, TRUE);
}

void SPanel::OnWheel(short zDelta) {
  BOOL vertical = m_bShowV || !m_bShowH;
  int notches = zDelta / WHEEL_DELTA;
  for (int i = 0; i < std::abs(notches); ++i) OnScroll(vertical, notches > 0 ? SB_LINEUP : SB_LINEDOWN, 0);
}

BOOL SPanel::ProcessSwndMessage(UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lResult) {
  switch (uMsg) {
    case WM_MOUSEWHEEL:
      if (!m_bShowV && !m_bShowH) return SWindow::ProcessSwndMessage(uMsg, wParam, lParam, lResult);
      OnWheel(static_cast<short>(HIWORD(wParam)));
      return TRUE;
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK: {
      POINT pt = PointOf(lParam);
      int bar = BarAt(pt);
      if (bar < 0) break;
      BOOL v = bar == 1;
      int part = PartAt(v, pt);
      if (part == SB_PART_THUMB) {
        m_nDragBar = bar, m_ptDrag = pt, m_nDragPos = Info(v).nPos;
        SetCapture();
      } else if (part == SB_PART_UP || part == SB_PART_DOWN) {
        OnScroll(v, part == SB_PART_UP ? SB_LINEUP : SB_LINEDOWN, 0);
      } else {
        RECT thumb = PartRect(v, SB_PART_THUMB);
        bool before = v ? pt.y < thumb.top : pt.x < thumb.left;
        OnScroll(v, before ? SB_PAGEUP : SB_PAGEDOWN, 0);
      }
      return TRUE;
    }
    case WM_MOUSEMOVE: {
      if (m_nDragBar < 0) break;
      BOOL v = m_nDragBar == 1;
      POINT pt = PointOf(lParam);
      RECT rail = PartRect(v, SB_PART_RAIL), thumb = PartRect(v, SB_PART_THUMB);
      int free = v ? (rail.bottom - rail.top) - (thumb.bottom - thumb.top)
                   : (rail.right - rail.left) - (thumb.right - thumb.left);
      int moved = v ? pt.y - m_ptDrag.y : pt.x - m_ptDrag.x;
      int span = GetScrollMax(v) - Info(v).nMin;
      if (free > 0) OnScroll(v, SB_THUMBTRACK, m_nDragPos + static_cast<int>(1LL * moved * span / free));
      return TRUE;
    }
    case WM_LBUTTONUP:
      if (m_nDragBar < 0) break;
      OnScroll(m_nDragBar == 1, SB_THUMBPOSITION, Info(m_nDragBar == 1).nPos);
      m_nDragBar = -1;
      ReleaseCapture();
      return TRUE;
  }
  return SWindow::ProcessSwndMessage(uMsg, wParam, lParam, lResult);
}

void SPanel::PaintBar(IRenderTarget* pRT, BOOL bVertical) {
  RECT bar = GetScrollBarRect(bVertical);
  if (Empty(bar)) return;
  auto* sb = sobj_cast<SSkinScrollbar>(m_pSkinSb);
  int state = IsDisabled(TRUE) ? 3 : 0;
  RECT rail = PartRect(bVertical, SB_PART_RAIL), thumb = PartRect(bVertical, SB_PART_THUMB);
  if (!sb) {
    pRT->FillSolidRect(&bar, kRail);
    if (!Empty(thumb)) pRT->FillSolidRect(&thumb, kThumb);
    return;
  }
  sb->DrawByPart(pRT, &rail, SB_PART_RAIL, state, bVertical);
  if (sb->HasArrow()) {
    for (int part : {SB_PART_UP, SB_PART_DOWN}) {
      RECT r = PartRect(bVertical, part);
      sb->DrawByPart(pRT, &r, part, state, bVertical);
    }
  }
  if (!Empty(thumb))
    sb->DrawByPart(pRT, &thumb, SB_PART_THUMB, m_nDragBar == (bVertical ? 1 : 0) ? 2 : state, bVertical);
}

void SPanel::PaintNonClient(IRenderTarget* pRT) {
  SWindow::PaintNonClient(pRT);
  PaintBar(pRT, TRUE);
  PaintBar(pRT, FALSE);
}

HRESULT SPanel::OnAttrSbSkin(const SStringW& value, BOOL) { return TakeSkin(value, m_strSbSkin, m_pSkinSb); }

HRESULT SPanel::OnAttrSbWidth(const SStringW& value, BOOL) {
  SLayoutSize w = SLayoutSize::Parse(value);
  if (!w.isSpecifiedSize()) return E_INVALIDARG;
  m_nSbWidth = w;
  RequestRelayout();
  return S_OK;
}

void SPanel::OnScaleChanged(int nScale) {
  if (!m_strSbSkin.empty()) m_pSkinSb = GETSKIN(m_strSbSkin, nScale);
  SWindow::OnScaleChanged(nScale);
}

// ---- SScrollView

SIZE SScrollView::GetViewSize() const {
  RECT client;
  GetClientRect(&client);
  int scale = GetScale();
  auto side = [&](const SLayoutSize& s, LONG visible, LONG wrapped) {
    if (!m_bViewSet || s.isMatchParent()) return static_cast<int>(visible);
    if (s.isWrapContent()) return static_cast<int>(wrapped);
    return s.toPixelSize(scale);
  };
  // A side that wraps its content is as long as the children measure, with the padding; a
  // height that wraps is measured at the view's width, where multi-line texts wrap.
  SIZE content{0, 0};
  RECT p = m_style.GetPadding(scale);
  if (m_bViewSet && (m_viewW.isWrapContent() || m_viewH.isWrapContent())) {
    int width = m_viewW.isWrapContent() ? -1 : side(m_viewW, client.right - client.left, 0) - p.left - p.right;
    content = const_cast<SScrollView*>(this)->MeasureChildren(width, -1);
    content.cx += p.left + p.right, content.cy += p.top + p.bottom;
  }
  return SIZE{side(m_viewW, client.right - client.left, content.cx),
              side(m_viewH, client.bottom - client.top, content.cy)};
}

void SScrollView::SetViewSize(SLayoutSize width, SLayoutSize height) {
  m_viewW = width, m_viewH = height, m_bViewSet = TRUE;
  UpdateScrollBars();
  RequestRelayout();
  Invalidate();
}

void SScrollView::UpdateScrollBars() {
  // Two passes: a bar shown for one side narrows the other.
  for (int pass = 0; pass < 2; ++pass) {
    RECT client;
    GetClientRect(&client);
    SIZE view = GetViewSize();
    int cw = client.right - client.left, ch = client.bottom - client.top;
    m_bShowH = view.cx > cw;
    m_bShowV = view.cy > ch;
    SCROLLINFO h{sizeof(SCROLLINFO),
                 SIF_RANGE | SIF_PAGE,
                 0,
                 std::max(view.cx - 1, 0),
                 static_cast<UINT>(std::max(cw, 0)),
                 0,
                 0};
    SCROLLINFO v{sizeof(SCROLLINFO),
                 SIF_RANGE | SIF_PAGE,
                 0,
                 std::max(view.cy - 1, 0),
                 static_cast<UINT>(std::max(ch, 0)),
                 0,
                 0};
    SetScrollInfo(h, FALSE);
    SetScrollInfo(v, TRUE);
  }
}

RECT SScrollView::GetChildrenLayoutRect() const {
  RECT client;
  GetClientRect(&client);
  SIZE view = GetViewSize();
  RECT p = m_style.GetPadding(GetScale());
  int x = client.left - GetScrollPos(FALSE), y = client.top - GetScrollPos(TRUE);
  return RECT{x + p.left, y + p.top, x + view.cx - p.right, y + view.cy - p.bottom};
}

BOOL SScrollView::OnScroll(BOOL bVertical, UINT uCode, int nPos) {
  if (!SPanel::OnScroll(bVertical, uCode, nPos)) return FALSE;
  m_bLayoutDirty = TRUE;
  UpdateLayout();
  return TRUE;
}

BOOL SScrollView::ProcessSwndMessage(UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lResult) {
  if (uMsg == WM_SIZE) UpdateScrollBars();
  return SPanel::ProcessSwndMessage(uMsg, wParam, lParam, lResult);
}

HRESULT SScrollView::OnAttrViewSize(const SStringW& value, BOOL) {
  std::vector<SStringW> parts = SAttr::Split(value, L',');
  if (parts.size() != 2) return E_INVALIDARG;
  m_viewW = SLayoutSize::Parse(SAttr::Trim(parts[0]));
  m_viewH = SLayoutSize::Parse(SAttr::Trim(parts[1]));
  m_bViewSet = TRUE;
  UpdateScrollBars();
  RequestRelayout();
  return S_OK;
}

}  // namespace SOUI
