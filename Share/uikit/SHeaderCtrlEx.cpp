#include "uikit/SHeaderCtrlEx.h"

#include <cstdio>

namespace SOUI {

HRESULT SHeaderCtrlEx::OnAttrDividerSkin(const SStringW& value, BOOL) {
  m_pDividerSkin = GETSKIN(value, GetScale());
  return S_OK;
}

int SHeaderCtrlEx::DeclaredAt(int position) const {
  if (position < 0 || position >= static_cast<int>(m_arrDeclaredWidths.size())) return 0;
  return m_arrDeclaredWidths[position];
}

void SHeaderCtrlEx::FitColumns() {
  int n = GetItemCount();
  long long sum = 0;
  for (int k = 0; k < n; ++k) sum += DeclaredAt(k);
  if (sum == 0) return;
  RECT rc = GetWindowRect();
  int width = rc.right - rc.left, rest = width;
  int first = 0;
  while (first < n && DeclaredAt(first) == 0) ++first;
  if (first == n) first = 0;
  for (int k = n - 1; k > first; --k) {
    if (DeclaredAt(k) == 0) continue;
    int w = static_cast<int>(static_cast<long long>(width) * DeclaredAt(k) / sum);
    SetItemWidth(k, w);
    rest -= w;
  }
  if (first < n) SetItemWidth(first, rest);
}

BOOL SHeaderCtrlEx::OnSetCursor(const POINT& pt) { return SWindow::OnSetCursor(pt); }

BOOL SHeaderCtrlEx::ProcessSwndMessage(UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lResult) {
  if (uMsg != WM_SIZE) return SHeaderCtrl::ProcessSwndMessage(uMsg, wParam, lParam, lResult);
  if (m_nMatchParent == 1) FitColumns();
  return TRUE;
}

BOOL SHeaderCtrlEx::OnCreateChildren(pugi::xml_node xmlNode) {
  pugi::xml_node items = xmlNode.child("items");
  if (!items) return FALSE;
  LockUpdate();
  int n = 0;
  for (pugi::xml_node node : items.children("item")) {
    SHDITEM item;
    item.iOrder = n++;
    item.strText = SAttr::String(SAttr::Trim(XmlW(node.text().get())));
    pugi::xml_attribute width = node.attribute("width");
    SLayoutSize size = SLayoutSize::Parse(width ? XmlW(width.value()) : L"50");
    // The number only: a unit is accepted and dropped, so the width does not scale.
    item.cx = SLayoutSize(size.fSize, SLayoutSize::px);
    item.cx.set = true;
    pugi::xml_attribute padding = node.attribute("itemPadding");
    std::sscanf(padding ? padding.value() : "0,0,0,0", "%d,%d,%d,%d", &item.padding[0], &item.padding[1],
                &item.padding[2], &item.padding[3]);
    if (m_nMatchParent == 1) m_arrDeclaredWidths.push_back(static_cast<int>(size.fSize));
    item.lParam = static_cast<LPARAM>(node.attribute("userData").as_ullong(0));
    item.stFlag = static_cast<SHDSORTFLAG>(node.attribute("sortFlag").as_uint(0));
    pugi::xml_attribute visible = node.attribute("visible");
    item.bVisible = !visible || node.attribute("visible").as_bool(true);
    InsertItem(-1, item);
  }
  UnlockUpdate();
  if (m_nMatchParent == 1) m_bFixWidth = TRUE;
  return TRUE;
}

void SHeaderCtrlEx::DrawItem(IRenderTarget* pRT, const RECT& rcItem, const SHDITEM& item) {
  RECT rc = rcItem;
  if (m_pDividerSkin && item.iOrder > 0) {
    RECT strip{rc.left, rc.top, rc.left + 1, rc.bottom};
    ++rc.left;
    m_pDividerSkin->DrawByState(pRT, &strip, item.state);
  }
  if (m_bDividerRight && m_pDividerSkin && item.iOrder == GetItemCount() - 1) {
    --rc.right;
    RECT strip{rc.right, rc.top, rc.right + 1, rc.bottom};
    m_pDividerSkin->DrawByState(pRT, &strip, item.state);
  }
  if (!item.bVisible) return;
  if (m_pSkinItem) m_pSkinItem->DrawByState(pRT, &rc, item.state);
  int scale = GetScale();
  auto unit = [scale](int v) { return SLayoutSize(static_cast<float>(v), SLayoutSize::defUnit()).toPixelSize(scale); };
  RECT text{rc.left + unit(item.padding[0]), rc.top + unit(item.padding[1]), rc.right - unit(item.padding[2]),
            rc.bottom - unit(item.padding[3])};
  SStringW s = ItemText(item);
  pRT->DrawText(s.c_str(), static_cast<int>(s.size()), &text, m_style.GetTextAlign());
  DrawSortSymbol(pRT, rc, item);
}

}  // namespace SOUI
