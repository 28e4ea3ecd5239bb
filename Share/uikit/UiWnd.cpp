#include "UiWnd.h"

#include <algorithm>

#include "SRichEdit.h"
#include "uikit/SMCListViewEx.h"

namespace UiWnd {

void SetTextKeepSelection(SOUI::SWindow* pEdit, const SOUI::SStringW& text) {
  if (!pEdit) return;
  SOUI::SEventSet* events = pEdit->GetEventSet();
  events->setMutedState(true);
  CHARRANGE sel{0, 0};
  pEdit->SSendMessage(EM_EXGETSEL, 0, reinterpret_cast<LPARAM>(&sel));
  pEdit->SetWindowText(text);
  pEdit->SetToolTipText(text);
  if (pEdit->IsFocused()) {
    if (sel.cpMin == 0 && sel.cpMax == 0 && !text.empty()) sel.cpMax = static_cast<LONG>(text.size());
    pEdit->SSendMessage(EM_EXSETSEL, 0, reinterpret_cast<LPARAM>(&sel));
  }
  events->setMutedState(false);
}

void RegisterDropTargetRecursive(SOUI::SWindow* pWnd, IDropTarget* pDropTarget) {
  if (!pWnd) return;
  for (SOUI::SWindow* c = pWnd->GetWindow(SOUI::GSW_FIRSTCHILD); c; c = c->GetWindow(SOUI::GSW_NEXTSIBLING))
    RegisterDropTargetRecursive(c, pDropTarget);
  if (SOUI::ISwndContainer* container = pWnd->GetContainer()) container->RegisterDragDrop(pWnd->GetSwnd(), pDropTarget);
}

bool SelectComboItemByText(SOUI::SComboBase* pCombo, const SOUI::SStringW& text) {
  if (!pCombo) return false;
  for (int i = 0; i < pCombo->GetCount(); ++i) {
    if (pCombo->GetLBText(i) != text) continue;
    pCombo->SetCurSel(i);
    return true;
  }
  return false;
}

bool ClampRectInto(RECT* pRect, const RECT* pBounds) {
  if (!pRect || !pBounds) return false;
  LONG w = pRect->right - pRect->left, h = pRect->bottom - pRect->top;
  if (w > pBounds->right - pBounds->left || h > pBounds->bottom - pBounds->top) return false;
  if (pRect->left < pBounds->left) pRect->left = pBounds->left;
  if (pRect->left + w > pBounds->right) pRect->left = pBounds->right - w;
  if (pRect->top < pBounds->top) pRect->top = pBounds->top;
  if (pRect->top + h > pBounds->bottom) pRect->top = pBounds->bottom - h;
  pRect->right = pRect->left + w;
  pRect->bottom = pRect->top + h;
  return true;
}

bool EnsureItemVisible(SOUI::SMCListViewEx* pList, int index, bool vertical, bool alignStart) {
  if (!pList || index < 0) return false;
  SOUI::IListViewItemLocator* locator = pList->GetRowLocator();
  if (!locator) return false;
  RECT client;
  pList->GetClientRect(&client);
  int extent = vertical ? client.bottom - client.top : client.right - client.left;
  int scroll = pList->GetScrollPos(vertical), start = locator->Item2Position(index);
  int size = locator->GetItemHeight(index);
  if (start >= scroll && start + size <= scroll + extent) return true;
  int target = alignStart ? start : std::max(start - (extent - size - locator->GetDividerSize()), 0);
  pList->ScrollTo(vertical, target);
  pList->Invalidate();
  return true;
}

}  // namespace UiWnd
