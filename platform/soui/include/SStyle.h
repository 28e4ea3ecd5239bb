// Window styles, style classes and their pools, fonts, and the UI definition's values.
#pragma once
#include <map>
#include <vector>

#include "SLayout.h"
#include "SObject.h"
#include "SSkin.h"

namespace SOUI {

// A font description "face:…,size:N,bold:1,italic:1,underline:1,strike:1"; parts left out come
// from the UI definition's default font. Sizes are pixels at scale 100.
struct FontDesc {
  SStringW face;
  int size = 0;
  bool bold = false, italic = false, underline = false, strike = false;
  bool hasFace = false, hasSize = false;
  static FontDesc Parse(const SStringW& text);
};

// Fonts by description and scale, made by the application's render factory.
class SFontPool {
 public:
  static SFontPool& getSingleton();
  // Null without a render factory.
  IFont* GetFont(const SStringW& desc, int nScale);
  // Fonts are made again on next use: a language changed the faces.
  void UpdateFontsByTranslator();
  void SetDefaultFont(const SStringW& face, int size);
  SStringW GetDefaultFace() const { return defFace_; }
  int GetDefaultSize() const { return defSize_; }
  LOGFONTW ToLogFont(const SStringW& desc, int nScale) const;
  void Reset();

 private:
  std::map<std::pair<SStringW, int>, CAutoRefPtr<IFont>> fonts_;
  SStringW defFace_ = L"微软雅黑";
  int defSize_ = 14;
};

// The style part of a window: colours, font, text format, margins and the non-client skin.
class SwndStyle : public SObject {
 public:
  SOUI_CLASS_NAME(SwndStyle, SObject, L"style")
 public:
  enum { Align_Left = 0, Align_Center = 1, Align_Right = 2 };
  enum { VAlign_Top = 0, VAlign_Middle = 1, VAlign_Bottom = 2 };

  COLORREF GetBkColor(DWORD dwState) const;
  COLORREF GetTextColor(DWORD dwState) const;
  // DT_* flags of the window's text.
  UINT GetTextAlign() const;
  // The font at a scale (pooled).
  IFont* GetTextFont(int nScale) const;
  RECT GetMargin(int nScale) const;
  RECT GetPadding(int nScale) const;
  int GetInterHeight(int nScale) const;

  COLORREF m_crBg[4] = {CR_INVALID, CR_INVALID, CR_INVALID, CR_INVALID};
  COLORREF m_crText[4] = {RGBA(0, 0, 0, 255), CR_INVALID, CR_INVALID, CR_INVALID};
  // Fills the margin where no "ncSkin" does.
  COLORREF m_crBorder = CR_INVALID;
  SStringW m_strFont;
  int m_nAlign = Align_Left, m_nVAlign = VAlign_Middle;
  BOOL m_bDotted = FALSE, m_bMultiLines = FALSE;
  SLayoutSize m_nLineInterval;
  POINT m_ptRound{0, 0};
  BYTE m_byAlpha = 0xFF;
  SLayoutSize m_rcMargin[4];
  SLayoutSize m_rcPadding[4];
  SStringW m_strCursor = L"arrow";
  SStringW m_strNcSkin;

