// The product's message and confirmation dialog: a title, an optional image, lines of text and
// up to two buttons. DoModal gives 1 for OK, 2 for No, 8 for the close button and 100 when the
// owner stack closed it.
#pragma once
#include <functional>
#include <vector>

#include "uikit/SDlgBase.h"

namespace SOUI {

class SDlgTipChina : public SDlgBase {
 public:
  using Callback = std::function<bool()>;

  SDlgTipChina();
  SDlgTipChina(const SStringW& title, const SStringW& okText, const SStringW& noText);
  // Both lines are added, even empty ones.
  SDlgTipChina(const SStringW& title, const SStringW& line1, const SStringW& line2, const SStringW& imageSkin,
               const SStringW& okText, const SStringW& noText);

  SDlgTipChina& SetTitle(const SStringW& title);
  SDlgTipChina& SetOkText(const SStringW& text);
  SDlgTipChina& SetNoText(const SStringW& text);
  SDlgTipChina& SetImageSkin(const SStringW& skin);
  SDlgTipChina& AddTextLine(const SStringW& line);
  // A callback that returns false keeps the dialog open.
  SDlgTipChina& SetOkCallback(Callback callback);
  SDlgTipChina& SetNoCallback(Callback callback);
  SDlgTipChina& SetAlignCenter(bool center);
  SDlgTipChina& SetEditLines(bool edit);
  // -1: every line shows; n: the body is n lines high and scrolls.
  SDlgTipChina& SetMaxVisibleLines(int lines);
  SDlgTipChina& SetTopMost(bool topMost);
  // Stored; once the dialog is initialised the body is built again.
  SDlgTipChina& SetLayoutOption(int option);

  // Centred on its parent (the mask when there is one); a topmost dialog also comes to the front.
  virtual void CenterAndRaise();
  // The text and tool tip, and the window collapsed for an empty text.
  static void SetTextOrCollapse(SWindow* pWnd, const SStringW& text);
  bool HasLineLimit() const;
  void SetDefaultSizes();
  bool IsInitialised() const { return initialised_; }

  BOOL _HandleEvent(EventArgs* pEvt) override;
  BOOL ProcessWindowMessage(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lResult,
                            DWORD dwMsgMapID = 0) override {
    (void)dwMsgMapID;
    return QxMap_(hWnd, uMsg, wParam, lParam, lResult);
  }
  BOOL QxMap_(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lResult);

 protected:
  void OnInitDialog(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam);
  void BuildBody();
  // A line window in "wnd_tip"; none for an empty line.
  SWindow* AddTextWindow(const SStringW& line);
  void SetButton(SWindow* pButton, const SStringW& text);
  void FitWidth();
  // Lines wrap at the width the monitor's work area leaves and scroll in the height it leaves.
  void FitWorkArea();
  // The window takes the size its content asks for; that size.
  SIZE FitContent();
  void FixSize();
  // Ends with the code unless the callback refuses.
  void Answer(const Callback& callback, INT_PTR code);

  bool topMost_ = false;
  SStringW title_, imageSkin_, okText_, noText_;
  std::vector<SStringW> lines_;
  Callback onOk_, onNo_;
  int maxVisibleLines_ = -1;
  int maxBodyWidth_ = 800;
  int minDialogWidth_ = 320;
  int minDialogHeight_ = 204;
  bool alignCenter_ = false;
  bool initialised_ = false;
  int layoutOption_ = 1;
  bool editLines_ = true;
  SWindow* imgTip_ = nullptr;
  SWindow* wndTip_ = nullptr;
  SWindow* titleName_ = nullptr;
  SWindow* wndBkgnd_ = nullptr;
  SWindow* btnOk_ = nullptr;
  SWindow* btnNo_ = nullptr;
  SWindow* btnClose_ = nullptr;
};

}  // namespace SOUI
