// The base of every product dialog: modal over a translucent mask that covers and follows its
// owner, on the dialog owner stack, with theme styles, part windows, the product's tool tip,
// display-change growth and DPI scaling.
#pragma once
#include <functional>
#include <map>
#include <memory>

#include "DlgOwnerStack.h"
#include "uikit/SDlgBaseWnd.h"
#include "uikit/SDlgHostBase.h"
#include "uikit/SDpiHandler.h"

namespace SOUI {

// Sent to the mask's owner (wParam: a handled byte, lParam: this record) so that it may round the
// mask or extend it beyond its window rectangle.
constexpr UINT WM_MASK_GEOMETRY_QUERY = WM_USER + 151;

struct MaskGeometryQuery {
  int radiusX = -1;
  int radiusY = -1;
  bool hasMargins = false;
  int left = 0, top = 0, right = 0, bottom = 0;
};

}  // namespace SOUI

class CHookWndBinder;

namespace SOUI {

class SDlgBase : public SDlgHostBase<SHostDialog>, public IDlgRecall, public SDpiHandler<SDlgBase> {
 public:
  using MessageCallback = std::function<int(SDlgBase*, HWND, LPARAM)>;

  explicit SDlgBase(LPCWSTR pszResName);
  ~SDlgBase() override;

  // Runs the dialog over a mask of the parent when the parent is a visible window; the code
  // given to EndDialog (0 when the window cannot be made).
  INT_PTR DoModal(HWND hParent = nullptr) override;
  // Over the top visible window of the owner stack, else the last owner, visible or not.
  virtual INT_PTR DoModalOnTop();
  // Pops the dialog (closing those opened on top of it with 100), then ends the loop.
  void EndDialog(INT_PTR nResult) override;
  // Its own loop while it runs modally, else the application's.
  SMessageLoop* GetMsgLoop() override;

  int CloseDialog() override;
  HWND GetDialogHwnd() override { return m_hWnd; }

  // Only the callback under WM_INITDIALOG is ever run.
  void SetMessageHandler(UINT uMsg, MessageCallback callback) { callbacks_[uMsg] = std::move(callback); }
  SStringW GetMaskLayout() const { return maskLayout_; }
  void SetMaskLayout(const SStringW& layout) { maskLayout_ = layout; }
  void SetMaskEnabled(bool enabled) { maskEnabled_ = enabled; }
  // The mask's rectangle over its owner and the radii the owner asks for.
  RECT GetMaskRect(POINT* radii = nullptr);
  // The mask window while the dialog runs over one.
  SDlgBaseWnd* GetMask() const { return mask_.get(); }

  BOOL ProcessWindowMessage(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lResult,
                            DWORD dwMsgMapID = 0) override {
    (void)dwMsgMapID;
    return QxMap_(hWnd, uMsg, wParam, lParam, lResult);
  }
  BOOL QxMap_(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lResult);

 protected:
  void OnInitDialog(WPARAM wParam, LPARAM lParam);
  // Made, shown without activation and disabled over the parent; the window the dialog then takes
  // as its parent (the parent itself without a mask).
  HWND ShowMask(HWND hParent);
  void HideMask();
  void FollowOwner();
  // The work area of the monitor the dialog is centred on: its owner's, else its own. No dialog
  // is larger than it.
  RECT WorkArea() const;
  // The host keeps its top-left corner and takes the size, at most the work area's.
  void ResizeHost(int width, int height);

  std::shared_ptr<SDlgBaseWnd> mask_;
  // Follows the owner's moves and sizes while the mask is shown.
  std::unique_ptr<CHookWndBinder> ownerHook_;
  std::map<UINT, MessageCallback> callbacks_;
  bool maskEnabled_ = true;
  HWND maskOwner_ = nullptr;
  bool inModalLoop_ = false;
  SStringW maskLayout_ = L"LAYOUTGLOBAL:dlg_mask";
};

}  // namespace SOUI
