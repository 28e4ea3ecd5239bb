// The combo box's event after a selection made in its open list: the previous and the new index.
#pragma once
#include "souistd.h"

namespace SOUI {

enum { EVT_CB_SELCHANGING = 10001010 };

class EventCBSelChanging : public TplEventArgs<EventCBSelChanging> {
 public:
  enum { EventID = EVT_CB_SELCHANGING };
  static LPCWSTR GetEventName() { return L"on_combobox_sel_changing"; }
  using TplEventArgs::TplEventArgs;
  int nOldSel = -1;
  int nNewSel = -1;
};

}  // namespace SOUI
