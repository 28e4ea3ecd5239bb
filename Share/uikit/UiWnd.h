// Window chores of the UI kit: an edit's text without losing its selection, combo items by text,
// rectangles kept inside bounds.
#pragma once
#include "souistd.h"

namespace SOUI {
class SMCListViewEx;
}

namespace UiWnd {

// Sets the edit's text and tool tip with its events muted; a focused edit keeps its selection
// (an empty one at 0 selects the new text to its end).
void SetTextKeepSelection(SOUI::SWindow* pEdit, const SOUI::SStringW& text);
// Selects the first item whose text equals the text (case-sensitive); false when none does.
bool SelectComboItemByText(SOUI::SComboBase* pCombo, const SOUI::SStringW& text);
// Moves the rectangle inside the bounds keeping its size; false (unchanged) when either is
// missing or the rectangle is larger than the bounds.
bool ClampRectInto(RECT* pRect, const RECT* pBounds);
// Scrolls the list along one axis so the item lies wholly in the view, at its start or its end
// (not before 0); true when it is shown, false for a null list or a negative index.
bool EnsureItemVisible(SOUI::SMCListViewEx* pList, int index, bool vertical, bool alignStart);

}  // namespace UiWnd
