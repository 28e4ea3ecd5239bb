// Panels: windows with scroll bars in their non-client area, and a scrolled view of children.
#pragma once
#include "SWnd.h"

namespace SOUI {

// A window with a vertical and a horizontal scroll bar. Each bar keeps a SCROLLINFO (range,
// page, position); a shown bar takes "sbWidth" pixels off the client rectangle. "sbSkin" names a
// "scrollbar" skin; without one the bars are plain (a grey rail and a darker thumb). The wheel,
// the arrows, the rail and the thumb's drag scroll through OnScroll, a line being "scrollSpeed"
// pixels unless "enableScrollSpeed" is 0. "sbTop" and "sbBottom" shorten the vertical bar at its
// ends, "sbLeft" and "sbRight" the horizontal one.
class SPanel : public SWindow {
 public:
  SOUI_CLASS_NAME(SPanel, SWindow, L"div")
 public:
  static constexpr int kDefaultLine = 10;
  SPanel();
  // wBar: SB_HORZ, SB_VERT or SB_BOTH.
  BOOL ShowScrollBar(int wBar, BOOL bShow);
  BOOL HasScrollBar(BOOL bVertical) const { return bVertical ? m_bShowV : m_bShowH; }
  // Kept inside [nMin, nMax - nPage + 1].
  BOOL SetScrollPos(BOOL bVertical, int nNewPos, BOOL bRedraw);
  int GetScrollPos(BOOL bVertical) const { return Info(bVertical).nPos; }
  BOOL SetScrollRange(BOOL bVertical, int nMinPos, int nMaxPos, BOOL bRedraw);
  BOOL GetScrollRange(BOOL bVertical, int* lpMinPos, int* lpMaxPos) const;
  // The fields fMask names; the position is kept inside the new range.
  BOOL SetScrollInfo(SCROLLINFO si, BOOL bVertical);
  BOOL GetScrollInfo(LPSCROLLINFO lpsi, BOOL bVertical) const;
  // The largest position of the bar.
  int GetScrollMax(BOOL bVertical) const;

  // The client rectangle less the shown bars.
  void GetClientRect(LPRECT prect) const override;
  // A bar's rectangle (container coordinates); empty when hidden.
  RECT GetScrollBarRect(BOOL bVertical) const;
  int GetSbWidth() const;

  SOUI_ATTRS_BEGIN()
  ATTR_CUSTOM(L"sbSkin", OnAttrSbSkin)
  ATTR_CUSTOM(L"sbWidth", OnAttrSbWidth)
  ATTR_INT(L"scrollSpeed", m_nScrollSpeed, TRUE)
  ATTR_BOOL(L"enableScrollSpeed", m_bEnableScrollSpeed, TRUE)
  ATTR_LAYOUTSIZE(L"sbLeft", m_sbInset[0], TRUE)
  ATTR_LAYOUTSIZE(L"sbTop", m_sbInset[1], TRUE)
  ATTR_LAYOUTSIZE(L"sbRight", m_sbInset[2], TRUE)
  ATTR_LAYOUTSIZE(L"sbBottom", m_sbInset[3], TRUE)
  SOUI_ATTRS_END()
  void OnScaleChanged(int nScale) override;

 protected:
  HRESULT OnAttrSbSkin(const SStringW& value, BOOL bLoading);
  HRESULT OnAttrSbWidth(const SStringW& value, BOOL bLoading);
  // A scroll request (SB_* code; nPos for SB_THUMBTRACK and SB_THUMBPOSITION). TRUE when the
  // position changed; the window is repainted then.
  virtual BOOL OnScroll(BOOL bVertical, UINT uCode, int nPos);
  // Pixels of a line: "scrollSpeed" when enabled, else the panel's own line.
  virtual int GetScrollLineSize(BOOL bVertical);
  BOOL ProcessSwndMessage(UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lResult) override;
  void PaintNonClient(IRenderTarget* pRT) override;

  const SCROLLINFO& Info(BOOL bVertical) const { return bVertical ? m_siVer : m_siHoz; }
  SCROLLINFO& Info(BOOL bVertical) { return bVertical ? m_siVer : m_siHoz; }
  // The bar under the point: 1 vertical, 0 horizontal, -1 none.
  int BarAt(POINT pt) const;
  // The part of the bar under the point (SB_PART_*), -1 for none.
  int PartAt(BOOL bVertical, POINT pt) const;
  RECT PartRect(BOOL bVertical, int nPart) const;
  BOOL HasArrows() const;
  void PaintBar(IRenderTarget* pRT, BOOL bVertical);
  void OnWheel(short zDelta);

  SCROLLINFO m_siVer{}, m_siHoz{};
  BOOL m_bShowV = FALSE, m_bShowH = FALSE;
  SLayoutSize m_nSbWidth;
  int m_nScrollSpeed = kDefaultLine;
  BOOL m_bEnableScrollSpeed = TRUE;
  SLayoutSize m_sbInset[4];  // left, top, right, bottom
  SStringW m_strSbSkin;
  CAutoRefPtr<SSkinObjBase> m_pSkinSb;
  // The thumb being dragged: its bar, the press point and the position then.
  int m_nDragBar = -1;
  POINT m_ptDrag{0, 0};
  int m_nDragPos = 0;
};

// A panel whose children are laid out in a view of "viewSize" ("w,h"; -2 for a side: the
// visible side) that scrolls under the client rectangle. The bars show when the view is larger.
class SScrollView : public SPanel {
 public:
  SOUI_CLASS_NAME(SScrollView, SPanel, L"scrollview")
 public:
  SIZE GetViewSize() const;
  void SetViewSize(SLayoutSize width, SLayoutSize height);
  POINT GetViewOrigin() const { return POINT{GetScrollPos(FALSE), GetScrollPos(TRUE)}; }
  // The view rectangle, moved by the scroll positions.
  RECT GetChildrenLayoutRect() const override;
  SOUI_ATTRS_BEGIN()
  ATTR_CUSTOM(L"viewSize", OnAttrViewSize)
  SOUI_ATTRS_END()

 protected:
  HRESULT OnAttrViewSize(const SStringW& value, BOOL bLoading);
  BOOL OnScroll(BOOL bVertical, UINT uCode, int nPos) override;
  BOOL ProcessSwndMessage(UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lResult) override;
  // Ranges and bars for the current sizes.
  void UpdateScrollBars();

  SLayoutSize m_viewW, m_viewH;
  BOOL m_bViewSet = FALSE;
};

}  // namespace SOUI
