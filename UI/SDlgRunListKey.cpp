#include "SDlgRunListKey.h"

#include <UserModule.h>

#include "BLLUserMgr.h"
#include "StringHelper.h"

namespace SOUI {
namespace {

constexpr wchar_t kIndexKey[] = L"RunListKeyIndex";
constexpr int kFirstTabId = 10;
constexpr int kLastTab = 2;

// The tab shown last; none stored, or one out of range, is the branded desktops'.
int StoredTab() {
  ISettingStore* store = CBLLUserMgr::Instance()->GetSettingStore();
  const wchar_t* stored = store ? store->GetValue(kIndexKey) : nullptr;
  std::wstring text = stored ? stored : L"";
  if (text.empty()) text = L"2";
  const int tab = _wtoi(text.c_str());
  return tab < 0 || tab > kLastTab ? kLastTab : tab;
}

void StoreTab(int tab) {
  // Without a user module nothing is kept.
  if (ISettingStore* store = CBLLUserMgr::Instance()->GetSettingStore())
    store->SetValue(kIndexKey, std::to_wstring(tab).c_str());
}

}  // namespace

BOOL SDlgRunListKey::_HandleEvent(EventArgs* pEvt) {
  if (pEvt->GetID() != EVT_CMD) return SDlgBase::_HandleEvent(pEvt);
  if (pEvt->nameFrom && SStringW(pEvt->nameFrom) == L"btn_close") {
    EndDialog(8);
    return TRUE;
  }
  const int id = pEvt->idFrom;
  if (id < kFirstTabId || id > kFirstTabId + kLastTab) return SDlgBase::_HandleEvent(pEvt);
  OnTabChanged(pEvt);
  return TRUE;
}

BOOL SDlgRunListKey::QxMap_(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lResult) {
  if (uMsg != WM_INITDIALOG) return SDlgBase::QxMap_(hWnd, uMsg, wParam, lParam, lResult);
  lResult = OnInitDialog(reinterpret_cast<HWND>(wParam), lParam);
  // The base does not see the message; the window still takes its monitor's scale.
  if (SLayoutSize::defUnit() == SLayoutSize::dp) ProcessDpiMessage(uMsg, wParam, lParam, lResult);
  return TRUE;
}

LRESULT SDlgRunListKey::OnInitDialog(HWND, LPARAM) {
  const wchar_t* title = L"栖云重装助手";
  if (SWindow* text = FindChildByName(L"text_title")) text->SetWindowText(title);
  ::SetWindowTextW(m_hWnd, title);
  // Over the middle of the window that opened it.
  CenterWindow(::GetParent(m_hWnd));
  const int tab = StoredTab();
  m_tab = FindChildByName2<STabCtrl>(L"tab_moudle");
  if (m_tab) m_tab->SetCurSel(tab);
  m_tabButtons.clear();
  for (const wchar_t* name : {L"btn_computer_diy", L"btn_notebook", L"btn_brand_computer"})
    m_tabButtons.push_back(FindChildByName(name));
  if (m_tabButtons[tab]) m_tabButtons[tab]->SetCheck(TRUE);
  FillKeyTable();
  FillList(L"wd_diy", m_boardList);
  FillList(L"wd_notebook", m_notebookList);
  FillList(L"wd_brand", m_desktopList);
  return 0;
}

void SDlgRunListKey::FillKeyTable() {
  m_boardList = {
      {L"华硕主板", L"F8"},       {L"技嘉主板", L"F12"},        {L"微星主板", L"F8"},       {L"映泰主板", L"F9"},
      {L"梅捷主板", L"ESC或F12"}, {L"七彩虹主板", L"ESC或F11"}, {L"华擎主板", L"F11"},      {L"斯巴达克主板", L"ESC"},
      {L"昂达主板", L"F11"},      {L"双敏主板", L"ESC"},        {L"翔升主板", L"F10"},      {L"精英主板", L"ESC或F11"},
      {L"冠盟主板", L"F11或F12"}, {L"富士康主板", L"ESC或F12"}, {L"顶星主板", L"F11或F12"}, {L"铭瑄主板", L"ESC"},
      {L"盈通主板", L"F8"},       {L"捷波主板", L"ESC"},        {L"Intel主板", L"F12"},     {L"杰微主板", L"ESC或F8"},
      {L"致铭主板", L"F12"},      {L"磐英主板", L"ESC"},        {L"磐正主板", L"ESC"},      {L"冠铭主板", L"F9"},
  };
  m_notebookList = {
      {L"联想笔记本", L"F12"},      {L"宏基笔记本", L"F12"},     {L"华硕笔记本", L"ESC"},
      {L"惠普笔记本", L"F9"},       {L"联想Tinkpad", L"F12"},    {L"戴尔笔记本", L"F12"},
      {L"神州笔记本", L"F12"},      {L"东芝笔记本", L"F12"},     {L"三星笔记本", L"F12"},
      {L"IBM笔记本", L"F12"},       {L"富士通笔记本", L"F12"},   {L"海尔笔记本", L"F12"},
      {L"方正笔记本", L"F12"},      {L"清华同方笔记本", L"F12"}, {L"微星笔记本", L"F11"},
      {L"明基笔记本", L"F9"},       {L"技嘉笔记本", L"F12"},     {L"Gateway笔记本", L"F12"},
      {L"EMachines笔记本", L"F12"}, {L"索尼笔记本", L"ESC"},     {L"苹果笔记本", L"长按“Option”"},
      {L"小米笔记本", L"F12"},      {L"外星人笔记本", L"F12"},
  };
  m_desktopList = {
      {L"联想台式机", L"F12"}, {L"惠普台式机", L"F12"}, {L"宏基台式机", L"F12"}, {L"戴尔台式机", L"ESC"},
      {L"神舟台式机", L"F12"}, {L"华硕台式机", L"F12"}, {L"方正台式机", L"F12"}, {L"清华同方台式机", L"F12"},
      {L"海尔台式机", L"F12"}, {L"明基台式机", L"F12"},
  };
}

void SDlgRunListKey::FillList(const std::wstring& prefix, const std::vector<BootKeyEntry>& list) {
  SWindow* boxes[3] = {};
  for (int k = 0; k < 3; ++k)
    if (!(boxes[k] = FindChildByName((prefix + L"_" + std::to_wstring(k + 1)).c_str()))) return;
  const size_t rows = (list.size() + 2) / 3;
  for (size_t r = 0; r < rows; ++r) {
    const wchar_t* skin = r % 2 == 0 ? L"bg_list_1" : L"bg_list_2";
    for (size_t k = 0; k < 3; ++k) {
      const size_t i = 3 * r + k;
      const BootKeyEntry blank;
      const BootKeyEntry& e = i < list.size() ? list[i] : blank;
      boxes[k]->CreateChildren(BuildRowXml(skin, e.brand, e.key).c_str());
    }
  }
}

std::wstring SDlgRunListKey::BuildRowXml(const std::wstring& skin, const std::wstring& brand, const std::wstring& key) {
  // The texts are the fixed lists': none needs escaping.
  const std::wstring format = std::wstring(L"<window layout=\"hbox\" gravity=\"center\" size=\"-2,40\" skin=\"%s\">") +
                              L"<text extend_left=\"15\" size=\"-1,-1\" class=\"ls_left_text\" text=\"%s\"/>" +
                              L"<window size=\"0,0\" weight=\"1\" />" +
                              L"<text extend_right=\"3\" size=\"96,-1\" class=\"ls_right_text\" align=\"center\" "
                              L"text=\"%s\"/>" +
                              L"</window>";
  return StrFormatW(format.c_str(), skin.c_str(), brand.c_str(), key.c_str());
}

void SDlgRunListKey::OnTabChanged(EventArgs* pEvt) {
  const int tab = pEvt->idFrom - kFirstTabId;
  const int current = m_tab ? m_tab->GetCurSel() : -1;
  if (current >= 0 && current < static_cast<int>(m_tabButtons.size()) && m_tabButtons[current])
    m_tabButtons[current]->SetCheck(FALSE);
  if (auto* sender = sobj_cast<SWindow>(pEvt->sender)) sender->SetCheck(TRUE);
  if (m_tab) m_tab->SetCurSel(tab);
  StoreTab(tab);
}

}  // namespace SOUI
