// The user-account module's interfaces (WvUser.dll, export "CreateUserModule"): tables of
// operations at fixed positions. A position the program never calls is reserved and keeps the
// ones after it in place. Texts returned are owned by the module and valid until its next call.
#pragma once
#include <windows.h>

#define QX_RESERVED(n) \
  virtual void Reserved##n() {}

class ISettingStore {
 public:
  virtual const wchar_t* GetValue(const wchar_t* name) = 0;              // 0
  virtual int GetInt(const wchar_t* name) = 0;                           // 1
  virtual void SetValue(const wchar_t* name, const wchar_t* value) = 0;  // 2
  virtual void SetInt(const wchar_t* name, int value) = 0;               // 3
  QX_RESERVED(4)
  QX_RESERVED(5)
  QX_RESERVED(6)
  QX_RESERVED(7)
  virtual const wchar_t* GetSession() = 0;                 // 8
  virtual void SetLoginPageText(const wchar_t* text) = 0;  // 9

 protected:
  ~ISettingStore() = default;
};

class IUrlMaker {
 public:
  virtual const wchar_t* GetConfigRequest(int option) = 0;  // 0
  QX_RESERVED(1)
  QX_RESERVED(2)
  QX_RESERVED(3)
  QX_RESERVED(4)
  QX_RESERVED(5)
  QX_RESERVED(6)
  QX_RESERVED(7)
  virtual const wchar_t* MakeUrl(const wchar_t* json, const wchar_t* path, const wchar_t* base) = 0;  // 8
  virtual void OpenCustomerService(const wchar_t* product, const wchar_t* source, int option,
                                   const wchar_t* base) = 0;  // 9
  QX_RESERVED(10)
  QX_RESERVED(11)
  QX_RESERVED(12)
  QX_RESERVED(13)
  QX_RESERVED(14)
  QX_RESERVED(15)
  QX_RESERVED(16)
  QX_RESERVED(17)
  QX_RESERVED(18)
  QX_RESERVED(19)
  virtual const wchar_t* MakeUrlWithKey(const wchar_t* json, const wchar_t* path, const wchar_t* base,
                                        const wchar_t* key) = 0;  // 20
  // The client's identity as a JSON object text (machine id, version texts, channel).
  virtual const wchar_t* GetSystemInfoJson() = 0;  // 21

 protected:
  ~IUrlMaker() = default;
};

class IServerConfig {
 public:
  virtual const wchar_t* GetLatestVersion() = 0;  // 0
  QX_RESERVED(1)
  QX_RESERVED(2)
  QX_RESERVED(3)
  QX_RESERVED(4)
  QX_RESERVED(5)
  QX_RESERVED(6)
  QX_RESERVED(7)
  QX_RESERVED(8)
  QX_RESERVED(9)
  QX_RESERVED(10)
  virtual const wchar_t* GetProductSiteUrl() = 0;        // 11
  virtual void SetProductPage(const wchar_t* page) = 0;  // 12
  // The account feature and the client advert strip; each on unless the server turns it off.
  virtual bool IsAccountEnabled() = 0;   // 13
  virtual bool IsClientAdEnabled() = 0;  // 14
  QX_RESERVED(15)
  QX_RESERVED(16)
  QX_RESERVED(17)
  QX_RESERVED(18)
  QX_RESERVED(19)
  QX_RESERVED(20)
  QX_RESERVED(21)
  QX_RESERVED(22)
  QX_RESERVED(23)
  QX_RESERVED(24)
  QX_RESERVED(25)
  virtual const wchar_t* GetReportSwitch() = 0;  // 26
  QX_RESERVED(27)
  virtual const wchar_t* GetValue(const wchar_t* name) = 0;  // 28
  virtual bool Load(const wchar_t* request) = 0;             // 29
  virtual void SetOption(bool option) = 0;                   // 30
  virtual const wchar_t* GetLoadInfo() = 0;                  // 31

 protected:
  ~IServerConfig() = default;
};

class IClientInfo {
 public:
  virtual const wchar_t* GetVersion() = 0;  // 0
  QX_RESERVED(1)
  QX_RESERVED(2)
  QX_RESERVED(3)
  QX_RESERVED(4)
  QX_RESERVED(5)
  virtual const wchar_t* GetKey() = 0;  // 6
  QX_RESERVED(7)
  QX_RESERVED(8)
  QX_RESERVED(9)
  virtual const wchar_t* GetVersionInformation() = 0;  // 10
  virtual const wchar_t* GetMachineId() = 0;           // 11

 protected:
  ~IClientInfo() = default;
};

