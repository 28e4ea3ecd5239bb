#include "CommonDialog.h"

#include <cstring>
#include <memory>

namespace {

// What a handler answers once it took a payload: a send that returns anything else was not
// delivered (no window), and the sender frees the payload.
constexpr LRESULT kTaken = 1;

}  // namespace

CommonDialog::CommonDialog(LPCWSTR layout, InitDialogFn onInitDialog, ResultFn onClose, TimerFn onTimer,
                           ResultFn onConfirm, ResultFn onCancel, DestroyFn onDestroy, CreateFn onCreate)
    : SDlgBase(layout),
      m_onCancel(std::move(onCancel)),
      m_onConfirm(std::move(onConfirm)),
      m_onInitDialog(std::move(onInitDialog)),
      m_onClose(std::move(onClose)),
      m_onTimer(std::move(onTimer)),
      m_onDestroy(std::move(onDestroy)),
      m_onCreate(std::move(onCreate)) {}

void CommonDialog::PostCallback(const std::function<void()>& callable) {
  auto payload = std::make_unique<std::function<void()>>(callable);
  if (SendMessageW(m_hWnd, WM_DLG_CALLBACK, reinterpret_cast<WPARAM>(payload.get()), 0) == kTaken) payload.release();
}

void CommonDialog::PostTextCallback(const std::string& text, const std::function<void(std::string)>& callable) {
  auto record = std::make_unique<TextCallbackRecord>();
  record->text = new char[text.size() + 1];
  std::memcpy(record->text, text.c_str(), text.size() + 1);
  record->callback = callable;
  if (SendMessageW(m_hWnd, WM_DLG_TEXT_CALLBACK, reinterpret_cast<WPARAM>(record.get()), 0) == kTaken) {
    record.release();
    return;
  }
  delete[] record->text;
}

void CommonDialog::Accept(const ResultFn& decide, INT_PTR code) {
  if (!decide || decide() == 0) return;
  if (m_onClose) m_onClose();
  EndDialog(code);
}

BOOL CommonDialog::_HandleEvent(SOUI::EventArgs* pEvt) {
  if (pEvt->GetID() != SOUI::EVT_CMD || !pEvt->nameFrom) return SDlgBase::_HandleEvent(pEvt);
  const std::wstring name = pEvt->nameFrom;
  if (name == L"btn_close") {
    if (m_onClose) m_onClose();
    EndDialog(8);
  } else if (name == L"btn_cancel") {
    Accept(m_onCancel, 2);
  } else if (name == L"btn_confirm") {
    Accept(m_onConfirm, 1);
  } else {
    return SDlgBase::_HandleEvent(pEvt);
  }
  return TRUE;
}

BOOL CommonDialog::QxMap_(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lResult) {
  switch (uMsg) {
    case WM_CREATE:
      if (m_onCreate) m_onCreate(reinterpret_cast<CREATESTRUCTW*>(lParam));
      break;
    case WM_INITDIALOG:
      if (m_onInitDialog && m_onInitDialog(this, reinterpret_cast<HWND>(wParam), lParam) != 0) {
        lResult = 0;
        return TRUE;
      }
      break;
    case WM_TIMER:
      if (m_onTimer) m_onTimer(wParam);
      break;
    case WM_DESTROY:
      if (m_onDestroy) m_onDestroy();
      break;
    case WM_DLG_TEXT_CALLBACK: {
      std::unique_ptr<TextCallbackRecord> record(reinterpret_cast<TextCallbackRecord*>(wParam));
      std::unique_ptr<char[]> text(record->text);
      record->callback(std::string(text.get()));
      lResult = kTaken;
      return TRUE;
    }
    case WM_DLG_CALLBACK: {
      std::unique_ptr<std::function<void()>> callable(reinterpret_cast<std::function<void()>*>(wParam));
      (*callable)();
      lResult = kTaken;
      return TRUE;
    }
  }
  return SDlgBase::QxMap_(hWnd, uMsg, wParam, lParam, lResult);
}
