// The greeting on the first start of a freshly installed Windows: the reinstall is complete. It
// reports the result with a short description of the new system, shows the maker's recommendation
// page (two picture tiles when the page cannot be loaded), and warns first when the new system has
// no network adapter. While it runs it receives the UI-thread dispatcher's tasks.
#pragma once
#include <memory>
#include <string>

#include "uikit/SDlgBase.h"
#include "uikit/SWkeWebkit.h"

class CBLLWkeWebAd;

namespace SOUI {

class SDlgSuccess : public SDlgBase {
 public:
  SDlgSuccess();
  ~SDlgSuccess() override;

  // Whether the last load result of the recommendation page was a success; read after DoModal.
  bool IsAdShown() const { return adShown_; }
  // "win11 22H2 x64": the system word, its version and the processor's architecture, each blank
  // kept when a word is empty.
  static std::wstring DescribeSystem();

  BOOL _HandleEvent(EventArgs* pEvt) override;
  BOOL ProcessWindowMessage(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lResult,
                            DWORD dwMsgMapID = 0) override {
    (void)dwMsgMapID;
    return QxMap_(hWnd, uMsg, wParam, lParam, lResult);
  }
  BOOL QxMap_(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lResult);

 protected:
  LRESULT OnInitDialog(HWND wnd, LPARAM param);
  // The "process" statistic, once the user module has started for this window.
  void ReportResult();
  void LoadThemedContent();
  std::wstring GetAdSize();
  void OnAdLoadNotify(EventWkeNotify::NotifyNum code);
  void OnBtnClose();
  void OnBtnOk();
  void OnBtnAd1();
  void OnBtnAd2();
  // The adapter check: the network error dialog first when there is none.
  void CheckNetwork();
  void ShowTiles(bool show);

 private:
  bool adShown_ = false;
  SWkeWebkit* adView_ = nullptr;
  std::unique_ptr<CBLLWkeWebAd> adPanel_;
  SWindow* ad1_ = nullptr;
  SWindow* ad2_ = nullptr;
  // The dispatcher's window before this dialog took the role; given back when it goes.
  HWND previousDispatcherWindow_ = nullptr;
};

}  // namespace SOUI
