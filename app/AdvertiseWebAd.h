// The web advert panel that pages put around a web view: the page's clicks become statistics and
// advert actions of the advert module, each on the panel's own workers, and each action's progress
// comes back into the page as adStatus calls.
#pragma once
#include <windows.h>

#include <functional>
#include <map>
#include <memory>
#include <string>

#include "AdvertiseMgr.h"
#include "MainThreadTask.h"
#include "TaskThreadPool.h"
#include "uikit/SWkeWebkit.h"
#include "wke.h"

class CBLLWkeWebAd;

// One advert action on a worker: a manager of its own from the module, Open with the click's
// texts, then "finish" with the outcome.
class CTaskRecommend : public ITask, public IBLLAdvertiseMgrInterface {
 public:
  CTaskRecommend(int adId, const std::wstring& first, const std::wstring& second, const std::wstring& third,
                 const std::wstring& userId, CBLLWkeWebAd* owner, GetBLLAdvertiseMgr2Fn getMgr2,
                 ReleaseBLLAdvertiseMgr2Fn releaseMgr2);
  ~CTaskRecommend() override = default;
  // States 0, 1 for each status and the outcome, then 2.
  bool Run() override;
  // The module's call runs to its end: there is nothing to stop early.
  bool Stop() override { return false; }
  // The status to the panel as state 1.
  void OnStatus(const wchar_t* text) override;

 private:
  const int adId_;
  const std::wstring userId_;
  const std::wstring first_, second_, third_;
  CBLLWkeWebAd* const owner_;
  const GetBLLAdvertiseMgr2Fn getMgr2_;
  const ReleaseBLLAdvertiseMgr2Fn releaseMgr2_;
};

class CBLLWkeWebAd {
 public:
  // Loads the module (silently: a failure leaves the entry points empty), follows the view's
  // notifications and binds "adClick", "GetWkeInfo" and "SetBtnUrl" for its page.
  explicit CBLLWkeWebAd(SOUI::SWkeWebkit* webView);
  // Cancels the actions, waits for their workers, and drops what they still had queued: nothing
  // of the panel runs afterwards. Neither a manager nor the module is released.
  virtual ~CBLLWkeWebAd();
  CBLLWkeWebAd(const CBLLWkeWebAd&) = delete;
  CBLLWkeWebAd& operator=(const CBLLWkeWebAd&) = delete;

  // On the UI thread: state 1 stores the script under the advert id and runs it in the page,
  // state 2 drops the stored one; then the state handler.
  virtual void OnTaskState(int state, int adId, const std::wstring& script);

  void SetAdInfo(const std::wstring& text) { adInfo_ = text; }
  // Takes the code as the enum, so a handler written for either the enum or an integer fits.
  void SetJsHandler(std::function<void(SOUI::EventWkeNotify::NotifyNum)> handler) { jsHandler_ = std::move(handler); }
  void SetSizeHandler(std::function<std::wstring()> handler) { sizeHandler_ = std::move(handler); }
  void SetStatusHandler(std::function<void(int)> handler) { statusHandler_ = std::move(handler); }
  // The view's "url" attribute; nothing for an empty address.
  void LoadUrl(const std::wstring& url);
  // The owner's own advert button: the click statistic, then the stored click's action once the
  // page has loaded, before that the link in the browser (absolute http(s) only).
  void OnAdClick(const std::wstring& link);
  // From any thread: queued to the UI thread without waiting; state 1 carries the status text.
  void PostTaskState(int state, int adId, const std::wstring& text);
  void RunAllStoredScripts();

 protected:
  // The size text the page is given: the provider's, else the default.
  std::wstring GetWkeInfo() const;
  bool OnWebNotify(SOUI::EventArgs* e);
  static jsValue OnPageAdClick(jsExecState es, void* self);
  static jsValue OnPageGetWkeInfo(jsExecState es, void* self);
  static jsValue OnPageSetBtnUrl(jsExecState es, void* self);
  // Argument 0 as the advert id, 1 to 3 as the click's texts.
  void ReadJsArgs(jsExecState es);
  void SendClickStat();
  void StartAdvertTask();
  void RunScript(const std::wstring& script);
  // The control while it lives; null once it is gone.
  SOUI::SWkeWebkit* LiveView() const;

  SOUI::SWkeWebkit* const webView_;
  const wkeWebView engineView_;
  int adId_ = 0;
  std::wstring first_, second_, third_;
  std::function<void(SOUI::EventWkeNotify::NotifyNum)> jsHandler_;
  std::function<std::wstring()> sizeHandler_;
  std::function<void(int)> statusHandler_;
  CTaskThreadPool pool_;
  CMgrMainThreadTask dispatcher_;
  std::map<int, std::wstring> scripts_;
  std::wstring adInfo_ = L"1";
  bool pageLoaded_ = false;
  AdvertiseModule adv_;
  // The view's notifications reach the panel through this while it lives.
  std::shared_ptr<CBLLWkeWebAd*> alive_;
};
