// Window chores of the UI kit: an edit's text without losing its selection, drop targets for a
// whole subtree, combo items by text, rectangles kept inside bounds.
#pragma once
#include "souistd.h"

namespace SOUI {
class SMCListViewEx;
}

namespace UiWnd {

// Sets the edit's text and tool tip with its events muted; a focused edit keeps its selection
// (an empty one at 0 selects the new text to its end).
void SetTextKeepSelection(SOUI::SWindow* pEdit, const SOUI::SStringW& text);
// Registers the window and every window below it with their host for drops on the target, each
// child's subtree in child order and a parent after its children: the host hands a drag only to
// the window right under the cursor. Windows the host refuses (or a null window) are passed over.
void RegisterDropTargetRecursive(SOUI::SWindow* pWnd, IDropTarget* pDropTarget);
// Selects the first item whose text equals the text (case-sensitive); false when none does.
bool SelectComboItemByText(SOUI::SComboBase* pCombo, const SOUI::SStringW& text);
// Moves the rectangle inside the bounds keeping its size; false (unchanged) when either is
// missing or the rectangle is larger than the bounds.
bool ClampRectInto(RECT* pRect, const RECT* pBounds);
// Scrolls the list along one axis so the item lies wholly in the view, at its start or its end
// (not before 0); true when it is shown, false for a null list or a negative index.
bool EnsureItemVisible(SOUI::SMCListViewEx* pList, int index, bool vertical, bool alignStart);

}  // namespace UiWnd
