// "menuItem2": one line of a popup menu: its background skin by state, its text, a check or radio
// symbol or an icon in the icon bar on its left, and an arrow when it holds a submenu (an item
// element with "menuItem2" children describes that submenu).
#pragma once
#include <memory>

#include "souistd.h"

namespace SOUI {

class SMenuEx2;
class SMenuExRoot2;

class SMenuExItem2 : public SWindow {
  SOUI_CLASS_NAME(SMenuExItem2, SWindow, L"menuItem2")

 public:
  SMenuExItem2(SMenuEx2* pHostMenu = nullptr, SSkinObjBase* pBgSkin = nullptr);
  ~SMenuExItem2() override;

  // Only with "autoIcon": a copy of the icon, drawn at that size instead of the icon skin.
  void SetIcon(HICON hIcon, SIZE size);
  // The host menu opens (or hides, without keeping the parent selection) the submenu, if any.
  void OpenSubMenu(BOOL bSelectFirst);
  void CloseSubMenu();

  SMenuEx2* GetSubMenu() const { return subMenu_.get(); }
  void SetSubMenu(SMenuEx2* pSubMenu);
  SMenuEx2* GetHostMenu() const { return host_; }
  wchar_t GetHotKey() const { return hotKey_; }
  int GetCheck() const { return check_; }
  int GetRadio() const { return radio_; }
  int GetIconIndex() const { return icon_; }
  // The state drawn from the check skin: 0 check, 1 radio on, 2 radio off.
  int CheckState() const { return radio_ == 0 ? 0 : (check_ ? 1 : 2); }

  HRESULT SetAttribute(const SStringW& name, const SStringW& value, BOOL bLoading) override;
  BOOL InitFromXml(pugi::xml_node xmlNode) override;
  SIZE GetDesiredSize(int wHint, int hHint) override;
  void GetTextRect(LPRECT pRect) override;
  void OnPaint(IRenderTarget* pRT) override;

 protected:
  SMenuExRoot2* Root() const;
  void EraseBackground(IRenderTarget* pRT);
  int ArrowWidth() const;

  SMenuEx2* host_;
  std::unique_ptr<SMenuEx2> subMenu_;
  HICON hIcon_ = nullptr;
  SIZE iconSize_{0, 0};
  int icon_ = -1;
  int check_ = 0;
  int radio_ = 0;
  int autoIcon_ = 0;
  wchar_t hotKey_ = 0;
  SLayoutSize textIndent_;
};

}  // namespace SOUI
