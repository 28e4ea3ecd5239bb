// Item panels: a toolkit tree drawn into a rectangle that its container (a list) gives, with its
// own capture, hover and focus, and the container's side of it.
#pragma once
#include "SWnd.h"

namespace SOUI {

enum { EVT_ITEMPANEL_CLICK = 10007 };

// A press of the left button anywhere on the panel.
class EventItemPanelClick : public TplEventArgs<EventItemPanelClick> {
 public:
  enum { EventID = EVT_ITEMPANEL_CLICK };
  static LPCWSTR GetEventName() { return L"on_itempanel_click"; }
  using TplEventArgs::TplEventArgs;
};

class SItemPanel;

// What a list does for its panels.
struct IItemContainer {
  virtual ~IItemContainer() = default;
  // The panel takes the mouse (bCapture) or gives it back.
  virtual void OnItemSetCapture(SItemPanel* pItem, BOOL bCapture) = 0;
  // Where the panel is drawn, in the list's coordinates.
  virtual BOOL OnItemGetRect(const SItemPanel* pItem, RECT& rcItem) const = 0;
  // TRUE: a panel's repaint requests reach the list once per update interval, not each.
  virtual BOOL IsItemRedrawDelay() const = 0;
  virtual void OnItemRequestRelayout(SItemPanel* pItem) = 0;
};

// The root of a panel's tree; its windows are laid out at (0, 0, width, height) and drawn at the
// container's rectangle. Events nobody in it handles go on to the list (the frame).
class SItemPanel : public SWindow, public ISwndContainer {
 public:
  SOUI_CLASS_NAME(SItemPanel, SWindow, L"itemPanel")
 public:
  // Update interval of delayed repaints, in milliseconds.
  static constexpr UINT kRedrawDelay = 40;

  // The tree from the node (an empty node: none yet).
  static SItemPanel* Create(SWindow* pFrameHost, pugi::xml_node xmlNode, IItemContainer* pItemContainer);
  // WM_DESTROY to the tree, then the panel goes.
  void Destroy();

  // A view's template gives its cell size on the element the panel is made from: the view reads
  // it there.
  SOUI_ATTRS_BEGIN()
  ATTR_READ_ELSEWHERE(L"itemWidth")
  ATTR_READ_ELSEWHERE(L"itemHeight")
  SOUI_ATTRS_END()

  SWindow* GetFrame() const { return m_pFrmHost; }
  LPARAM GetItemIndex() const { return m_lpItemIndex; }
  void SetItemIndex(LPARAM lp) { m_lpItemIndex = lp; }
  // Its rectangle in the frame's coordinates.
  RECT GetItemRect() const;
  // State bits without events.
  void ModifyItemState(DWORD dwStateAdd, DWORD dwStateRemove);
  // Draws the tree into the rectangle (frame coordinates).
  void Draw(IRenderTarget* pRT, const RECT& rc);
  // A message from the frame, mouse points in the panel's own coordinates: mouse messages go to
  // the window under the point (or the one holding the capture), keys to the focused one.
  LRESULT DoFrameEvent(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL* pHandled = nullptr);
  // The focused window inside: kept, given back, or dropped.
  void StoreFocus() { m_swndFocusStored = m_swndFocus; }
  void RestoreFocus();
  void ClearFocus();

  // ---- ISwndContainer
  BOOL OnFireEvent(EventArgs& evt) override;
  int GetScale() const override;
  SStringW GetTranslatorContext() const override;
  void OnRedraw(const RECT& rc) override;
  SWND OnSetSwndCapture(SWND swnd) override;
  SWND OnGetSwndCapture() const override { return m_swndCapture; }
  BOOL OnReleaseSwndCapture() override;
  HWND GetHostHwnd() const override;
  BOOL RegisterTimelineHandler(ITimelineHandler* pHandler) override;
  BOOL UnregisterTimelineHandler(ITimelineHandler* pHandler) override;
  BOOL OnSetSwndFocus(SWND swnd) override;
  SWND OnGetSwndFocus() const override { return m_swndFocus; }
  IAcceleratorMgr* GetAcceleratorMgr() override;

 protected:
  SItemPanel(SWindow* pFrameHost, IItemContainer* pItemContainer);
  static void CALLBACK OnRedrawTimer(HWND, UINT, UINT_PTR key, DWORD);

  SWindow* m_pFrmHost;
  IItemContainer* m_pItemContainer;
  LPARAM m_lpItemIndex = -1;
  SWND m_swndCapture = 0;
  SWND m_swndHover = 0;
  SWND m_swndFocus = 0;
  SWND m_swndFocusStored = 0;
  bool m_bRedrawPending = false;
};

}  // namespace SOUI
