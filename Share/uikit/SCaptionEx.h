// The caption control with a switchable mouse mode: 1 keeps the caption's own dragging of the
// host, 0 drags the control itself inside its parent, any other mode ignores the mouse.
#pragma once
#include "SCaption.h"

namespace SOUI {

class SCaptionEx : public SCaption {
 public:
  SOUI_CLASS_NAME(SCaptionEx, SCaption, L"captionex")
 public:
  void SetMoveMode(int mode) { moveMode_ = mode; }
  int GetMoveMode() const { return moveMode_; }

 protected:
  BOOL ProcessSwndMessage(UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lResult) override;
  // TRUE when the mode takes the mouse message from the caption.
  BOOL OnCaptionMouse(UINT uMsg, LPARAM lParam);

  int moveMode_ = 1;
  int dragging_ = 0;
  POINT last_{0, 0};  // the host's client coordinates
};

}  // namespace SOUI