class IUserInfo {
 public:
  virtual const wchar_t* GetUserId() = 0;  // 0
  // The id the user signs in with, shown to the user in support cases.
  virtual const wchar_t* GetAccountId() = 0;  // 1
  QX_RESERVED(2)
  QX_RESERVED(3)
  QX_RESERVED(4)
  QX_RESERVED(5)
  QX_RESERVED(6)
  QX_RESERVED(7)
  QX_RESERVED(8)
  QX_RESERVED(9)
  QX_RESERVED(10)
  QX_RESERVED(11)
  QX_RESERVED(12)
  QX_RESERVED(13)
  virtual const wchar_t* GetLoginType() = 0;  // 14
  QX_RESERVED(15)
  QX_RESERVED(16)
  QX_RESERVED(17)
  QX_RESERVED(18)
  QX_RESERVED(19)
  QX_RESERVED(20)
  QX_RESERVED(21)
  virtual void SetWindowPage(const wchar_t* page) = 0;  // 22
  QX_RESERVED(23)
  QX_RESERVED(24)
  virtual bool IsSignedIn() = 0;  // 25
  QX_RESERVED(26)
  QX_RESERVED(27)
  QX_RESERVED(28)
  QX_RESERVED(29)
  QX_RESERVED(30)
  QX_RESERVED(31)
  QX_RESERVED(32)
  virtual void ShowWindow(bool show) = 0;                           // 33
  virtual void SetSession(const wchar_t* session, int option) = 0;  // 34
  virtual void ShowWindowModal(bool show) = 0;                      // 35
  QX_RESERVED(36)
  virtual void Reload() = 0;  // 37
  QX_RESERVED(38)
  QX_RESERVED(39)
  QX_RESERVED(40)
  QX_RESERVED(41)
  QX_RESERVED(42)
  QX_RESERVED(43)
  QX_RESERVED(44)
  virtual const wchar_t* GetWindowSession() = 0;  // 45
  virtual const wchar_t* GetUserType() = 0;       // 46: "1", "2", "4", "8"..., "" when signed out
  // Where the next login window is opened from ("0": the caption's login link).
  virtual void SetSourceCode(const wchar_t* code) = 0;  // 47
  // True, with the code, when a login error is pending; reading it clears it.
  virtual bool GetLoginError(int* code) = 0;  // 48

 protected:
  ~IUserInfo() = default;
};

class IStatSender {
 public:
  virtual void Start() = 0;                                             // 0
  virtual void Stop() = 0;                                              // 1
  virtual void Send(const wchar_t* logType, const wchar_t* event) = 0;  // 2
  virtual const wchar_t* GetSessionId() = 0;                            // 3
  QX_RESERVED(4)
  virtual void SetKey(const wchar_t* key) = 0;  // 5
  QX_RESERVED(6)
  virtual void SetVersionId(const wchar_t* version) = 0;  // 7
  virtual void SetOption(int option) = 0;                 // 8
  virtual void SetLogHost(const wchar_t* base) = 0;       // 9

 protected:
  ~IStatSender() = default;
};

class IUserModuleRoot {
 public:
  virtual void Release() = 0;                                // 0
  virtual void SetParentWindow(HWND window) = 0;             // 1
  virtual void SetConfigPath(const wchar_t* configIni) = 0;  // 2
  QX_RESERVED(3)
  virtual ISettingStore* GetSettingStore() = 0;  // 4
  virtual IUrlMaker* GetUrlMaker() = 0;          // 5
  virtual IServerConfig* GetServerConfig() = 0;  // 6
  virtual IClientInfo* GetClientInfo() = 0;      // 7
  virtual IUserInfo* GetUserInfo() = 0;          // 8
  virtual IStatSender* GetStatSender() = 0;      // 9
  QX_RESERVED(10)
  QX_RESERVED(11)
  QX_RESERVED(12)
  virtual void SetWebManagerBase(const wchar_t* base, int option) = 0;  // 13
  QX_RESERVED(14)
  QX_RESERVED(15)
  QX_RESERVED(16)
  QX_RESERVED(17)
  QX_RESERVED(18)
  // 19: product id, channel id, platform id, application key, application host base.
  virtual void Initialize(const wchar_t* product, const wchar_t* channel, const wchar_t* platform,
                          const wchar_t* appKey, const wchar_t* appBase, bool option, const wchar_t* moduleOption) = 0;

 protected:
  ~IUserModuleRoot() = default;
};

#undef QX_RESERVED

// The export: a new root object, released by its Release.
using CreateUserModuleFn = IUserModuleRoot* (*)();
