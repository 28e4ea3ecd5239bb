#include "uikit/SMenuExRoot2.h"

#include <algorithm>
#include <iterator>

#include "uikit/SMenuEx2.h"
#include "uikit/SMenuExItem2.h"
#include "uikit/SMenuExSep2.h"

namespace SOUI {

namespace {

const wchar_t* const kSkinAttrs[] = {L"itemSkin", L"iconSkin", L"checkSkin", L"arrowSkin", L"sepSkin"};
const wchar_t* const kDefaultSkins[] = {L"_skin.sys.menu.skin", L"", L"_skin.sys.menu.check", L"_skin.sys.menu.arrow",
                                        L"_skin.sys.menu.sep"};
// Separators measure 10,000 wide: children this wide never set the menu's width.
constexpr int kWidestCounted = 2000;

}  // namespace

SMenuExRoot2::SMenuExRoot2(SMenuEx2* pHostMenu) : host_(pHostMenu) {
  itemHeight_ = SLayoutSize(26.0f, SLayoutSize::dp);
  iconBarWidth_ = SLayoutSize(24.0f, SLayoutSize::dp);
  minWidth_ = SLayoutSize(100.0f, SLayoutSize::dp);
  maxWidth_.fSize = -1.0f;
  for (int i = 0; i < kSkins; ++i) {
    skinNames_[i] = kDefaultSkins[i];
    // The built-in skins are drawn at scale 100.
    if (!skinNames_[i].empty()) skins_[i] = GETSKIN(skinNames_[i], 100);
  }
  SWindow::SetAttribute(L"layout", L"vbox", TRUE);
}

HRESULT SMenuExRoot2::SetSkin(int which, const SStringW& name) {
  skinNames_[which] = name;
  skins_[which] = GETSKIN(name, GetScale());
  return S_OK;
}

HRESULT SMenuExRoot2::ParsePair(const SStringW& value, const wchar_t* oneY, SLayoutSize* x, SLayoutSize* y) {
  std::vector<SStringW> parts = SAttr::Split(value, L',');
  if (parts.size() != 1 && parts.size() != 2) return E_INVALIDARG;
  *x = SLayoutSize::Parse(SAttr::Trim(parts[0]));
  *y = parts.size() == 2 ? SLayoutSize::Parse(SAttr::Trim(parts[1])) : (*oneY ? SLayoutSize::Parse(oneY) : *x);
  return S_OK;
}

HRESULT SMenuExRoot2::SetAttribute(const SStringW& name, const SStringW& value, BOOL bLoading) {
  for (int i = 0; i < kSkins; ++i)
    if (SAttr::NameIs(name, kSkinAttrs[i])) return SetSkin(i, value);
  struct Size {
    const wchar_t* name;
    SLayoutSize* member;
  } const sizes[] = {{L"itemHeight", &itemHeight_},
                     {L"iconBarWidth", &iconBarWidth_},
                     {L"textOffset", &textOffset_},
                     {L"minWidth", &minWidth_},
                     {L"maxWidth", &maxWidth_}};
  for (const Size& s : sizes)
    if (SAttr::NameIs(name, s.name)) {
      *s.member = SLayoutSize::Parse(value);
      return bLoading ? S_FALSE : S_OK;
    }
  // A single icon position centres vertically (-1000 px); a single offset is both.
  if (SAttr::NameIs(name, L"iconPos")) return ParsePair(value, L"-1000px", &iconX_, &iconY_);
  if (SAttr::NameIs(name, L"subMenuOffset")) return ParsePair(value, L"", &subX_, &subY_);
  if (SAttr::NameIs(name, L"contextHelpId")) {
    contextHelpId_ = SAttr::Int(value);
    return S_FALSE;
  }
  if (SAttr::NameIs(name, L"itemAlign")) {
    itemAlign_ = SAttr::String(value);
    return S_FALSE;
  }
  return SWindow::SetAttribute(name, value, bLoading);
}

SWindow* SMenuExRoot2::CreateMenuItem(const SStringW& strName) {
  SWindow* made = nullptr;
  if (strName == SMenuExItem2::GetClassName()) {
    made = new SMenuExItem2(host_, ItemSkin());
  } else if (strName == SMenuExSep2::GetClassName()) {
    made = new SMenuExSep2(host_, SepSkin());
  } else if (SApplication* app = SApplication::getSingletonPtr()) {
    made = app->CreateWindowByName(strName.c_str());
  }
  if (!made) return nullptr;
  if (pugi::xml_node def = SUiDef::getSingleton().GetObjDefAttr(strName))
    for (pugi::xml_attribute a : def.attributes()) made->SetAttribute(XmlW(a.name()), XmlW(a.value()), TRUE);
  return made;
}

BOOL SMenuExRoot2::InitFromXml(pugi::xml_node xmlNode) {
  // A submenu described by an item takes the menu-wide settings of the document's first element.
  pugi::xml_node first = xmlNode.root().first_child();
  if (first && first != xmlNode)
    for (pugi::xml_attribute a : first.attributes()) SetAttribute(XmlW(a.name()), XmlW(a.value()), TRUE);
  // The element's own attributes; its children are made here, not by the toolkit. An item's
  // name and id stay the item's, so that searches find the item, not its submenu's root.
  pugi::xml_document own;
  pugi::xml_node self = own.append_child(xmlNode.name());
  const bool itemElement = first && first != xmlNode;
  for (pugi::xml_attribute a : xmlNode.attributes()) {
    const SStringW attr = XmlW(a.name());
    if (!itemElement || (!SAttr::NameIs(attr, L"name") && !SAttr::NameIs(attr, L"id"))) self.append_copy(a);
  }
  if (!SWindow::InitFromXml(self)) return FALSE;
  for (pugi::xml_node node : xmlNode.children()) {
    if (node.type() != pugi::node_element) continue;
    SWindow* w = CreateMenuItem(XmlW(node.name()));
    if (!w) continue;
    InsertChild(w);
    w->SetContainer(GetContainer());
    w->InitFromXml(node);
  }
  SetWindowText(L"");
  RequestRelayout();
  return TRUE;
}

SIZE SMenuExRoot2::GetDesiredSize(int wHint, int hHint) {
  RECT client;
  GetClientRect(&client);
  int w = 0, h = 0;
  for (SWindow* c = GetWindow(GSW_FIRSTCHILD); c; c = c->GetWindow(GSW_NEXTSIBLING)) {
    SIZE sz = c->GetDesiredSize(wHint, hHint);
    if (sz.cx < kWidestCounted) w = std::max<int>(w, sz.cx);
    h += sz.cy;
  }
  RECT m = m_style.GetMargin(GetScale());
  w += m.left + m.right;
  h += m.top + m.bottom;
  if (!maxWidth_.isWrapContent() && maxWidth_.valid() && w > maxWidth_.toPixelSize(GetScale()))
    w = maxWidth_.toPixelSize(GetScale());
  return SIZE{std::max(w, MinWidth()), h};
}

void SMenuExRoot2::LayoutChildren() {
  RECT client;
  GetClientRect(&client);
  int y = client.top;
  for (SWindow* c = GetWindow(GSW_FIRSTCHILD); c; c = c->GetWindow(GSW_NEXTSIBLING)) {
    int h = c->GetDesiredSize(client.right - client.left, client.bottom - client.top).cy;
    c->OnRelayout(RECT{client.left, y, client.right, y + h});
    y += h;
  }
}

void SMenuExRoot2::OnScaleChanged(int nScale) {
  SWindow::OnScaleChanged(nScale);
  for (int i = 0; i < kSkins; ++i)
    if (!skinNames_[i].empty()) skins_[i] = GETSKIN(skinNames_[i], nScale);
}

void SMenuExRoot2::CopySettings(const SMenuExRoot2* pOther) {
  if (!pOther) return;
  itemAlign_ = pOther->itemAlign_;
  for (int i = 0; i < kSkins; ++i) {
    skinNames_[i] = pOther->skinNames_[i];
    skins_[i] = pOther->skins_[i];
  }
  itemHeight_ = pOther->itemHeight_;
  iconBarWidth_ = pOther->iconBarWidth_;
  textOffset_ = pOther->textOffset_;
  iconX_ = pOther->iconX_;
  iconY_ = pOther->iconY_;
  minWidth_ = pOther->minWidth_;
  subX_ = pOther->subX_;
  subY_ = pOther->subY_;
  // The style: margins, colours, font, alignment and the rest, and the non-client skin.
  const SwndStyle& o = pOther->m_style;
  SwndStyle& st = m_style;
  std::copy(std::begin(o.m_crBg), std::end(o.m_crBg), std::begin(st.m_crBg));
  std::copy(std::begin(o.m_crText), std::end(o.m_crText), std::begin(st.m_crText));
  std::copy(std::begin(o.m_rcMargin), std::end(o.m_rcMargin), std::begin(st.m_rcMargin));
  std::copy(std::begin(o.m_rcPadding), std::end(o.m_rcPadding), std::begin(st.m_rcPadding));
  st.m_strFont = o.m_strFont;
  st.m_nAlign = o.m_nAlign;
  st.m_nVAlign = o.m_nVAlign;
  st.m_bDotted = o.m_bDotted;
  st.m_bMultiLines = o.m_bMultiLines;
  st.m_nLineInterval = o.m_nLineInterval;
  st.m_ptRound = o.m_ptRound;
  st.m_byAlpha = o.m_byAlpha;
  st.m_strCursor = o.m_strCursor;
  st.m_strNcSkin = o.m_strNcSkin;
}

SWindow* SMenuExRoot2::NextEnabledItem(SWindow* pFrom, BOOL bDown) const {
  const int first = bDown ? GSW_FIRSTCHILD : GSW_LASTCHILD, sibling = bDown ? GSW_NEXTSIBLING : GSW_PREVSIBLING;
  SWindow* w = pFrom;
  for (UINT step = 0; step < GetChildrenCount(); ++step) {
    SWindow* next = w ? w->GetWindow(sibling) : nullptr;
    w = next ? next : GetWindow(first);
    // Only items can be the current one: other widgets are passed over like disabled items.
    if (w && !w->IsDisabled() && w->IsClass(SMenuExItem2::GetClassName())) return w;
  }
  return nullptr;
}

}  // namespace SOUI
