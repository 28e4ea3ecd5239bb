#include "uikit/SCtrlPart.h"

#include "SApp.h"

namespace SOUI {

void SCtrlPart::SetPartHandler(ISCtrlPartHandler* handler) {
  handler_ = handler;
  SSendMessage(WM_INITDIALOG, 0, 0);
}

HRESULT SCtrlPart::LoadSrc(const SStringW& value) {
  if (value.empty()) return S_OK;
  if (SWindow* first = GetWindow(GSW_FIRSTCHILD)) DestroyChild(first);
  source_ = value;
  size_t colon = value.find(L':');
  SStringW type = colon == SStringW::npos ? SStringW(L"LAYOUT") : value.substr(0, colon);
  SStringW name = colon == SStringW::npos ? value : value.substr(colon + 1);
  pugi::xml_document doc;
  SApplication* app = SApplication::getSingletonPtr();
  if (app && app->LoadXmlDocument(doc, type.c_str(), name.c_str())) {
    CreateChildren(doc.child("include"));
    RequestRelayout();
  }
  return E_NOTIMPL;
}

HRESULT SCtrlPart::OnAttrSrc(const SStringW& value, BOOL) {
  LoadSrc(value);
  return S_FALSE;
}

BOOL SCtrlPart::ToHandler(UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lResult) {
  SetMsgHandled(FALSE);
  switch (uMsg) {
    case WM_COPYDATA:
      handler_->OnPartCopyData(wParam, lParam);
      lResult = 0;
      break;
    case WM_COMMAND:
      handler_->OnPartCommand(HIWORD(wParam), LOWORD(wParam), lParam);
      lResult = 0;
      break;
    case WM_TIMER:
      handler_->OnPartTimer(wParam);
      lResult = 0;
      break;
    case WM_INITDIALOG:
      handler_->OnInitPart();
      lResult = 0;
      break;
    default:
      lResult = handler_->OnPartMessage(uMsg, wParam, lParam);
      break;
  }
  return IsMsgHandled();
}

BOOL SCtrlPart::ProcessSwndMessage(UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lResult) {
  const bool partMessage =
      uMsg == WM_COPYDATA || uMsg == WM_COMMAND || uMsg == WM_TIMER || uMsg == WM_INITDIALOG || uMsg >= WM_USER;
  if (handler_ && partMessage && ToHandler(uMsg, wParam, lParam, lResult)) return TRUE;
  return SCaptionEx::ProcessSwndMessage(uMsg, wParam, lParam, lResult);
}

}  // namespace SOUI
