// The main window's caption bar ("part_caption"): title, main menu, the login / user-centre button
// with its avatar, and the tail of start-up (the user-account module, the loading splash, the
// silent update check, the plug-in module) that ends in WM_STARTUP_READY to the main window.
#pragma once
#include <map>
#include <memory>
#include <string>
#include <thread>

#include "uikit/ISCtrlPartHandler.h"
#include "uikit/SCtrlPart.h"

namespace SOUI {

class SDlgWke;
class SDlgQQLogin;

// Posted to the host once start-up is complete; the main window runs its own start-up then.
constexpr UINT WM_STARTUP_READY = 0x48D;
// Posted to the host by the module start when the user-account module is up.
constexpr UINT WM_USER_MODULE_STARTED = 0x482;
// Sent or posted to the main window by the user-account module.
constexpr UINT WM_USER_STATE_CHANGED = 31024;
constexpr UINT WM_USER_CUSTOMER_SERVICE = 31025;
constexpr UINT WM_USER_LOGIN_ERROR = 31028;
// Sent to the host after a user-state change, for the user-account module's own windows.
constexpr UINT WM_USER_PANEL_CHANGED = 0x478;
// What the avatar's image loader posts (WM_ASYNC_IMAGE_LOADED).
constexpr UINT WM_AVATAR_LOADED = WM_USER + 10001;

class SPartCaption : public ISCtrlPartHandler {
 public:
  // startOnWorker: the user-account module starts on a thread of its own.
  SPartCaption(SHostWnd* host, SCtrlPart* part, bool startOnWorker);
  // Releases the plug-in module and joins the module start's thread.
  virtual ~SPartCaption();
  SPartCaption(const SPartCaption&) = delete;
  SPartCaption& operator=(const SPartCaption&) = delete;

  // Whether the silent check at start-up and menu entry 4 run.
  void SetUpdateMenuFlag(bool enabled) { updateCheck_ = enabled; }

  void OnInitPart() override;
  // Menu commands (code 0): 1 tutorial, 2 customer service, 3 feedback, 4 update check, 6 about.
  void OnPartCommand(UINT code, int id, LPARAM lParam) override;
  // Always 0 and unhandled, so the parts after it see the message too.
  LRESULT OnPartMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) override;
  // A script for the open login page, only in a record this process is sending.
  void OnPartCopyData(WPARAM wParam, LPARAM lParam) override;

  // The merged login page, modal; its result.
  virtual INT_PTR ShowLogin(int loginFlag);
  virtual void ShowUserCenter();
  virtual void RefreshUserPanel();
  virtual bool ShowMainMenu(EventArgs* e);
  virtual bool OnSignButton(EventArgs* e);

  // 1 when the program may close: at once after the updater started, else the user's answer
  // when ask is set; the plug-in module hears of a confirmed close.
  int OnCloseProgram(bool ask);
  // True when the user chose to log in again; false at once while another error tip is open.
  bool ShowLoginError(int code);
  // Reloads the user and tells the host; whether a user is logged in.
  bool RefreshLogin();
  void OpenCommunity(const std::wstring& link);

  bool IsClosingForUpdate() const { return closingForUpdate_; }
  SDlgWke* GetWebDialog() const { return webDialog_; }

 protected:
  HWND HostWnd() const;
  void StartUserModule();
  void OnUserModuleStarted();
  void PostReadyWhenDone();
  void OnQQLogin();
  void OnUserStateChanged(WPARAM wParam, LPARAM lParam);
  void OnLoginErrorMessage(LPARAM code);
  // A web-page dialog of the kind, modal over the top window; its result.
  INT_PTR RunWebDialog(int kind);
  // The closing-for-update flag and WM_CLOSE to the host when the updater started.
  void RunUpdateCheck(HWND owner, bool manual);

  SWindow* title_ = nullptr;
  SWindow* avatar_ = nullptr;
  SWindow* signButton_ = nullptr;
  SWindow* menuButton_ = nullptr;
  SDlgWke* webDialog_ = nullptr;     // owned while the login page runs
  SDlgQQLogin* qqDialog_ = nullptr;  // owned while it runs
  SStringW menuResource_ = L"SMENUEX:menu";
  bool closingForUpdate_ = false;
  std::map<std::wstring, bool> pending_;  // start-up items; true = done
  bool updateCheck_ = true;
  bool startOnWorker_;
  std::unique_ptr<std::thread> worker_;
  int userCenterKind_ = 4;
};

// The overseas caption: its menu from "LAYOUTGLOBAL:menu_caption_ovs" in the product's popup
// menu, the user centre as page kind 9 and a login page of kind 7.
class SPartCaptionOvs : public SPartCaption {
 public:
  SPartCaptionOvs(SHostWnd* host, SCtrlPart* part, bool startOnWorker);
  bool ShowMainMenu(EventArgs* e) override;
  // The login page as page kind 7, held as the login page like ShowLogin; its result.
  virtual INT_PTR ShowLoginPage();
};

}  // namespace SOUI
