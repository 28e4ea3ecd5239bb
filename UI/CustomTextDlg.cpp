#include "CustomTextDlg.h"

#include "StringHelper.h"
#include "uikit/UiText.h"

namespace {

// Room the box keeps beside its widest line.
constexpr int kTextBoxMargin = 50;
// The shadow's frame around the box.
constexpr int kTextBoxShadow = 10;

}  // namespace

CustomTextDlg::CustomTextDlg(const std::wstring& title, const std::wstring& confirmText, const std::wstring& cancelText,
                             int width, int height)
    : EasyDlgBase(L"LAYOUT:XML_DLG_CUSTOM_TEXT"),
      m_title(title),
      m_confirmText(confirmText),
      m_cancelText(cancelText),
      m_width(width),
      m_height(height) {}

void CustomTextDlg::AddLine(const std::wstring& text) { m_text << text << L'\n'; }

int CustomTextDlg::OnInitDialog(SOUI::SDlgBase* dialog, HWND, LPARAM) {
  m_dialogWnd = dialog;
  const std::wstring text = m_text.str();
  SOUI::SWindow* content = dialog->FindChildByName(L"text_content");
  if (content) content->SetWindowText(text.c_str());
  // Lines break only at line feeds: the width measured is the widest line's.
  const SIZE measured = UiText::MeasureTextSize(content, text.c_str());
  if (m_width < measured.cx + kTextBoxMargin) m_width = measured.cx + kTextBoxMargin;
  if (SOUI::SWindow* shadow = dialog->FindChildByName(L"wnd_shadow"))
    shadow->SetAttribute(L"size", StrFormatW(L"%d,%d", m_width + kTextBoxShadow, m_height + kTextBoxShadow).c_str(),
                         FALSE);
  if (SOUI::SWindow* box = dialog->FindChildByName(L"dlg_main"))
    box->SetAttribute(L"size", StrFormatW(L"%d,%d", m_width, m_height).c_str(), FALSE);
  for (auto [name, label] : {std::pair{L"btn_cancel", &m_cancelText}, std::pair{L"btn_confirm", &m_confirmText}}) {
    SOUI::SWindow* button = dialog->FindChildByName(name);
    if (!button) continue;
    if (label->empty()) button->SetAttribute(L"visible", L"0", FALSE);
    button->SetWindowText(label->c_str());
  }
  if (content) {
    content->SetAttribute(L"interHeight", StrFormatW(L"%d", m_interHeight).c_str(), FALSE);
    content->SetAttribute(L"pos", StrFormatW(L"%d,%d", m_textLeft, m_textTop).c_str(), FALSE);
  }
  return 0;
}
