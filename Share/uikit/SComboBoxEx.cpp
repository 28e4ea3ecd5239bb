#include "SComboBoxEx.h"

#include <algorithm>
#include <cstring>

#include "SDropDownWndEx_ComboBox.h"
#include "UiText.h"

namespace SOUI {

namespace {

SLayoutSize Size(float v) {
  SLayoutSize s(v, SLayoutSize::defUnit());
  s.set = true;
  return s;
}

// The node's child of that name in any letter case (the layouts write "liststyle").
pugi::xml_node ChildNoCase(pugi::xml_node node, const wchar_t* name) {
  for (pugi::xml_node c : node.children())
    if (c.type() == pugi::node_element && SAttr::NameIs(XmlW(c.name()), name)) return c;
  return pugi::xml_node();
}

}  // namespace

SComboBoxEx::SComboBoxEx() {
  m_dropOffsetX = m_dropOffsetY = m_xOffset = m_yOffset = m_spacing = Size(0);
  m_dropMinWidth = m_dropMaxWidth = Size(-1);
  m_nDropHeight = Size(-1);
  m_bCanWheel = FALSE;
  m_evtSet.addEvent(EVT_CB_SELCHANGING, EventCBSelChanging::GetEventName());
  m_evtSet.addEvent(EVT_LB_SELCHANGED, EventLBSelChanged::GetEventName());
}

SComboBoxEx::~SComboBoxEx() {
  // Closed while this class's handlers still exist: the list comes back first.
  if (m_pDropDownWnd) m_pDropDownWnd->EndDropDown(IDCANCEL);
  if (m_pListBox) m_pListBox->SSendMessage(WM_DESTROY);
}

// ---- items

void SComboBoxEx::ResetContent() {
  SetCurSel(-1);
  if (m_pListBox) m_pListBox->DeleteAll();
}

int SComboBoxEx::InsertItem(int nIndex, const SStringW& text, int iImage, LPARAM lParam) {
  return m_pListBox ? m_pListBox->InsertString(nIndex, text.c_str(), iImage, lParam) : -1;
}

BOOL SComboBoxEx::DeleteItem(int nIndex) { return m_pListBox && m_pListBox->DeleteString(nIndex); }

int SComboBoxEx::InsertIconItem(int nIndex, const SStringW& text, HICON hIcon, LPARAM lParam) {
  if (!m_pListBox) return -1;
  return m_pListBox->InsertIconItem(nIndex, text.c_str(), hIcon ? CopyIcon(hIcon) : nullptr, lParam);
}

BOOL SComboBoxEx::SetItemData(int nIndex, LPARAM lParam) {
  return m_pListBox && m_pListBox->SetItemData(nIndex, lParam);
}

LPARAM SComboBoxEx::GetItemData(int nIndex) const { return m_pListBox ? m_pListBox->GetItemData(nIndex) : 0; }

BOOL SComboBoxEx::HasInputFocus() const { return m_pEdit ? m_pEdit->IsFocused() : IsFocused(); }

int SComboBoxEx::GetCurSel() const { return m_pListBox ? m_pListBox->GetCurSel() : -1; }

int SComboBoxEx::GetCount() const { return m_pListBox ? m_pListBox->GetCount() : 0; }

BOOL SComboBoxEx::SetCurSel(int nIndex) {
  if (!m_pListBox) return FALSE;
  int idx = nIndex < 0 ? -1 : nIndex;
  if (idx >= m_pListBox->GetCount() || idx == m_pListBox->GetCurSel()) return FALSE;
  m_pListBox->SetCurSel(idx);
  OnSelChanged();
  return TRUE;
}

SStringW SComboBoxEx::GetLBText(int nIndex, BOOL bRawText) {
  return m_pListBox ? m_pListBox->GetText(nIndex, bRawText) : SStringW();
}

void SComboBoxEx::OnEditTextChanged() {
  if (m_pListBox) m_pListBox->SetCurSel(-1);
  Invalidate();
}

// ---- the drop list

BOOL SComboBoxEx::CreateListBox(pugi::xml_node xmlNode) {
  if (m_pListBox) return TRUE;
  pugi::xml_node style = ChildNoCase(xmlNode, L"listStyle");
  SStringW cls = XmlW(style.attribute("wndclass").as_string("listboxEx"));
  SApplication* app = SApplication::getSingletonPtr();
  SWindow* made = app ? app->CreateWindowByName(cls.c_str()) : nullptr;
  if (!sobj_cast<SListBoxEx>(made)) {
    SLogW(SLOG_WARN, L"%ls: list class %ls is no listboxEx: a listboxEx is used", GetName(), cls.c_str());
    delete made;
    made = new SListBoxEx;
  }
  m_pListBox.reset(static_cast<SListBoxEx*>(made));
  m_pListBox->SetContainer(m_pContainer);
  // Named as the class, so that the class's default attributes apply before the node's.
  pugi::xml_document doc;
  pugi::xml_node node = doc.append_child("listboxEx");
  for (pugi::xml_attribute a : style.attributes())
    if (strcmp(a.name(), "wndclass") != 0) node.append_attribute(a.name()) = a.value();
  m_pListBox->InitFromXml(node);
  m_pListBox->SetAttribute(L"pos", L"0,0,-0,-0", TRUE);
  m_pListBox->SetAttribute(L"hotTrack", L"1", TRUE);
  m_pListBox->SetOwner(this);
  m_pListBox->SetID(IDC_DROPDOWN_LIST);
  m_pListBox->SSendMessage(UM_SETSCALE, static_cast<WPARAM>(GetScale()));
  for (pugi::xml_node item : xmlNode.child("items").children("item"))
    m_pListBox->InsertString(-1, XmlW(item.attribute("text").as_string("")).c_str(), item.attribute("icon").as_int(0),
                             static_cast<LPARAM>(item.attribute("data").as_llong(0)));
  if (m_iInitSel != -1) SetCurSel(m_iInitSel);
  return TRUE;
}

int SComboBoxEx::GetListBoxHeight() {
  int drop = GetDropHeight();
  if (!m_pListBox || m_pListBox->GetCount() == 0) return drop;
  RECT margin = m_pListBox->GetStyle().GetMargin(GetScale());
  int content = m_pListBox->GetCount() * m_pListBox->GetItemHeight() + margin.top + margin.bottom;
  return drop > 0 ? std::min(drop, content) : content;
}

BOOL SComboBoxEx::CalcPopupRect(int nHeight, RECT& rcPopup) {
  BOOL below = SComboBase::CalcPopupRect(nHeight, rcPopup);
  LONG width = rcPopup.right - rcPopup.left;
  if (m_bDropWrapContent && m_pListBox) {
    int natural = m_pListBox->GetDesiredSize(-1, -1).cx;
    if (width < natural) rcPopup.right = rcPopup.left + natural;
  }
  width = rcPopup.right - rcPopup.left;
  if (Px(m_dropMinWidth) > 0 && width < Px(m_dropMinWidth)) rcPopup.right = rcPopup.left + Px(m_dropMinWidth);
  width = rcPopup.right - rcPopup.left;
  if (Px(m_dropMaxWidth) > 0 && width > Px(m_dropMaxWidth)) rcPopup.right = rcPopup.left + Px(m_dropMaxWidth);
  if (m_pListBox) {
    RECT margin = m_pListBox->GetStyle().GetMargin(GetScale());
    rcPopup.left -= margin.left;
    rcPopup.right += margin.right;
  }
  int dx = Px(m_dropOffsetX), dy = below ? Px(m_dropOffsetY) : -Px(m_dropOffsetY);
  rcPopup.left += dx, rcPopup.right += dx, rcPopup.top += dy, rcPopup.bottom += dy;
  return below;
}

SDropDownWnd* SComboBoxEx::CreateDropDownWnd() {
  if (!m_bCusToolTip) return SComboBase::CreateDropDownWnd();
  return new SDropDownWndEx_ComboBox(this);
}

void SComboBoxEx::OnCreateDropDown(SDropDownWnd* pDropDown) {
  SComboBase::OnCreateDropDown(pDropDown);
  if (!m_pListBox) return;
  pDropDown->InsertChild(m_pListBox.get());
  m_pListBox->SetContainer(pDropDown);
  pDropDown->RequestRelayout();
  pDropDown->UpdateLayout();
  m_pListBox->SetVisible(TRUE);
  m_pListBox->EnsureVisible(m_pListBox->GetCurSel());
  Invalidate();
}

void SComboBoxEx::OnDestroyDropDown(SDropDownWnd* pDropDown) {
  if (m_pListBox && m_pListBox->GetParent() == pDropDown) {
    pDropDown->RemoveChild(m_pListBox.get());
    m_pListBox->SetVisible(FALSE);
    m_pListBox->SetContainer(m_pContainer);
  }
  SComboBase::OnDestroyDropDown(pDropDown);
  Invalidate();
}

// ---- events

BOOL SComboBoxEx::FireEvent(EventArgs& evt) {
  if (evt.idFrom != IDC_DROPDOWN_LIST || !IsDropdown()) return SComboBase::FireEvent(evt);
  if (evt.GetID() == EVT_CMD) {
    CloseUp(IDOK);
  } else if (evt.GetID() == EVT_LB_SELCHANGED) {
    auto& changed = static_cast<EventLBSelChanged&>(evt);
    EventCBSelChanging changing(this);
    changing.nOldSel = changed.nOldSel;
    changing.nNewSel = changed.nNewSel;
    OnSelChanged();
    SComboBase::FireEvent(changing);
  }
  return TRUE;
}

// ---- the closed box

RECT SComboBoxEx::IconRect() {
  SSkinObjBase* icon = m_pListBox ? m_pListBox->GetImageSkin(SListBoxEx::kIcon) : nullptr;
  if (!icon) return RECT{0, 0, 0, 0};
  RECT client;
  GetClientRect(&client);
  SIZE sz = icon->GetSkinSize();
  int top = client.top + (client.bottom - client.top - sz.cy) / 2;
  return RECT{client.left, top, client.left + sz.cx, top + sz.cy};
}

void SComboBoxEx::GetTextRect(LPRECT pRect) {
  SComboBase::GetTextRect(pRect);
  RECT icon = IconRect();
  pRect->left += Px(m_xOffset) + (icon.right - icon.left);
  pRect->top += Px(m_yOffset);
  pRect->right -= Px(m_spacing);
}

SStringW SComboBoxEx::Shortened(const SStringW& text, const RECT& rc, UINT fmt) {
  if (!(fmt & DT_END_ELLIPSIS)) return text;
  return m_strDottedMode == L"middle" ? UiText::ElideMiddle(text, this, rc) : UiText::ElideEnd(this, text, rc);
}

void SComboBoxEx::OnPaint(IRenderTarget* pRT) {
  RECT client;
  GetClientRect(&client);
  COLORREF bk = m_style.GetBkColor(IsDisabled(TRUE) ? (DWORD)WndState_Disable : m_dwState);
  if (bk != CR_INVALID) pRT->FillSolidRect(&client, bk);
  if (m_pBgSkin) m_pBgSkin->DrawByState(pRT, &client, m_dwState);
  BeforePaintEx(pRT);
  RECT rc;
  GetTextRect(&rc);
  UINT fmt = m_style.GetTextAlign();
  int sel = GetCurSel();
  if (sel != -1 && !m_pEdit) {
    SSkinObjBase* icon = m_pListBox->GetImageSkin(SListBoxEx::kIcon);
    int image = m_pListBox->GetItemImage(sel);
    if (icon && image != -1) {
      RECT ri = IconRect();
      icon->DrawByIndex(pRT, &ri, image);
    }
    SStringW text = Shortened(GetWindowText(), rc, fmt);
    pRT->DrawText(text.c_str(), static_cast<int>(text.size()), &rc, fmt);
  } else if (!m_strPlaceholder.empty()) {
    pRT->SetTextColor(m_crPlaceholder);
    SStringW text = Shortened(m_strPlaceholder, rc, fmt);
    pRT->DrawText(text.c_str(), static_cast<int>(text.size()), &rc, fmt);
  }
  PaintFocus(pRT);
  DrawDropButton(pRT);
}

// ---- attributes, scale and language

HRESULT SComboBoxEx::SetAttribute(const SStringW& name, const SStringW& value, BOOL bLoading) {
  struct SizeAttr {
    const wchar_t* name;
    SLayoutSize SComboBoxEx::*field;
    HRESULT result;
  };
  // Written "Dwon" as the layouts write them.
  static const SizeAttr kSizes[] = {
      {L"dropDwonOffsetX", &SComboBoxEx::m_dropOffsetX, S_OK},
      {L"dropDwonOffsetY", &SComboBoxEx::m_dropOffsetY, S_OK},
      {L"dropDwonMinWidth", &SComboBoxEx::m_dropMinWidth, S_OK},
      {L"dropDwonMaxWidth", &SComboBoxEx::m_dropMaxWidth, S_OK},
      {L"x-offset", &SComboBoxEx::m_xOffset, S_FALSE},
      {L"y-offset", &SComboBoxEx::m_yOffset, S_FALSE},
      {L"spacing", &SComboBoxEx::m_spacing, S_FALSE},
  };
  for (const auto& s : kSizes) {
    if (!SAttr::NameIs(name, s.name)) continue;
    this->*s.field = SLayoutSize::Parse(value);
    return AfterAttribute(name, value, bLoading, s.result);
  }
  HRESULT hr = S_OK;
  if (SAttr::NameIs(name, L"dropDwonWrapContent")) {
    m_bDropWrapContent = SAttr::Bool(value);
  } else if (SAttr::NameIs(name, L"cusToolTip")) {
    m_bCusToolTip = SAttr::Bool(value);
  } else if (SAttr::NameIs(name, L"dottedMode")) {
    m_strDottedMode = value;
  } else if (SAttr::NameIs(name, L"placeholderText")) {
    m_strPlaceholder = SAttr::String(value);
  } else if (SAttr::NameIs(name, L"placeholderColorText")) {
    COLORREF cr;
    if (value.empty() || !SAttr::Color(value, &cr)) return E_FAIL;
    m_crPlaceholder = cr;
    hr = S_FALSE;
  } else {
    return SComboBase::SetAttribute(name, value, bLoading);
  }
  return AfterAttribute(name, value, bLoading, hr);
}

void SComboBoxEx::OnScaleChanged(int nScale) {
  SComboBase::OnScaleChanged(nScale);
  if (m_pListBox) m_pListBox->SSendMessage(UM_SETSCALE, static_cast<WPARAM>(GetScale()));
}

void SComboBoxEx::OnLanguageChanged() {
  if (m_pListBox) m_pListBox->SSendMessage(UM_SETLANGUAGE);
  SComboBase::OnLanguageChanged();
}

}  // namespace SOUI
