// Which key opens the firmware's boot menu, so that a machine starts from the USB drive just made:
// three tabs (motherboards, notebooks, branded desktops) of fixed brand and key lists. The tab
// chosen last is kept in the user module's setting store and shown first the next time.
#pragma once
#include <string>
#include <vector>

#include "SCtrls.h"
#include "uikit/SDlgBase.h"

namespace SOUI {

struct BootKeyEntry {
  std::wstring brand;  // as shown
  std::wstring key;    // the boot-menu key as shown
};

class SDlgRunListKey : public SDlgBase {
 public:
  SDlgRunListKey() : SDlgBase(L"LAYOUT:XML_DLG_RUN_LIST_KEY") {}

  // btn_close ends the dialog with 8; the tab buttons (ids 10 to 12) switch tabs.
  BOOL _HandleEvent(EventArgs* pEvt) override;
  BOOL ProcessWindowMessage(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lResult,
                            DWORD dwMsgMapID = 0) override {
    (void)dwMsgMapID;
    return QxMap_(hWnd, uMsg, wParam, lParam, lResult);
  }
  BOOL QxMap_(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lResult);

  // One 40-pixel row: the brand at the left, the key centred at the right, on the skin.
  static std::wstring BuildRowXml(const std::wstring& skin, const std::wstring& brand, const std::wstring& key);

 protected:
  LRESULT OnInitDialog(HWND wnd, LPARAM param);
  void FillKeyTable();
  // Rows across the boxes PREFIX_1 to PREFIX_3, blank cells closing the last row; nothing when a
  // box is missing.
  void FillList(const std::wstring& prefix, const std::vector<BootKeyEntry>& list);
  void OnTabChanged(EventArgs* pEvt);

 private:
  std::vector<BootKeyEntry> m_boardList;
  std::vector<BootKeyEntry> m_notebookList;
  std::vector<BootKeyEntry> m_desktopList;
  STabCtrl* m_tab = nullptr;
  std::vector<SWindow*> m_tabButtons;  // index = tab
};

}  // namespace SOUI
