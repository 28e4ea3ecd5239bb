// The simple dialogs' framework: a dialog of a layout that reacts to btn_close, btn_cancel and
// btn_confirm, hands four window messages to callables and runs callables of other threads on
// its own UI thread (WM_APP+3 with a text, WM_APP+4 without). Concrete dialogs derive from
// EasyDlgBase, never from CommonDialog.
#pragma once
#include <functional>
#include <string>

#include "uikit/SDlgBase.h"

constexpr UINT WM_DLG_TEXT_CALLBACK = WM_APP + 3;
constexpr UINT WM_DLG_CALLBACK = WM_APP + 4;

// WM_APP+3's payload: a heap copy of a narrow text with its zero byte and the callable it goes to.
// The receiver frees both.
struct TextCallbackRecord {
  char* text = nullptr;
  std::function<void(std::string)> callback;
};

class CommonDialog : public SOUI::SDlgBase {
 public:
  using InitDialogFn = std::function<int(SOUI::SDlgBase*, HWND, LPARAM)>;
  using ResultFn = std::function<int()>;
  using TimerFn = std::function<void(UINT_PTR)>;
  using DestroyFn = std::function<void()>;
  using CreateFn = std::function<LRESULT(CREATESTRUCTW*)>;

  CommonDialog(LPCWSTR layout, InitDialogFn onInitDialog, ResultFn onClose, TimerFn onTimer, ResultFn onConfirm,
               ResultFn onCancel, DestroyFn onDestroy, CreateFn onCreate);

  // Runs the callable on the dialog's thread and returns once it ran: inside the call on that
  // thread, else by a send. Without a window it does not run.
  void PostCallback(const std::function<void()>& callable);
  // The same with a text the callable receives as an equal narrow string.
  void PostTextCallback(const std::string& text, const std::function<void(std::string)>& callable);

  BOOL _HandleEvent(SOUI::EventArgs* pEvt) override;
  BOOL ProcessWindowMessage(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lResult,
                            DWORD dwMsgMapID = 0) override {
    (void)dwMsgMapID;
    return QxMap_(hWnd, uMsg, wParam, lParam, lResult);
  }
  BOOL QxMap_(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lResult);

 private:
  // The button's callable decides; then OnClose and the end code.
  void Accept(const ResultFn& decide, INT_PTR code);

  ResultFn m_onCancel;
  ResultFn m_onConfirm;
  InitDialogFn m_onInitDialog;
  ResultFn m_onClose;
  TimerFn m_onTimer;
  DestroyFn m_onDestroy;
  CreateFn m_onCreate;
};
