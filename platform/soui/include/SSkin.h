// Skins: named, reference-counted drawings of a window's states, kept in pools by name.
#pragma once
#include <map>
#include <vector>

#include "SObject.h"

namespace SOUI {

// Window states (bits).
enum {
  WndState_Normal = 0,
  WndState_Hover = 1,
  WndState_PushDown = 2,
  WndState_Check = 4,
  WndState_Invisible = 8,
  WndState_Disable = 16,
};

class SSkinPool;

class SSkinObjBase : public TObjRefImpl<IObjRef>, public SObject {
 public:
  SOUI_CLASS_NAME_EX(SSkinObjBase, SObject, L"skinobjbase", Skin)
 public:
  virtual SIZE GetSkinSize() const { return SIZE{0, 0}; }
  virtual int GetStates() const { return 1; }
  // An index not below the state count draws state 0; alpha multiplies the skin's own.
  void DrawByIndex(IRenderTarget* pRT, LPCRECT rcDraw, int iState, BYTE byAlpha = 0xFF);
  // Disabled 3, pushed or checked 2, hover 1, else 0.
  void DrawByState(IRenderTarget* pRT, LPCRECT rcDraw, DWORD dwState, BYTE byAlpha = 0xFF);
  static int StateIndex(DWORD dwState);
  // A new skin (one reference) for another scale; null when its class is not registered.
  SSkinObjBase* Scale(int nScale);

  LPCWSTR GetName() const override { return name_.c_str(); }
  int GetScale() const { return scale_; }
  BYTE GetAlpha() const { return alpha_; }
  BOOL GetEnableColorize() const { return enableColorize_; }
  void SetName(const SStringW& name) { name_ = name; }

  SOUI_ATTRS_BEGIN()
  ATTR_STRINGW(L"name", name_, FALSE)
  ATTR_INT(L"alpha", alpha_, TRUE)
  ATTR_BOOL(L"enableColorize", enableColorize_, FALSE)
  ATTR_INT(L"scale", scale_, FALSE)
  SOUI_ATTRS_END()

 protected:
  virtual void _DrawByIndex(IRenderTarget* pRT, LPCRECT rcDraw, int iState, BYTE byAlpha) = 0;
  // Copies this skin's settings into a fresh object of its class (made by the application's
  // factory) at the new scale.
  virtual void _Scale(SSkinObjBase* pNew, int nScale);

  SStringW name_;
  BYTE alpha_ = 0xFF;
  BOOL enableColorize_ = TRUE;
  int scale_ = 100;
};

// "imglist": an image cut into equal state cells, side by side or stacked.
class SSkinImgList : public SSkinObjBase {
 public:
  SOUI_CLASS_NAME(SSkinImgList, SSkinObjBase, L"imglist")
 public:
  SIZE GetSkinSize() const override;
  int GetStates() const override { return states_; }
  IBitmap* GetImage() const { return image_; }
  void SetImage(IBitmap* image) { image_ = image; }
  // The source rectangle of state iState.
  RECT StateRect(int iState) const;

  SOUI_ATTRS_BEGIN()
  ATTR_CUSTOM(L"src", OnAttrSrc)
  ATTR_INT(L"states", states_, TRUE)
  ATTR_BOOL(L"vertical", vertical_, TRUE)
  ATTR_BOOL(L"tile", tile_, TRUE)
  SOUI_ATTRS_END()

 protected:
  HRESULT OnAttrSrc(const SStringW& value, BOOL bLoading);
  void _DrawByIndex(IRenderTarget* pRT, LPCRECT rcDraw, int iState, BYTE byAlpha) override;
  void _Scale(SSkinObjBase* pNew, int nScale) override;

  CAutoRefPtr<IBitmap> image_;
  int states_ = 1;
  BOOL vertical_ = FALSE;
  BOOL tile_ = FALSE;
};

// "imgframe": an image list drawn as a nine-patch with "margin".
class SSkinImgFrame : public SSkinImgList {
 public:
  SOUI_CLASS_NAME(SSkinImgFrame, SSkinImgList, L"imgframe")
 public:
  RECT GetMargin() const { return margin_; }

  SOUI_ATTRS_BEGIN()
  ATTR_CUSTOM(L"margin", OnAttrMargin)
  SOUI_ATTRS_END()

 protected:
  HRESULT OnAttrMargin(const SStringW& value, BOOL bLoading);
  void _DrawByIndex(IRenderTarget* pRT, LPCRECT rcDraw, int iState, BYTE byAlpha) override;
  void _Scale(SSkinObjBase* pNew, int nScale) override;

  RECT margin_{0, 0, 0, 0};
};

// "colorrect": four state fills with rounded corners and a border of any width.
class SSkinColorRect : public SSkinObjBase {
 public:
  SOUI_CLASS_NAME(SSkinColorRect, SSkinObjBase, L"colorrect")
 public:
  int GetStates() const override { return 4; }

