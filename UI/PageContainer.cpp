#include "PageContainer.h"

namespace PageContainer {

bool FromInside(SOUI::EventArgs* pEvt, SOUI::SWindow* page) {
  auto* sender = dynamic_cast<SOUI::SWindow*>(pEvt->sender);
  if (!sender) return true;
  for (SOUI::SWindow* w = sender; w; w = w->GetParent())
    if (w == page) return true;
  return false;
}

}  // namespace PageContainer
