// "menuRoot2": the content of a popup menu window. Holds the menu-wide settings (skins, sizes,
// offsets) that its items read whenever they measure or paint, and stacks its children.
#pragma once
#include "souistd.h"

namespace SOUI {

class SMenuEx2;

class SMenuExRoot2 : public SWindow {
  SOUI_CLASS_NAME(SMenuExRoot2, SWindow, L"menuRoot2")

 public:
  explicit SMenuExRoot2(SMenuEx2* pHostMenu = nullptr);

  // "menuItem2" and "sep2" are made here with the root's skins; any other name by the
  // application's factory (null without such a class). Names compare exactly.
  SWindow* CreateMenuItem(const SStringW& strName);
  // Everything but the context help id.
  void CopySettings(const SMenuExRoot2* pOther);
  // From the sibling after (down) or before the item, wrapping at the ends, the first item not
  // disabled; null after as many steps as the root has children.
  SWindow* NextEnabledItem(SWindow* pFrom, BOOL bDown) const;

  HRESULT SetAttribute(const SStringW& name, const SStringW& value, BOOL bLoading) override;
  BOOL InitFromXml(pugi::xml_node xmlNode) override;
  SIZE GetDesiredSize(int wHint, int hHint) override;
  void OnScaleChanged(int nScale) override;

  SMenuEx2* GetHostMenu() const { return host_; }
  int ItemHeight() const { return itemHeight_.toPixelSize(GetScale()); }
  int IconBarWidth() const { return iconBarWidth_.toPixelSize(GetScale()); }
  int TextOffset() const { return textOffset_.toPixelSize(GetScale()); }
  POINT IconPos() const { return POINT{iconX_.toPixelSize(GetScale()), iconY_.toPixelSize(GetScale())}; }
  POINT SubMenuOffset() const { return POINT{subX_.toPixelSize(GetScale()), subY_.toPixelSize(GetScale())}; }
  int MinWidth() const { return minWidth_.toPixelSize(GetScale()); }
  SSkinObjBase* ItemSkin() const { return skins_[kItem]; }
  SSkinObjBase* IconSkin() const { return skins_[kIcon]; }
  SSkinObjBase* CheckSkin() const { return skins_[kCheck]; }
  SSkinObjBase* ArrowSkin() const { return skins_[kArrow]; }
  SSkinObjBase* SepSkin() const { return skins_[kSep]; }
  const SStringW& ItemAlign() const { return itemAlign_; }
  int GetContextHelpId() const { return contextHelpId_; }
  void SetContextHelpId(int id) { contextHelpId_ = id; }

 protected:
  void LayoutChildren() override;
  enum { kItem, kIcon, kCheck, kArrow, kSep, kSkins };
  HRESULT SetSkin(int which, const SStringW& name);
  // "x" or "x,y"; one part gives oneY for y (or x when oneY is empty).
  static HRESULT ParsePair(const SStringW& value, const wchar_t* oneY, SLayoutSize* x, SLayoutSize* y);

  SMenuEx2* host_;
  SStringW skinNames_[kSkins];
  CAutoRefPtr<SSkinObjBase> skins_[kSkins];
  SStringW itemAlign_ = L"left";
  SLayoutSize itemHeight_, iconBarWidth_, textOffset_, iconX_, iconY_, minWidth_, subX_, subY_, maxWidth_;
  int contextHelpId_ = 0;
};

}  // namespace SOUI
