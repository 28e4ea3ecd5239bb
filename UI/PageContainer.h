// What the page containers share: whether an event comes from inside a page.
#pragma once
#include "SWnd.h"

namespace PageContainer {

// True for an event without a sender window, or one sent by the page or a window inside it.
bool FromInside(SOUI::EventArgs* pEvt, SOUI::SWindow* page);

}  // namespace PageContainer