  // Unknown names fail with E_FAIL (the window then tries its own).
  SOUI_ATTRS_BEGIN()
  ATTR_COLOR(L"colorBkgnd", m_crBg[0], TRUE)
  ATTR_COLOR(L"colorBkgndHover", m_crBg[1], TRUE)
  ATTR_COLOR(L"colorBkgndPush", m_crBg[2], TRUE)
  ATTR_COLOR(L"colorBkgndDisable", m_crBg[3], TRUE)
  ATTR_COLOR(L"colorBorder", m_crBorder, TRUE)
  ATTR_COLOR(L"colorText", m_crText[0], TRUE)
  ATTR_COLOR(L"colorTextHover", m_crText[1], TRUE)
  ATTR_COLOR(L"colorTextPush", m_crText[2], TRUE)
  // The pushed state as the colour-rectangle skins name it.
  ATTR_COLOR(L"colorTextPushdown", m_crText[2], TRUE)
  ATTR_COLOR(L"colorTextDisable", m_crText[3], TRUE)
  ATTR_RAW_STRINGW(L"font", m_strFont, TRUE)
  ATTR_CUSTOM(L"align", OnAttrAlign)
  ATTR_CUSTOM(L"valign", OnAttrVAlign)
  ATTR_CUSTOM(L"textMode", OnAttrTextMode)
  ATTR_BOOL(L"dotted", m_bDotted, TRUE)
  ATTR_BOOL(L"multiLines", m_bMultiLines, TRUE)
  ATTR_LAYOUTSIZE(L"interHeight", m_nLineInterval, TRUE)
  ATTR_CUSTOM(L"round", OnAttrRound)
  ATTR_CUSTOM(L"alpha", OnAttrAlpha)
  ATTR_CUSTOM(L"margin", OnAttrMargin)
  ATTR_CUSTOM(L"padding", OnAttrPadding)
  ATTR_CUSTOM(L"inset", OnAttrPadding)
  ATTR_RAW_STRINGW(L"cursor", m_strCursor, FALSE)
  ATTR_RAW_STRINGW(L"ncSkin", m_strNcSkin, TRUE)
  SOUI_ATTRS_END()
  // Layout attributes (margin, padding) ask for a relayout.
  static bool IsLayoutAttribute(const SStringW& name);

 protected:
  HRESULT OnAttrAlign(const SStringW& value, BOOL bLoading);
  HRESULT OnAttrVAlign(const SStringW& value, BOOL bLoading);
  // DT_* flags as a number: alignment, single line or word break, and the end ellipsis.
  HRESULT OnAttrTextMode(const SStringW& value, BOOL bLoading);
  HRESULT OnAttrRound(const SStringW& value, BOOL bLoading);
  HRESULT OnAttrAlpha(const SStringW& value, BOOL bLoading);
  HRESULT OnAttrMargin(const SStringW& value, BOOL bLoading);
  HRESULT OnAttrPadding(const SStringW& value, BOOL bLoading);
};

// Style classes by name: <style><class name=… attributes…/></style>.
class SStylePool : public TObjRefImpl<IObjRef> {
 public:
  int Init(pugi::xml_node xmlStyle);
  pugi::xml_node GetStyle(const SStringW& name) const;
  int GetCount() const { return static_cast<int>(classes_.size()); }
  void RemoveAll();

 private:
  pugi::xml_document doc_;
  std::map<SStringW, pugi::xml_node> classes_;
};

// Pushed pools first (newest first), then the UI definition's global pool.
class SStylePoolMgr {
 public:
  static SStylePoolMgr& getSingleton();
  pugi::xml_node GetStyle(const SStringW& name);
  void PushStylePool(SStylePool* pool);
  SStylePool* PopStylePool(SStylePool* pool);
  void Reset();

 private:
  std::vector<CAutoRefPtr<SStylePool>> pools_;
};

// The values of the current UI definition: strings, colours, the global skin and style pools,
// default attributes per class.
class SUiDef {
 public:
  static SUiDef& getSingleton();
  // The <UIDEF> document: <font face size/>, <string>, <color>, <skin>, <style>, <objattr>,
  // each inline or with src="TYPE:NAME" through the application's providers.
  BOOL Init(pugi::xml_node xmlUidef);
  void Reset();

  bool GetString(const SStringW& name, SStringW* out) const;
  bool GetColor(const SStringW& name, COLORREF* out) const;
  // <string><NAME value="…"/></string>; later entries replace earlier ones.
  void LoadStrings(pugi::xml_node xmlString);
  void LoadColors(pugi::xml_node xmlColor);
  pugi::xml_node GetObjDefAttr(const SStringW& className) const;
  SSkinPool* GetSkinPool() { return skinPool_; }
  SStylePool* GetStylePool() { return stylePool_; }

 private:
  SUiDef();
  std::map<SStringW, SStringW> strings_;
  std::map<SStringW, COLORREF> colors_;
  CAutoRefPtr<SSkinPool> skinPool_;
  CAutoRefPtr<SStylePool> stylePool_;
  pugi::xml_document objAttr_;
};

}  // namespace SOUI
