// Work page 4 of the online reinstall ("page_online_renew_error"): one panel per error kind, a
// retry that runs the failed step again and a way back to the selection page. The low-space
// panel of the environment test also shows the maker's advert, or a picture when it does not load.
#pragma once
#include <memory>
#include <string>

#include "SCtrls.h"
#include "uikit/SWkeWebkit.h"

class CBLLWkeWebAd;
class OnlineRenewHandler;

class OnlineRenewErrorHandler {
 public:
  explicit OnlineRenewErrorHandler(OnlineRenewHandler* owner);
  // Releases the advert panel.
  virtual ~OnlineRenewErrorHandler();
  OnlineRenewErrorHandler(const OnlineRenewErrorHandler&) = delete;
  OnlineRenewErrorHandler& operator=(const OnlineRenewErrorHandler&) = delete;

  // Clicks from inside the page, by the sender's name; nothing before OnInitPage.
  virtual BOOL _HandleEvent(SOUI::EventArgs* pEvt);
  // Handles no message.
  BOOL ProcessWindowMessage(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lResult);

  // Once, with the main window's root: finds the page and the work tabs.
  void OnInitPage(SOUI::SWindow* root);

  // Kinds 1, 2, 3, 4, 5, 7 and 11 (the kinds without texts); any other kind is ignored.
  void ShowError(int kind);
  // One show operation per kind: selects work page 4 and shows that kind's panel alone.
  void ShowErrorWorkspace();                                                      // 1
  void ShowErrorSysDriveSpace();                                                  // 2
  void ShowErrorRemovableDevice();                                                // 3
  void ShowErrorNecessaryTools();                                                 // 4
  void ShowErrorNoNetwork();                                                      // 5
  void ShowErrorCancel();                                                         // 7
  void ShowErrorSysDriveTotalSpace(SOUI::SStringW current, SOUI::SStringW need);  // 8
  void ShowEnvErrorCommon(SOUI::SStringW text);                                   // 9
  void ShowDownloadErrorNeedSpace(SOUI::SStringW drive, SOUI::SStringW need);     // 10
  void ShowDownloadErrorNetwork();                                                // 11
  void ShowDownloadErrorCommon(SOUI::SStringW text);                              // 12

  void OnBtnRetry();
  void OnBtnBackHome();
  // The disk-cleaner page through the advert panel; nothing without a panel.
  void OnBtnAd();
  // Once in the page's life: the advert panel over "ui_ad", loading the maker's advert.
  void LoadVideoAd();
  // The advert area's size as the advert page asks for it.
  std::wstring MakeAdSizeJson();
  // 1: the advert shows; 2: the picture button shows instead.
  void OnAdNotify(int code);

  int GetCurrentKind() const { return kind_; }
  SOUI::SWindow* GetCurrentPanel() const { return panel_; }
  SOUI::SWindow* GetPageWindow() const { return page_; }

 private:
  // Steps 1-4 of every show operation; the panel, or null when the page lacks it.
  SOUI::SWindow* BeginShow(int kind, const wchar_t* panelName);
  void SetPanelText(const wchar_t* name, const SOUI::SStringW& text);
  void SetTutorialLinks();
  void SelectWorkPage(int page);

  int msgHandled_ = 0;
  SOUI::SWindow* host_ = nullptr;
  SOUI::SWindow* page_ = nullptr;
  SOUI::STabCtrl* workTab_ = nullptr;
  OnlineRenewHandler* owner_ = nullptr;
  SOUI::SWindow* panel_ = nullptr;
  int kind_ = 0;
  SOUI::SWkeWebkit* adView_ = nullptr;
  std::unique_ptr<CBLLWkeWebAd> adPanel_;
};
