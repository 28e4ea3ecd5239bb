// What the dialog base and the window base share over their kit host: the part windows that get
// forwarded messages, the theme's style pool, the product's tool tip in place of the kit's, and
// growth to the minimum size after a display change.
#pragma once

#include <vector>

#include "SHostWnd.h"
#include "SStyle.h"

namespace SOUI {

class SMgrTooltip;

template <class TBase>
class SDlgHostBase : public TBase {
 public:
  explicit SDlgHostBase(LPCWSTR pszResName);
  // Pops the style pool; the owner stack is not touched.
  ~SDlgHostBase() override;

  // The new index.
  int AddPartWindow(SWindow* pWnd);
  // The first entry equal to it; an unknown window changes nothing.
  void RemovePartWindow(SWindow* pWnd);
  void ClearPartList() { parts_.clear(); }
  // The host's tool tip when it is the product's, else null.
  SMgrTooltip* GetToolTip() const;
  SStringW GetThemeName() const { return theme_; }
  void SetThemeName(const SStringW& theme) { theme_ = theme; }
  SStylePool* GetStylePool() { return stylePool_; }
  // The theme's style first (pushed while it holds classes), then the kit's tree.
  BOOL InitFromXml(pugi::xml_node xmlNode) override;

  // The first "style" child of "themeStyle" (or of the one its "src" names) for the theme,
  // inline or from its own "src", into the pool (null: the UI definition's global pool). 0, or -1
  // for an empty node.
  static int LoadThemeStyle(pugi::xml_node xmlNode, const SStringW& theme, SStylePool* pool);
  // The rectangle grown to the minimum size, but not beyond the screen; left and top stay.
  static RECT FitMinSize(SIZE minSize, SIZE screen, const RECT& rc);

 protected:
  // Offers the message to each part in order; TRUE once one handled it.
  BOOL ForwardToParts(UINT uMsg, WPARAM wParam, LPARAM lParam);
  // After the kit's WM_CREATE: its tool tip goes, a fresh product tool tip takes its place.
  void ReplaceToolTip();
  // At WM_DESTROY, before the kit's handling: the product's tool tip leaves the loop and goes.
  void RemoveToolTip();
  void OnDisplayChange(LPARAM lParam);

  std::vector<SWindow*> parts_;
  CAutoRefPtr<SStylePool> stylePool_;
  SStringW theme_;
  bool replaceToolTip_ = true;
};

}  // namespace SOUI
