// What the page containers share: whether an event comes from inside a page, and showing a part.
#pragma once
#include <windows.h>

#include "SWnd.h"

namespace PageContainer {

// True for an event without a sender window, or one sent by the page or a window inside it.
bool FromInside(SOUI::EventArgs* pEvt, SOUI::SWindow* page);

// Shows or hides a window that may be missing from the layout.
inline void SetShown(SOUI::SWindow* w, bool show) {
  if (w) w->SetVisible(show ? TRUE : FALSE, TRUE);
}

// A page's WM_TIMER under the message-map convention: the flag is set before onTimer, which clears
// it to let the timer go on to the next page; handled only when it is still set afterwards. The
// flag keeps its value across the call.
template <class OnTimer>
BOOL DispatchTimer(int& msgHandled, WPARAM id, LRESULT& lResult, OnTimer&& onTimer) {
  const int saved = msgHandled;
  msgHandled = 1;
  onTimer(id);
  const BOOL handled = msgHandled != 0;
  msgHandled = saved;
  if (handled) lResult = 0;
  return handled;
}

}  // namespace PageContainer
