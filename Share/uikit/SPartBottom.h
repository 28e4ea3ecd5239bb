// The main window's bottom bar ("part_bottom"): the product-site and customer-service links, the
// advert strip between them, the update button and the version text. It is also the bar's side
// of the advert bridge.
#pragma once
#include <string>

#include "AdvertiseUI.h"
#include "uikit/ISCtrlPartHandler.h"
#include "uikit/SCtrlPart.h"

namespace SOUI {

class SWkeWebkit;

class SPartBottom : public ISCtrlPartHandler, public IBLLAdvertiseUI {
 public:
  // Loads the advert module with the bridge.
  SPartBottom(SHostWnd* host, SCtrlPart* part);
  virtual ~SPartBottom();
  SPartBottom(const SPartBottom&) = delete;
  SPartBottom& operator=(const SPartBottom&) = delete;

  void OnInitPart() override;
  void OnPartCommand(UINT code, int id, LPARAM lParam) override;
  // Always 0 and unhandled.
  LRESULT OnPartMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) override;
  // An advert status script (code 20002) for the strip's page, only in a record this process is
  // sending.
  void OnPartCopyData(WPARAM wParam, LPARAM lParam) override;

  virtual bool OpenCustomerService();
  // WM_COMMAND 4 to the host, which the caption runs as its update check; true.
  virtual bool RequestUpdate();
  // Each non-empty name replaces the stored one; applied at once after OnInitPart.
  virtual void SetButtonSkins(const SStringW& web, const SStringW& customer, const SStringW& update);
  // The signed-in user's id to the advert module before a click is handled.
  void SupplyUserId(CBLLAdvertiseUI* advertise) override;

  // The server's product site, else the built-in product page.
  static bool OpenProductSite(HWND owner);
  // The link, or the fallback when the link is empty or not an absolute http(s) address, through
  // the shell; true when the shell took it.
  static bool OpenUrl(HWND owner, const std::wstring& link, const std::wstring& fallback);
  // A page of the maker's web site (service.ini's site); empty when it names none.
  static std::wstring SitePage(const char* path);
  // The text in the translator's context "text".
  static SStringW Translate(const wchar_t* text);

  SWkeWebkit* GetAdvertView() const { return advertView_; }
  bool IsInitialised() const { return initialised_; }

 protected:
  void SetUpAdvertStrip();
  bool OnAdvertNotify(EventArgs* e);
  void ApplySkins();

  SWindow* webButton_ = nullptr;
  SWindow* customerButton_ = nullptr;
  SWindow* updateButton_ = nullptr;
  SWindow* version_ = nullptr;
  SStringW webSkin_, customerSkin_, updateSkin_;
  bool initialised_ = false;
  bool advertEnabled_ = true;
  SWkeWebkit* advertView_ = nullptr;
  CBLLAdvertiseUI advertise_;
  bool showUpdate_ = true;
};

// The overseas bar: no advert strip, skins by theme, customer service from the server's "kfurl".
class SPartBottomOvs : public SPartBottom {
 public:
  SPartBottomOvs(SHostWnd* host, SCtrlPart* part);
  bool OpenCustomerService() override;
};

}  // namespace SOUI
