// A reusable strip of a window: its content comes from the layout its "src" names and its
// messages go to a handler.
#pragma once

#include "uikit/ISCtrlPartHandler.h"
#include "uikit/SCaptionEx.h"

namespace SOUI {

class SCtrlPart : public SCaptionEx {
 public:
  SOUI_CLASS_NAME(SCtrlPart, SCaptionEx, L"part")
 public:
  // Stores the handler, then sends the part WM_INITDIALOG, which reaches OnInitPart.
  void SetPartHandler(ISCtrlPartHandler* handler);
  ISCtrlPartHandler* GetPartHandler() const { return handler_; }
  SStringW GetSrc() const { return source_; }
  // "TYPE:NAME" (split at the first colon) or a LAYOUT name: the first child goes and the
  // document's "include" element gives the new children. An empty value keeps the content.
  HRESULT LoadSrc(const SStringW& value);
  SOUI_ATTRS_BEGIN()
  ATTR_CUSTOM(L"src", OnAttrSrc)
  SOUI_ATTRS_END()

 protected:
  BOOL ProcessSwndMessage(UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lResult) override;
  // Accepted without a repaint: the new content lays itself out.
  HRESULT OnAttrSrc(const SStringW& value, BOOL bLoading);
  // Hands a part message to the handler; TRUE when the handler marked it handled.
  BOOL ToHandler(UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lResult);

  SStringW source_;
  ISCtrlPartHandler* handler_ = nullptr;
};

}  // namespace SOUI
