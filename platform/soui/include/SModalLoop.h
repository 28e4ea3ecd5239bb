// Modal loops that are not a dialog's (a popup menu's own loop) tell the toolkit when they start
// and end, so that a test driver runs its steps inside them as it does inside dialogs.
#pragma once
#include <windows.h>

namespace SOUI {

// hWnd: the loop's window; bStarted TRUE when the loop starts, FALSE when it has ended.
void NotifyModalLoop(HWND hWnd, BOOL bStarted);

}  // namespace SOUI
