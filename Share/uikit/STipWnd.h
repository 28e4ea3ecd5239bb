// What the two tool-tip windows share: a host window that is also a tool tip, shown after a delay
// while the mouse rests over the tip's rectangle and hidden after a time, on a click or when the
// mouse leaves the rectangle.
#pragma once
#include "uikit/SDlgBaseWnd.h"

namespace SOUI {

class STipWnd : public IToolTip, public SDlgBaseWnd {
 public:
  enum { kTimerShow = 1, kTimerHide = 2, kHideDelay = 5000 };

  // A tip window never carries the product's tool tip of its own.
  STipWnd(LPCWSTR pszLayout, int showDelay) : SDlgBaseWnd(pszLayout), showDelay_(showDelay) { replaceToolTip_ = false; }

  // Relays every message while the window exists; never takes one.
  BOOL PreTranslateMessage(MSG* pMsg) override;
  void ClearTip() override;
  // Mouse messages only: a move over the rectangle (or anywhere, for an empty or flat one) arms
  // the show timer and places the hidden window; a move off it and any button but a double
  // click hide it.
  void RelayEvent(const MSG* pMsg) override;

  SStringW GetTipText() const { return text_; }
  TIPID GetTipId() const { return id_; }
  RECT GetTipRect() const { return rect_; }
  // The window after its final message: the tip deletes itself.
  void OnFinalMessage(HWND) override { delete this; }

 protected:
  // Shows the text (nothing for an empty one), or hides and forgets text and rectangle: a hidden
  // tip shows again only after a new UpdateTip.
  void Show(bool show);
  // Lays the text out and shows the window where the kind of tip puts it.
  virtual void ShowText() = 0;
  // Places the hidden window for a mouse at the point of the message's window.
  virtual void PlaceForMouse(HWND hMsgWnd, POINT pt) = 0;
  // Sets the text into "txt_tip" and fits the window to it; its new size.
  SIZE LayoutText(const SStringW& text);
  void HideAll();
  void OnTipTimer(UINT_PTR id);

  int showDelay_;
  int hideDelay_ = kHideDelay;
  SStringW text_;
  RECT rect_{0, 0, 0, 0};  // the host's client coordinates
  TIPID id_{0, 0};
  SWindow* txt_ = nullptr;  // "txt_tip", found at WM_INITDIALOG
};

}  // namespace SOUI
