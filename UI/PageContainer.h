// What the page containers share: whether an event comes from inside a page, and showing a part.
#pragma once
#include "SWnd.h"

namespace PageContainer {

// True for an event without a sender window, or one sent by the page or a window inside it.
bool FromInside(SOUI::EventArgs* pEvt, SOUI::SWindow* page);

// Shows or hides a window that may be missing from the layout.
inline void SetShown(SOUI::SWindow* w, bool show) {
  if (w) w->SetVisible(show ? TRUE : FALSE, TRUE);
}

}  // namespace PageContainer
