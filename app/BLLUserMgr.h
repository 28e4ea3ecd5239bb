// The process's facade over the user-account module (WvUser.dll): the product's identity texts,
// the module's interfaces, and the addresses of the maker's web pages.
#pragma once
#include <windows.h>

#include <memory>
#include <string>

class IClientInfo;
class ISettingStore;
class IStatSender;
class IServerConfig;
class IUrlMaker;
class IUserInfo;
class IUserModuleRoot;

// Owns the loaded module and its root object; both null when the module or its export is missing.
class UserModuleHolder {
 public:
  UserModuleHolder();
  ~UserModuleHolder();
  UserModuleHolder(const UserModuleHolder&) = delete;
  UserModuleHolder& operator=(const UserModuleHolder&) = delete;
  IUserModuleRoot* Root() const { return root_; }

 private:
  HMODULE module_ = nullptr;
  IUserModuleRoot* root_ = nullptr;
};

// The fifteen identity texts in the order Init takes them.
struct UserMgrTexts {
  std::wstring internalName, configPath, productId, channelId, platformId, appKey, appBase, webManagerBase, productPage,
      fullVersionId, appKey2, spare1, spare2, spare3, moduleOption;
};

class CBLLUserMgr {
 public:
  // Made once, thread-safely, on first use; Release destroys it.
  static CBLLUserMgr* Instance();
  static void Release();

  // True the first time; later calls change nothing. False without the module.
  bool Init(const UserMgrTexts& texts);
  // Init (a no-op after the first), then the module's start; the server configuration's answer.
  bool Start(HWND parent, UserMgrTexts texts, bool configOption, bool keepParent);

  ISettingStore* GetSettingStore() const;
  IUrlMaker* GetUrlMaker() const;
  IServerConfig* GetServerConfig() const;
  IClientInfo* GetClientInfo() const;
  IUserInfo* GetUserInfo() const;
  IStatSender* GetStatSender() const;

  bool IsLoggedIn();
  void ShowUserWindow(bool show);
  void OpenUserWindow(const std::wstring& page, bool modal);
  void RefreshUserState();
  void SetModuleParam(HWND window);

  // Empty without the module.
  std::wstring GetServiceNotificationUrl();
  std::wstring GetFeedbackUrl();
  std::wstring GetAboutUrl();
  std::wstring GetUserCenterUrl();
  std::wstring GetMergeLoginUrl(int kind);

  const UserMgrTexts& Texts() const { return texts_; }
  const std::wstring& GetConfigIniPath() const { return texts_.configPath; }
  const std::wstring& GetPathText() const { return loginPageText_; }

 private:
  CBLLUserMgr();
  ~CBLLUserMgr();
  IUserModuleRoot* Root() const;
  std::wstring UserId() const;

  std::unique_ptr<UserModuleHolder> holder_;
  UserMgrTexts texts_;
  std::wstring loginPageText_;  // no caller sets it
  bool initialised_ = false;
};

// Start-up's Init: the product's texts, the channel id of config.ini and the service settings.
bool InitUserMgrFromSettings();