  SOUI_ATTRS_BEGIN()
  ATTR_COLOR(L"normal", fill_[0], TRUE)
  ATTR_COLOR(L"hover", fill_[1], TRUE)
  ATTR_COLOR(L"pushdown", fill_[2], TRUE)
  ATTR_COLOR(L"disable", fill_[3], TRUE)
  ATTR_COLOR(L"borderNormal", border_[0], TRUE)
  ATTR_COLOR(L"borderHover", border_[1], TRUE)
  ATTR_COLOR(L"borderPushdown", border_[2], TRUE)
  ATTR_COLOR(L"borderDisable", border_[3], TRUE)
  ATTR_CUSTOM(L"cornerSize", OnAttrCorner)
  ATTR_FLOAT(L"borderWidth", borderWidth_, TRUE)
  SOUI_ATTRS_END()

 protected:
  HRESULT OnAttrCorner(const SStringW& value, BOOL bLoading);
  void _DrawByIndex(IRenderTarget* pRT, LPCRECT rcDraw, int iState, BYTE byAlpha) override;
  void _Scale(SSkinObjBase* pNew, int nScale) override;

  COLORREF fill_[4] = {CR_INVALID, CR_INVALID, CR_INVALID, CR_INVALID};
  COLORREF border_[4] = {CR_INVALID, CR_INVALID, CR_INVALID, CR_INVALID};
  POINT corner_{0, 0};
  float borderWidth_ = 0.0f;
};

// Scroll-bar parts: arrows, thumb and rail.
enum { SB_PART_UP = 0, SB_PART_DOWN = 1, SB_PART_THUMB = 2, SB_PART_RAIL = 3 };

// "scrollbar": an image of 4 state columns (normal, hover, pushed, disabled) by 8 part rows:
// up, down, thumb, rail of the vertical bar, then of the horizontal one.
class SSkinScrollbar : public SSkinImgList {
 public:
  SOUI_CLASS_NAME(SSkinScrollbar, SSkinImgList, L"scrollbar")
 public:
  int GetStates() const override { return 4; }
  SIZE GetSkinSize() const override;
  BOOL HasArrow() const { return hasArrow_; }
  RECT PartRect(int nPart, int nState, BOOL bVertical) const;
  void DrawByPart(IRenderTarget* pRT, LPCRECT rcDraw, int nPart, int nState, BOOL bVertical, BYTE byAlpha = 0xFF);

  SOUI_ATTRS_BEGIN()
  ATTR_CUSTOM(L"margin", OnAttrMargin)
  ATTR_BOOL(L"hasArrow", hasArrow_, TRUE)
  SOUI_ATTRS_END()

 protected:
  HRESULT OnAttrMargin(const SStringW& value, BOOL bLoading);
  void _DrawByIndex(IRenderTarget* pRT, LPCRECT rcDraw, int iState, BYTE byAlpha) override;
  void _Scale(SSkinObjBase* pNew, int nScale) override;

  RECT margin_{0, 0, 0, 0};
  BOOL hasArrow_ = TRUE;
};

// The toolkit's own menu skins, drawn in code at scale 100: "_skin.sys.menu.skin" (3 states:
// nothing, a selection fill, nothing), ".check" (16 x 16; check, radio on, radio off), ".arrow"
// (16 x 16; normal, hover) and ".sep" (a 1-pixel line).
class SSkinSysMenu : public SSkinObjBase {
 public:
  SOUI_CLASS_NAME(SSkinSysMenu, SSkinObjBase, L"sysmenu")
 public:
  enum Kind { kItem, kCheck, kArrow, kSep };
  explicit SSkinSysMenu(Kind kind = kItem) : kind_(kind) {}
  int GetStates() const override;
  SIZE GetSkinSize() const override;
  // The four skins under their names, into the pool.
  static void AddTo(SSkinPool* pool);

 protected:
  void _DrawByIndex(IRenderTarget* pRT, LPCRECT rcDraw, int iState, BYTE byAlpha) override;
  Kind kind_;
};

// Skins by name; each name's other scales are made once and kept.
class SSkinPool : public TObjRefImpl<IObjRef> {
 public:
  SSkinPool() = default;
  ~SSkinPool() override;
  // The children of a <skin> node, each an element named by its skin class.
  int LoadSkins(pugi::xml_node xmlSkin);
  BOOL AddSkin(SSkinObjBase* pSkin);  // takes a reference
  BOOL RemoveSkin(SSkinObjBase* pSkin);
  void RemoveAll();
  // Null when the pool has no skin of that name.
  SSkinObjBase* GetSkin(const SStringW& name, int nScale);
  bool HasSkin(const SStringW& name) const;

 private:
  std::map<std::pair<SStringW, int>, SSkinObjBase*> skins_;
};

// Pushed pools first (newest first), then the UI definition's, then the system pool.
class SSkinPoolMgr {
 public:
  static SSkinPoolMgr& getSingleton();
  SSkinObjBase* GetSkin(const SStringW& name, int nScale);
  void PushSkinPool(SSkinPool* pool);
  SSkinPool* PopSkinPool(SSkinPool* pool);
  // The toolkit's own skins ("_skin.sys.*", LoadSystemNamedResource).
  SSkinPool* GetBuiltinSkinPool() { return builtin_; }
  void Reset();

 private:
  std::vector<CAutoRefPtr<SSkinPool>> pushed_;
  CAutoRefPtr<SSkinPool> builtin_ = CAutoRefPtr<SSkinPool>();
  friend class SApplication;
};

}  // namespace SOUI

#define GETSKIN(name, scale) SOUI::SSkinPoolMgr::getSingleton().GetSkin(name, scale)
