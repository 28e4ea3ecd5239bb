// The bottom bar's advert bridge: a click in the bar's advert page goes to the advert module, and
// the module's status texts come back to the page as scripts sent to the bar's window.
#pragma once
#include <windows.h>

#include "AdvertiseMgr.h"
#include "wke.h"

namespace SOUI {
class SWkeWebkit;
}

class CBLLAdvertiseUI;

// The bar's side: called with the bridge before each click is handled (the bar hands the manager
// the signed-in user's id).
class IBLLAdvertiseUI {
 public:
  virtual void SupplyUserId(CBLLAdvertiseUI* advertise) = 0;

 protected:
  ~IBLLAdvertiseUI() = default;
};

class CBLLAdvertiseUI : public IBLLAdvertiseMgrInterface {
 public:
  // Loads the module (a module that is not whole ends the program) and becomes the shared
  // manager's callback.
  CBLLAdvertiseUI();
  // The module's status text as the script "adStatus('<text>')" in a CopyDataMsg of code 20002,
  // sent to the host window with wParam 0.
  void OnStatus(const wchar_t* text) override;
  virtual ~CBLLAdvertiseUI();
  // The page function "adClick" for the web view's page; true.
  virtual bool BindPageFunctions();

  void SetWebView(SOUI::SWkeWebkit* webView) { webView_ = webView; }
  void SetHostWnd(HWND hostWnd) { hostWnd_ = hostWnd; }
  void SetAdvertiseUI(IBLLAdvertiseUI* advertiseUI) { advertiseUI_ = advertiseUI; }
  IBLLAdvertiseMgr* GetAdvertiseMgr() const { return manager_; }

 private:
  // adClick(first, second, third): the owner first; then Open with the three texts unless the first
  // is empty. Undefined to the page.
  static jsValue OnAdClick(jsExecState es, void* self);

  SOUI::SWkeWebkit* webView_ = nullptr;
  HWND hostWnd_ = nullptr;
  IBLLAdvertiseUI* advertiseUI_ = nullptr;
  IBLLAdvertiseMgr* manager_ = nullptr;
  CBLLAdvertiseMgrLoader loader_;
};
