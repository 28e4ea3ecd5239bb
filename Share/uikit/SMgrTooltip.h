// The tool tip each host gets: routes the toolkit's calls to tip windows by the tool window's
// key, with one common tip (key 0) of its own.
#pragma once
#include <map>

#include "SHostWnd.h"

namespace SOUI {

class SMgrTooltip : public IToolTip {
 public:
  // Creates the common tip's hidden window.
  SMgrTooltip();
  // Destroys the common tip's window; tips stored under other keys are the caller's.
  ~SMgrTooltip() override;

  // Every stored tip in key order; TRUE as soon as one takes the message.
  BOOL PreTranslateMessage(MSG* pMsg) override;
  // To the tip of the tool window's key, else to the common tip.
  void UpdateTip(const TIPID& id, const RECT& rc, LPCWSTR pszTip, int nScale) override;
  void ClearTip() override;
  void RelayEvent(const MSG* pMsg) override;

  // Stores the tip under the key; the one stored before (null when none).
  IToolTip* SetTip(DWORD key, IToolTip* pTip);
  // The tip for the window and, when recursive, for every window below it.
  void RegisterWindowTip(SWindow* pWnd, IToolTip* pTip, BOOL bRecursive);
  void RemoveTip(DWORD key);
  IToolTip* GetTip(DWORD key) const;

 protected:
  IToolTip* CreateCommonTip();

  std::map<DWORD, IToolTip*> tips_;
};

}  // namespace SOUI
