#include "SListBoxEx.h"

#include <algorithm>

#include "UiText.h"

namespace SOUI {

namespace {

bool Given(const SLayoutSize& s) { return s.set; }

// The kinds by their exact names.
const wchar_t* const kImageTypes[] = {L"icon", L"check", L"radio", L"autoIcon"};

}  // namespace

SListBoxEx::SListBoxEx() = default;

SSkinObjBase* SListBoxEx::GetImageSkin(int nKind) const {
  switch (nKind) {
    case kIcon:
      return m_pIconSkin;
    case kCheck:
      return m_pCheckSkin;
    case kRadio:
      return m_pRadioSkin;
    default:
      return nullptr;
  }
}

int SListBoxEx::GetItemImage(int nIndex) const {
  return nIndex >= 0 && nIndex < GetCount() ? m_arrItems[nIndex]->nImage : 0;
}

int SListBoxEx::GetItemStride() const { return GetItemHeight() + m_interval.toPixelSize(GetScale()); }

void SListBoxEx::RedrawItem(int iItem) {
  if (IsVisible(TRUE) && iItem >= 0) Invalidate();
}

void SListBoxEx::OnPaint(IRenderTarget* pRT) {
  SWindow::OnPaint(pRT);
  int scale = GetScale();
  RECT rc = GetChildrenLayoutRect();
  CAutoRefPtr<IRegion> rgn;
  pRT->CreateRegion(&rgn);
  POINT round{m_style.m_ptRound.x * scale / 100, m_style.m_ptRound.y * scale / 100};
  if (rgn) {
    rgn->CombineRoundRect(&rc, round, RGN_COPY);
    pRT->PushClipRegion(rgn, RGN_AND);
  }
  BeforePaintEx(pRT);
  int h = GetItemStride(), pos = GetScrollPos(TRUE), first = pos / h;
  int last = std::min(GetCount(), first + (static_cast<int>(rc.bottom - rc.top) + h - 1) / h + 1);
  RECT pad{m_itemPadding[0].toPixelSize(scale), m_itemPadding[1].toPixelSize(scale),
           m_itemPadding[2].toPixelSize(scale), m_itemPadding[3].toPixelSize(scale)};
  for (int i = first; i < last; ++i) {
    int top = rc.top + h * i - pos;
    RECT item{rc.left + pad.left, top + pad.top, rc.right - pad.right, top + GetItemHeight() - pad.bottom};
    DrawItem(pRT, item, i);
  }
  if (rgn) pRT->PopClip();
}

int SListBoxEx::DrawItemImage(IRenderTarget* pRT, const RECT& rc, int iItem, int state) {
  int scale = GetScale(), h = GetItemHeight();
  const LBITEM& it = *m_arrItems[iItem];
  auto place = [&](SIZE sz) {
    int x = rc.left + (Given(m_ptIcon[0]) ? m_ptIcon[0].toPixelSize(scale) : 0);
    int y =
        rc.top + (Given(m_ptIcon[1]) ? m_ptIcon[1].toPixelSize(scale) : std::max(0, (h - static_cast<int>(sz.cy)) / 2));
    return RECT{x, y, x + sz.cx, y + sz.cy};
  };
  if (m_nImageType == kAutoIcon && it.hIcon) {
    RECT r = place(SIZE{m_iconSize[0].toPixelSize(scale), m_iconSize[1].toPixelSize(scale)});
    pRT->DrawIconEx(r.left, r.top, it.hIcon, r.right - r.left, r.bottom - r.top, DI_NORMAL);
    return r.right - r.left;
  }
  SSkinObjBase* skin = GetImageSkin(m_nImageType);
  if (it.nImage == -1 || !skin) return 0;
  RECT r = place(skin->GetSkinSize());
  skin->DrawByIndex(pRT, &r, m_nImageType == kIcon ? it.nImage : state);
  return r.right - r.left;
}

void SListBoxEx::DrawItem(IRenderTarget* pRT, RECT& rc, int iItem) {
  if (iItem < 0 || iItem >= GetCount()) return;
  COLORREF bk = m_crItemBg, text = m_crText;
  int state = 0;
  if (iItem % 2 == 1 && m_crItemBg2 != CR_INVALID) bk = m_crItemBg2;
  if (iItem == m_iSelItem) {
    if (m_pItemSkin)
      state = 2;
    else if (m_crItemSelBg != CR_INVALID)
      bk = m_crItemSelBg;
    if (m_crSelText != CR_INVALID) text = m_crSelText;
  } else if (iItem == m_iHoverItem && m_bHotTrack) {
    if (m_pItemSkin)
      state = 1;
    else if (m_crItemHotBg != CR_INVALID)
      bk = m_crItemHotBg;
    if (m_crHoverText != CR_INVALID) text = m_crHoverText;
  }
  if (bk != CR_INVALID) pRT->FillSolidRect(&rc, bk);
  if (m_pItemSkin) m_pItemSkin->DrawByIndex(pRT, &rc, state);
  COLORREF old = text != CR_INVALID ? pRT->SetTextColor(text) : CR_INVALID;
  int scale = GetScale();
  RECT rt = rc;
  rt.left = rc.left + DrawItemImage(pRT, rc, iItem, state) + (Given(m_ptText[0]) ? m_ptText[0].toPixelSize(scale) : 0);
  UINT align = m_style.GetTextAlign();
  UINT fmt = DT_SINGLELINE | (align & (DT_CENTER | DT_RIGHT));
  if (Given(m_ptText[1]))
    rt.top = rc.top + m_ptText[1].toPixelSize(scale);
  else
    fmt |= DT_VCENTER;
  SStringW label = m_arrItems[iItem]->strTrText;
  if (align & DT_END_ELLIPSIS) {
    fmt |= DT_END_ELLIPSIS;
    RECT avail = GetChildrenLayoutRect();
    label =
        m_strDottedMode == L"middle" ? UiText::ElideMiddle(label, this, avail) : UiText::ElideEnd(this, label, avail);
  }
  pRT->DrawText(label.c_str(), static_cast<int>(label.size()), &rt, fmt);
  if (text != CR_INVALID) pRT->SetTextColor(old);
}

int SListBoxEx::ImageWidth() const {
  if (m_nImageType == kAutoIcon) return m_iconSize[0].toPixelSize(GetScale());
  SSkinObjBase* skin = GetImageSkin(m_nImageType);
  return skin ? skin->GetSkinSize().cx : 0;
}

SIZE SListBoxEx::GetDesiredSize(int, int) {
  int scale = GetScale();
  RECT margin = m_style.GetMargin(scale), pad = m_style.GetPadding(scale);
  // The text with the most characters, the first one on ties.
  SStringW longest;
  for (const auto& it : m_arrItems)
    if (it->strTrText.size() > longest.size()) longest = it->strTrText;
  int iconX = Given(m_ptIcon[0]) ? m_ptIcon[0].toPixelSize(scale) : 0;
  int textX = Given(m_ptText[0]) ? m_ptText[0].toPixelSize(scale) : 0;
  int width = ImageWidth() + std::max(iconX, 0) + std::max(textX, 0) + UiText::MeasureTextSize(this, longest).cx +
              margin.left + margin.right;
  int count = GetCount();
  int height = margin.top + margin.bottom + count * GetItemHeight() + pad.top +
               std::max(count - 1, 0) * m_interval.toPixelSize(scale) + pad.bottom;
  return SIZE{width, height};
}

void SListBoxEx::OnListLButtonDown(POINT pt) {
  if (HitTest(pt) < 0) {
    SWindow::OnLButtonDown(pt);
    return;
  }
  SListBox::OnListLButtonDown(pt);
}

void SListBoxEx::OnListLButtonUp(POINT pt) {
  int hit = HitTest(pt);
  if (m_bHotTrack && hit >= 0) {
    // Every completed click on an item is a selection, the selected one included.
    m_iHoverItem = hit;
    NotifySelChange(m_iSelItem, hit);
  }
  SWindow::OnLButtonUp(pt);
}

void SListBoxEx::OnListMouseMove(POINT pt) {
  int before = m_iHoverItem;
  SListBox::OnListMouseMove(pt);
  if (m_iHoverItem != before && m_iHoverItem != -1) SetToolTipText(GetText(m_iHoverItem));
}

HRESULT SListBoxEx::OnAttrSizes(const SStringW& value, SLayoutSize* out, size_t count) {
  std::vector<SStringW> parts = SAttr::Split(value, L',');
  if (parts.size() != count) return E_INVALIDARG;
  for (size_t i = 0; i < count; ++i) out[i] = SLayoutSize::Parse(SAttr::Trim(parts[i]));
  return S_OK;
}

HRESULT SListBoxEx::SetAttribute(const SStringW& name, const SStringW& value, BOOL bLoading) {
  HRESULT hr = S_OK;
  if (SAttr::NameIs(name, L"imageType")) {
    auto it =
        std::find_if(std::begin(kImageTypes), std::end(kImageTypes), [&](const wchar_t* n) { return value == n; });
    if (it == std::end(kImageTypes)) return E_FAIL;
    m_nImageType = static_cast<int>(it - std::begin(kImageTypes));
  } else if (SAttr::NameIs(name, L"checkSkin")) {
    m_strCheckSkin = value;
    m_pCheckSkin = GETSKIN(value, GetScale());
  } else if (SAttr::NameIs(name, L"radioSkin")) {
    m_strRadioSkin = value;
    m_pRadioSkin = GETSKIN(value, GetScale());
  } else if (SAttr::NameIs(name, L"iconSize")) {
    hr = OnAttrSizes(value, m_iconSize, 2);
  } else if (SAttr::NameIs(name, L"itemPadding")) {
    hr = OnAttrSizes(value, m_itemPadding, 4);
  } else if (SAttr::NameIs(name, L"interval")) {
    m_interval = SLayoutSize::Parse(value);
    UpdateScrollBar();
  } else if (SAttr::NameIs(name, L"dottedMode")) {
    m_strDottedMode = value;
  } else if (SAttr::NameIs(name, L"colorHoverText")) {
    COLORREF cr;
    if (value.empty() || !SAttr::Color(value, &cr)) return E_FAIL;
    m_crHoverText = cr;
  } else {
    return SListBox::SetAttribute(name, value, bLoading);
  }
  if (FAILED(hr)) return hr;
  return AfterAttribute(name, value, bLoading, S_OK);
}

void SListBoxEx::OnScaleChanged(int nScale) {
  if (!m_strCheckSkin.empty()) m_pCheckSkin = GETSKIN(m_strCheckSkin, nScale);
  if (!m_strRadioSkin.empty()) m_pRadioSkin = GETSKIN(m_strRadioSkin, nScale);
  SListBox::OnScaleChanged(nScale);
}

}  // namespace SOUI
