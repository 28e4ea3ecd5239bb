// The product's message and confirmation box: a fixed title, lines of text and up to two buttons
// whose labels the caller chooses. The box widens itself to its longest line; its height is the
// caller's.
#pragma once
#include <sstream>
#include <string>

#include "EasyDlgBase.h"

class CustomTextDlg : public EasyDlgBase {
 public:
  // An empty label hides its button. Width and height are the visible box's, in layout units.
  CustomTextDlg(const std::wstring& title, const std::wstring& confirmText, const std::wstring& cancelText, int width,
                int height);

  // One line each, ended by a line feed; an empty text adds an empty line.
  void AddLine(const std::wstring& text);
  void SetInterHeight(int height) { m_interHeight = height; }
  void SetTextTop(int top) { m_textTop = top; }
  // 1 btn_confirm, 2 btn_cancel, 8 btn_close.
  INT_PTR DoModal(HWND owner) override { return EasyDlgBase::DoModal(owner); }

  int OnInitDialog(SOUI::SDlgBase* dialog, HWND wnd, LPARAM param) override;
  int OnClose() override { return 1; }
  int OnConfirm() override { return 1; }
  int OnCancel() override { return 1; }
  LRESULT OnCreate(CREATESTRUCTW* cs) override {
    (void)cs;
    return 0;
  }
  void OnTimer(UINT_PTR id) override { (void)id; }

  const std::wstring& GetTitle() const { return m_title; }
  std::wstring GetText() const { return m_text.str(); }
  // The box's width once the dialog has widened it to its text.
  int GetWidth() const { return m_width; }

 private:
  SOUI::SDlgBase* m_dialogWnd = nullptr;
  std::wstring m_title;  // kept, not shown: the caption shows the layout's title
  std::wstring m_confirmText;
  std::wstring m_cancelText;
  int m_width;
  int m_height;
  int m_interHeight = 5;
  int m_textLeft = 30;
  int m_textTop = 36;
  std::wostringstream m_text;
};
