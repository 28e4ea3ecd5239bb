// The toolbox page of the main window ("page_toolbox"). The main window binds it, starts it
// each time the toolbox tab is chosen and chains its maps.
#pragma once
#include "SWnd.h"

class ToolboxHandler {
 public:
  ToolboxHandler() = default;
  virtual ~ToolboxHandler() = default;
  ToolboxHandler(const ToolboxHandler&) = delete;
  ToolboxHandler& operator=(const ToolboxHandler&) = delete;

  // Handles no event.
  virtual BOOL _HandleEvent(SOUI::EventArgs* pEvt);
  // Handles no message.
  BOOL OnMessage(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lResult);

  // Once, with the main window's root; then OnStart.
  void OnInitPage(SOUI::SWindow* root);
  // The page's load step.
  void OnStart();
  SOUI::SWindow* GetPageRoot() const { return page_; }

 private:
  SOUI::SWindow* page_ = nullptr;
};
