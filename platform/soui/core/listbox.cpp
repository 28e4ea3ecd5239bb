// The list box: item store, selection and its events, hover, keys, scrolling and drawing.
#include "SListBox.h"

#include <windows.h>

#include <algorithm>

#include "SApp.h"
#include "qx/soui.h"

namespace SOUI {

namespace {

using internal::Inside;
using internal::PointOf;

bool Given(const SLayoutSize& s) { return s.set; }

}  // namespace

LBITEM::~LBITEM() {
  if (hIcon) DestroyIcon(hIcon);
}

SListBox::SListBox() {
  m_itemHeight = SLayoutSize::Parse(L"20");
  m_bFocusable = TRUE;
  m_evtSet.addEvent(EVT_LB_SELCHANGING, EventLBSelChanging::GetEventName());
  m_evtSet.addEvent(EVT_LB_SELCHANGED, EventLBSelChanged::GetEventName());
}

SListBox::~SListBox() = default;

SStringW SListBox::Translated(const SStringW& text) const {
  SApplication* app = SApplication::getSingletonPtr();
  return app ? app->tr(text, GetTrCtx()) : text;
}

int SListBox::GetItemHeight() const { return std::max(m_itemHeight.toPixelSize(GetScale()), 1); }

void SListBox::SetItemHeight(int nItemHeight) {
  m_itemHeight = SLayoutSize(static_cast<float>(nItemHeight), SLayoutSize::px);
  m_itemHeight.set = true;
  UpdateScrollBar();
  Invalidate();
}

int SListBox::PageItems() const {
  RECT rc;
  GetClientRect(&rc);
  return std::max(1, static_cast<int>(rc.bottom - rc.top) / GetItemStride());
}

void SListBox::UpdateScrollBar() {
  RECT rc;
  GetClientRect(&rc);
  int total = GetCount() * GetItemStride(), visible = std::max(0, static_cast<int>(rc.bottom - rc.top));
  SCROLLINFO si{sizeof(SCROLLINFO), SIF_RANGE | SIF_PAGE, 0, std::max(total - 1, 0), static_cast<UINT>(visible), 0, 0};
  SetScrollInfo(si, TRUE);
  ShowScrollBar(SB_VERT, total > visible && visible > 0);
}

int SListBox::GetScrollLineSize(BOOL) { return GetItemStride(); }

BOOL SListBox::SetCurSel(int nIndex) {
  if (nIndex >= GetCount()) return FALSE;
  if (nIndex < 0) nIndex = -1;
  int old = m_iSelItem;
  m_iSelItem = nIndex;
  if (old != nIndex) {
    RedrawItem(old);
    RedrawItem(nIndex);
  }
  return TRUE;
}

int SListBox::GetTopIndex() const { return GetScrollPos(TRUE) / GetItemStride(); }

BOOL SListBox::SetTopIndex(int nIndex) {
  if (nIndex < 0 || nIndex >= GetCount()) return FALSE;
  SetScrollPos(TRUE, nIndex * GetItemStride(), TRUE);
  return TRUE;
}

LPARAM SListBox::GetItemData(int nIndex) const {
  return nIndex >= 0 && nIndex < GetCount() ? m_arrItems[nIndex]->lParam : 0;
}

BOOL SListBox::SetItemData(int nIndex, LPARAM lParam) {
  if (nIndex < 0 || nIndex >= GetCount()) return FALSE;
  m_arrItems[nIndex]->lParam = lParam;
  return TRUE;
}

SStringW SListBox::GetText(int nIndex, BOOL bRawText) const {
  if (nIndex < 0 || nIndex >= GetCount()) return SStringW();
  return bRawText ? m_arrItems[nIndex]->strText : m_arrItems[nIndex]->strTrText;
}

BOOL SListBox::GetItemInfo(int nIndex, LBITEM* pItem) const {
  if (!pItem || nIndex < 0 || nIndex >= GetCount()) return FALSE;
  const LBITEM& it = *m_arrItems[nIndex];
  // The icon stays the list's: the copy carries no handle.
  pItem->strText = it.strText, pItem->strTrText = it.strTrText;
  pItem->nImage = it.nImage, pItem->lParam = it.lParam;
  return TRUE;
}

int SListBox::GetItemImage(int nIndex) const {
  return nIndex >= 0 && nIndex < GetCount() ? m_arrItems[nIndex]->nImage : -1;
}

BOOL SListBox::SetItemImage(int nIndex, int iImage) {
  if (nIndex < 0 || nIndex >= GetCount()) return FALSE;
  m_arrItems[nIndex]->nImage = iImage;
  RedrawItem(nIndex);
  return TRUE;
}

HICON SListBox::GetItemIcon(int nIndex) const {
  return nIndex >= 0 && nIndex < GetCount() ? m_arrItems[nIndex]->hIcon : nullptr;
}

int SListBox::InsertString(int nIndex, LPCWSTR lpszItem, int nImage, LPARAM lParam) {
  auto item = std::make_unique<LBITEM>();
  item->strText = lpszItem ? lpszItem : L"";
  item->strTrText = Translated(item->strText);
  item->nImage = nImage;
  item->lParam = lParam;
  if (nIndex < 0 || nIndex > GetCount()) nIndex = GetCount();
  m_arrItems.insert(m_arrItems.begin() + nIndex, std::move(item));
  if (m_iSelItem >= nIndex) ++m_iSelItem;
  if (m_iHoverItem >= nIndex) ++m_iHoverItem;
  UpdateScrollBar();
  Invalidate();
  return nIndex;
}

int SListBox::InsertIconItem(int nIndex, LPCWSTR lpszItem, HICON hIcon, LPARAM lParam) {
  int at = InsertString(nIndex, lpszItem, -1, lParam);
  m_arrItems[at]->hIcon = hIcon;
  return at;
}

BOOL SListBox::DeleteString(int nIndex) {
  if (nIndex < 0 || nIndex >= GetCount()) return FALSE;
  m_arrItems.erase(m_arrItems.begin() + nIndex);
  for (int* idx : {&m_iSelItem, &m_iHoverItem}) {
    if (*idx == nIndex)
      *idx = -1;
    else if (*idx > nIndex)
      --*idx;
  }
  UpdateScrollBar();
  Invalidate();
  return TRUE;
}

void SListBox::DeleteAll() {
  m_arrItems.clear();
  m_iSelItem = m_iHoverItem = -1;
  SetScrollPos(TRUE, 0, FALSE);
  UpdateScrollBar();
  Invalidate();
}

RECT SListBox::GetItemRect(int nIndex) const {
  RECT rc;
  GetClientRect(&rc);
  int top = rc.top + nIndex * GetItemStride() - GetScrollPos(TRUE);
  return RECT{rc.left, top, rc.right, top + GetItemHeight()};
}

int SListBox::HitTest(POINT pt) const {
  RECT rc;
  GetClientRect(&rc);
  if (!Inside(rc, pt)) return -1;
  int y = pt.y - rc.top + GetScrollPos(TRUE), stride = GetItemStride(), i = y / stride;
  // The spacing below an item is no item.
  if (y - i * stride >= GetItemHeight()) return -1;
  return i >= 0 && i < GetCount() ? i : -1;
}

void SListBox::EnsureVisible(int nIndex) {
  if (nIndex < 0 || nIndex >= GetCount()) return;
  RECT rc;
  GetClientRect(&rc);
  int h = GetItemHeight(), top = nIndex * GetItemStride(), visible = rc.bottom - rc.top, pos = GetScrollPos(TRUE);
  if (top < pos)
    SetScrollPos(TRUE, top, TRUE);
  else if (top + h > pos + visible)
    SetScrollPos(TRUE, top + h - visible, TRUE);
}

void SListBox::RedrawItem(int iItem) {
  if (iItem < 0 || iItem >= GetCount()) return;
  Invalidate();
}

void SListBox::NotifySelChange(int nOldSel, int nNewSel) {
  EventLBSelChanging changing(this);
  changing.nOldSel = nOldSel, changing.nNewSel = nNewSel;
  FireEvent(changing);
  if (changing.bCancel) return;
  m_iSelItem = nNewSel;
  RedrawItem(nOldSel);
  RedrawItem(nNewSel);
  EventLBSelChanged changed(this);
  changed.nOldSel = nOldSel, changed.nNewSel = nNewSel;
  FireEvent(changed);
}

void SListBox::OnPaint(IRenderTarget* pRT) {
  SWindow::OnPaint(pRT);
  if (GetCount() == 0) return;
  RECT rc;
  GetClientRect(&rc);
  pRT->PushClipRect(&rc);
  BeforePaintEx(pRT);
  int h = GetItemStride(), first = GetScrollPos(TRUE) / h;
  int last = std::min(GetCount(), first + (static_cast<int>(rc.bottom - rc.top) + h - 1) / h + 1);
  for (int i = first; i < last; ++i) {
    RECT item = GetItemRect(i);
    DrawItem(pRT, item, i);
  }
  pRT->PopClip();
}

void SListBox::DrawItem(IRenderTarget* pRT, RECT& rc, int iItem) {
  if (iItem < 0 || iItem >= GetCount()) return;
  COLORREF bk = m_crItemBg, text = m_crText;
  int state = 0;
  if (iItem % 2 == 1 && m_crItemBg2 != CR_INVALID) bk = m_crItemBg2;
  if (iItem == m_iSelItem) {
    state = 2;
    if (m_crItemSelBg != CR_INVALID) bk = m_crItemSelBg;
    if (m_crSelText != CR_INVALID) text = m_crSelText;
  } else if (iItem == m_iHoverItem && m_bHotTrack) {
    state = 1;
    if (m_crItemHotBg != CR_INVALID) bk = m_crItemHotBg;
  }
  if (m_pItemSkin)
    m_pItemSkin->DrawByIndex(pRT, &rc, state);
  else if (bk != CR_INVALID)
    pRT->FillSolidRect(&rc, bk);
  int scale = GetScale(), h = rc.bottom - rc.top, x = rc.left;
  const LBITEM& it = *m_arrItems[iItem];
  if (m_pIconSkin && it.nImage >= 0) {
    SIZE sz = m_pIconSkin->GetSkinSize();
    int ix = rc.left + (Given(m_ptIcon[0]) ? m_ptIcon[0].toPixelSize(scale) : 0);
    int iy = rc.top + (Given(m_ptIcon[1]) ? m_ptIcon[1].toPixelSize(scale) : std::max(0, (h - sz.cy) / 2));
    RECT ri{ix, iy, ix + sz.cx, iy + sz.cy};
    m_pIconSkin->DrawByIndex(pRT, &ri, it.nImage);
    x = ri.right;
  }
  RECT rt{x + (Given(m_ptText[0]) ? m_ptText[0].toPixelSize(scale) : 0), rc.top, rc.right, rc.bottom};
  UINT fmt = (m_style.GetTextAlign() & (DT_CENTER | DT_RIGHT | DT_END_ELLIPSIS)) | DT_SINGLELINE;
  if (Given(m_ptText[1]))
    rt.top += m_ptText[1].toPixelSize(scale);
  else
    fmt |= DT_VCENTER;
  COLORREF old = text != CR_INVALID ? pRT->SetTextColor(text) : CR_INVALID;
  pRT->DrawText(it.strTrText.c_str(), static_cast<int>(it.strTrText.size()), &rt, fmt);
  if (text != CR_INVALID) pRT->SetTextColor(old);
}

SIZE SListBox::GetDesiredSize(int wHint, int hHint) {
  SIZE sz = SWindow::GetDesiredSize(wHint, hHint);
  sz.cy = std::max(sz.cy, static_cast<LONG>(GetCount() * GetItemStride()));
  return sz;
}

void SListBox::OnListLButtonDown(POINT pt) {
  int hit = HitTest(pt);
  SWindow::OnLButtonDown(pt);
  if (hit >= 0 && !m_bHotTrack && hit != m_iSelItem) NotifySelChange(m_iSelItem, hit);
}

void SListBox::OnListLButtonUp(POINT pt) {
  int hit = HitTest(pt);
  if (hit >= 0 && m_bHotTrack && hit != m_iSelItem) NotifySelChange(m_iSelItem, hit);
  SWindow::OnLButtonUp(pt);
}

void SListBox::OnListMouseMove(POINT pt) {
  int hit = HitTest(pt);
  if (hit == m_iHoverItem) return;
  int old = m_iHoverItem;
  m_iHoverItem = hit;
  if (m_bHotTrack) {
    RedrawItem(old);
    RedrawItem(hit);
  }
}

void SListBox::OnListMouseLeave() {
  if (m_iHoverItem < 0) return;
  int old = m_iHoverItem;
  m_iHoverItem = -1;
  if (m_bHotTrack) RedrawItem(old);
}

BOOL SListBox::OnListKeyDown(UINT vk) {
  int count = GetCount(), sel = m_iSelItem, next;
  if (count == 0) return FALSE;
  switch (vk) {
    case VK_UP:
      next = sel < 0 ? 0 : sel - 1;
      break;
    case VK_DOWN:
      next = sel + 1;
      break;
    case VK_HOME:
      next = 0;
      break;
    case VK_END:
      next = count - 1;
      break;
    case VK_PRIOR:
      next = sel - PageItems();
      break;
    case VK_NEXT:
      next = sel + PageItems();
      break;
    default:
      return FALSE;
  }
  next = std::clamp(next, 0, count - 1);
  if (next != sel) NotifySelChange(sel, next);
  EnsureVisible(m_iSelItem);
  return TRUE;
}

BOOL SListBox::ProcessSwndMessage(UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lResult) {
  POINT pt = PointOf(lParam);
  bool onBar =
      (uMsg >= WM_MOUSEFIRST && uMsg <= WM_MOUSELAST && uMsg != WM_MOUSEWHEEL && BarAt(pt) >= 0) || m_nDragBar >= 0;
  if (onBar) return SPanel::ProcessSwndMessage(uMsg, wParam, lParam, lResult);
  switch (uMsg) {
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK:
      OnListLButtonDown(pt);
      return TRUE;
    case WM_LBUTTONUP:
      OnListLButtonUp(pt);
      return TRUE;
    case WM_MOUSEMOVE:
      OnListMouseMove(pt);
      return TRUE;
    case WM_MOUSELEAVE:
      OnListMouseLeave();
      break;
    case WM_KEYDOWN:
      if (OnListKeyDown(static_cast<UINT>(wParam))) return TRUE;
      break;
    case WM_SIZE:
      UpdateScrollBar();
      break;
  }
  return SPanel::ProcessSwndMessage(uMsg, wParam, lParam, lResult);
}

HRESULT SListBox::OnAttrItemHeight(const SStringW& value, BOOL) {
  m_itemHeight = SLayoutSize::Parse(value);
  UpdateScrollBar();
  return S_OK;
}

HRESULT SListBox::OnAttrItemSkin(const SStringW& value, BOOL) { return TakeSkin(value, m_strItemSkin, m_pItemSkin); }

HRESULT SListBox::OnAttrIconSkin(const SStringW& value, BOOL) { return TakeSkin(value, m_strIconSkin, m_pIconSkin); }

void SListBox::OnScaleChanged(int nScale) {
  if (!m_strItemSkin.empty()) m_pItemSkin = GETSKIN(m_strItemSkin, nScale);
  if (!m_strIconSkin.empty()) m_pIconSkin = GETSKIN(m_strIconSkin, nScale);
  SPanel::OnScaleChanged(nScale);
  UpdateScrollBar();
}

void SListBox::OnLanguageChanged() {
  for (auto& item : m_arrItems) item->strTrText = Translated(item->strText);
  SPanel::OnLanguageChanged();
}

}  // namespace SOUI
