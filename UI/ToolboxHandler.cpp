#include "ToolboxHandler.h"

BOOL ToolboxHandler::_HandleEvent(SOUI::EventArgs* pEvt) {
  (void)pEvt;
  return FALSE;
}

BOOL ToolboxHandler::OnMessage(HWND, UINT, WPARAM, LPARAM, LRESULT&) { return FALSE; }

void ToolboxHandler::OnInitPage(SOUI::SWindow* root) {
  page_ = root->FindChildByName(L"page_toolbox");
  OnStart();
}

void ToolboxHandler::OnStart() {}
