// Styles, style classes, fonts and the UI definition's values.
#include <windows.h>

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <utility>

#include "SApp.h"

namespace SOUI {

// ---- fonts

FontDesc FontDesc::Parse(const SStringW& text) {
  FontDesc d;
  for (const SStringW& part : SAttr::Split(text, L',')) {
    size_t colon = part.find(L':');
    if (colon == SStringW::npos) continue;
    SStringW key = SAttr::Trim(part.substr(0, colon)), value = SAttr::Trim(part.substr(colon + 1));
    if (SAttr::NameIs(key, L"face")) {
      d.face = value;
      d.hasFace = true;
    } else if (SAttr::NameIs(key, L"size")) {
      d.size = SAttr::Int(value);
      d.hasSize = true;
    } else if (SAttr::NameIs(key, L"bold")) {
      d.bold = SAttr::Bool(value);
    } else if (SAttr::NameIs(key, L"italic")) {
      d.italic = SAttr::Bool(value);
    } else if (SAttr::NameIs(key, L"underline")) {
      d.underline = SAttr::Bool(value);
    } else if (SAttr::NameIs(key, L"strike")) {
      d.strike = SAttr::Bool(value);
    }
  }
  return d;
}

SFontPool& SFontPool::getSingleton() {
  static SFontPool pool;
  return pool;
}

LOGFONTW SFontPool::ToLogFont(const SStringW& desc, int nScale) const {
  FontDesc d = FontDesc::Parse(desc);
  SStringW face = d.hasFace ? d.face : defFace_;
  // A language may re-face the UI font: fonts that keep the default face take its face.
  SApplication* app = SApplication::getSingletonPtr();
  if (!d.hasFace && app && app->GetTranslator()) {
    SStringW langFace = app->GetTranslator()->GetFontFace();
    if (!langFace.empty()) face = langFace;
  }
  int size = d.hasSize ? d.size : defSize_;
  LOGFONTW lf{};
  // In doubles, and held at 32,767 pixels either way: a layout can give any size, and Cairo fails a
  // scaled font from 65,535 pixels on, losing what it had made for it.
  constexpr double kLargestHeight = 32767;
  const double height = std::floor(static_cast<double>(size) * nScale / 100.0 + 0.5);
  lf.lfHeight = -static_cast<LONG>(std::clamp(height, -kLargestHeight, kLargestHeight));
  lf.lfWeight = d.bold ? FW_BOLD : FW_NORMAL;
  lf.lfItalic = d.italic;
  lf.lfUnderline = d.underline;
  lf.lfStrikeOut = d.strike;
  wcsncpy(lf.lfFaceName, face.c_str(), LF_FACESIZE - 1);
  return lf;
}

IFont* SFontPool::GetFont(const SStringW& desc, int nScale) {
  auto key = std::make_pair(desc, nScale);
  auto it = fonts_.find(key);
  if (it != fonts_.end()) return it->second;
  SApplication* app = SApplication::getSingletonPtr();
  if (!app || !app->GetRenderFactory()) return nullptr;
  LOGFONTW lf = ToLogFont(desc, nScale);
  CAutoRefPtr<IFont> font;
  if (!app->GetRenderFactory()->CreateFont(&font, &lf)) return nullptr;
  fonts_[key] = font;
  return font;
}

void SFontPool::UpdateFontsByTranslator() { fonts_.clear(); }

void SFontPool::SetDefaultFont(const SStringW& face, int size) {
  if (!face.empty()) defFace_ = face;
  if (size > 0) defSize_ = size;
  fonts_.clear();
}

void SFontPool::Reset() {
  fonts_.clear();
  defFace_ = L"微软雅黑";
  defSize_ = 14;
}

// ---- window style

namespace {

bool LayoutSizes4(const SStringW& value, SLayoutSize out[4]) {
  std::vector<SStringW> parts = SAttr::Split(value, L',');
  std::vector<SLayoutSize> v;
  for (const SStringW& p : parts) v.push_back(SLayoutSize::Parse(p));
  if (v.size() == 1)
    v = {v[0], v[0], v[0], v[0]};
  else if (v.size() == 2)
    v = {v[0], v[1], v[0], v[1]};
  else if (v.size() != 4)
    return false;
  for (int i = 0; i < 4; ++i) out[i] = v[i];
  return true;
}

// The number of the value's name (exact case); E_INVALIDARG for a name not in the table.
HRESULT Pick(const SStringW& value, std::initializer_list<std::pair<const wchar_t*, int>> names, int* out) {
  for (const auto& [name, number] : names)
    if (value == name) return *out = number, S_OK;
  return E_INVALIDARG;
}

RECT ToRect(const SLayoutSize v[4], int nScale) {
  return RECT{v[0].toPixelSize(nScale), v[1].toPixelSize(nScale), v[2].toPixelSize(nScale), v[3].toPixelSize(nScale)};
}

}  // namespace

COLORREF SwndStyle::GetBkColor(DWORD dwState) const {
  int i = SSkinObjBase::StateIndex(dwState);
  return m_crBg[i] != CR_INVALID ? m_crBg[i] : m_crBg[0];
}

COLORREF SwndStyle::GetTextColor(DWORD dwState) const {
  int i = SSkinObjBase::StateIndex(dwState);
  return m_crText[i] != CR_INVALID ? m_crText[i] : m_crText[0];
}

UINT SwndStyle::GetTextAlign() const {
  UINT f = m_nAlign == Align_Center ? DT_CENTER : m_nAlign == Align_Right ? DT_RIGHT : DT_LEFT;
  if (m_bMultiLines) {
    f |= DT_WORDBREAK;
  } else {
    f |= DT_SINGLELINE;
    f |= m_nVAlign == VAlign_Middle ? DT_VCENTER : m_nVAlign == VAlign_Bottom ? DT_BOTTOM : DT_TOP;
  }
  if (m_bDotted) f |= DT_END_ELLIPSIS;
  return f;
}

IFont* SwndStyle::GetTextFont(int nScale) const { return SFontPool::getSingleton().GetFont(m_strFont, nScale); }
RECT SwndStyle::GetMargin(int nScale) const { return ToRect(m_rcMargin, nScale); }
RECT SwndStyle::GetPadding(int nScale) const { return ToRect(m_rcPadding, nScale); }
int SwndStyle::GetInterHeight(int nScale) const { return m_nLineInterval.toPixelSize(nScale); }

bool SwndStyle::IsLayoutAttribute(const SStringW& name) {
  return SAttr::NameIs(name, L"margin") || SAttr::NameIs(name, L"padding") || SAttr::NameIs(name, L"inset") ||
         SAttr::NameIs(name, L"margin-x") || SAttr::NameIs(name, L"margin-y");
}

HRESULT SwndStyle::OnAttrAlign(const SStringW& value, BOOL) {
  return Pick(value, {{L"left", Align_Left}, {L"center", Align_Center}, {L"right", Align_Right}}, &m_nAlign);
}

HRESULT SwndStyle::OnAttrVAlign(const SStringW& value, BOOL) {
  return Pick(
      value, {{L"top", VAlign_Top}, {L"middle", VAlign_Middle}, {L"center", VAlign_Middle}, {L"bottom", VAlign_Bottom}},
      &m_nVAlign);
}

HRESULT SwndStyle::OnAttrTextMode(const SStringW& value, BOOL) {
  UINT f = static_cast<UINT>(SAttr::Int(value));
  m_nAlign = (f & DT_CENTER) ? Align_Center : (f & DT_RIGHT) ? Align_Right : Align_Left;
  m_nVAlign = (f & DT_VCENTER) ? VAlign_Middle : (f & DT_BOTTOM) ? VAlign_Bottom : VAlign_Top;
  m_bMultiLines = (f & DT_WORDBREAK) != 0;
  // "dotted" is an attribute of its own, often written before the mode: a mode without the
  // ellipsis leaves it as it is.
  if (f & DT_END_ELLIPSIS) m_bDotted = TRUE;
  return S_OK;
}

HRESULT SwndStyle::OnAttrRound(const SStringW& value, BOOL) {
  return SAttr::Point(value, &m_ptRound) ? S_OK : E_INVALIDARG;
}

HRESULT SwndStyle::OnAttrAlpha(const SStringW& value, BOOL) {
  m_byAlpha = static_cast<BYTE>(SAttr::Int(value));
  return S_OK;
}

HRESULT SwndStyle::OnAttrMargin(const SStringW& value, BOOL) {
  return LayoutSizes4(value, m_rcMargin) ? S_OK : E_INVALIDARG;
}

HRESULT SwndStyle::OnAttrPadding(const SStringW& value, BOOL) {
  return LayoutSizes4(value, m_rcPadding) ? S_OK : E_INVALIDARG;
}

// ---- style pools

int SStylePool::Init(pugi::xml_node xmlStyle) {
  if (!xmlStyle) return 0;
  pugi::xml_node copy = doc_.append_copy(xmlStyle);
  int n = 0;
  for (pugi::xml_node c : copy.children("class")) {
    SStringW name = XmlW(c.attribute("name").value());
    if (name.empty()) continue;
    classes_[name] = c;
    ++n;
  }
  return n;
}

pugi::xml_node SStylePool::GetStyle(const SStringW& name) const {
  auto it = classes_.find(name);
  return it == classes_.end() ? pugi::xml_node() : it->second;
}

void SStylePool::RemoveAll() {
  classes_.clear();
  doc_.reset();
}

SStylePoolMgr& SStylePoolMgr::getSingleton() {
  static SStylePoolMgr mgr;
  return mgr;
}

pugi::xml_node SStylePoolMgr::GetStyle(const SStringW& name) {
  for (auto it = pools_.rbegin(); it != pools_.rend(); ++it)
    if (pugi::xml_node n = (*it)->GetStyle(name)) return n;
  return SUiDef::getSingleton().GetStylePool()->GetStyle(name);
}

void SStylePoolMgr::PushStylePool(SStylePool* pool) {
  if (pool) pools_.push_back(CAutoRefPtr<SStylePool>(pool));
}

SStylePool* SStylePoolMgr::PopStylePool(SStylePool* pool) {
  if (pools_.empty()) return nullptr;
  if (pool) {
    for (auto it = pools_.rbegin(); it != pools_.rend(); ++it)
      if (it->Get() == pool) {
        pools_.erase(std::next(it).base());
        return pool;
      }
    return nullptr;
  }
  SStylePool* top = pools_.back();
  pools_.pop_back();
  return top;
}

void SStylePoolMgr::Reset() { pools_.clear(); }

// ---- UI definition

SUiDef& SUiDef::getSingleton() {
  static SUiDef def;
  return def;
}

SUiDef::SUiDef() {
  skinPool_.Attach(new SSkinPool);
  stylePool_.Attach(new SStylePool);
}

void SUiDef::Reset() {
  strings_.clear();
  colors_.clear();
  skinPool_->RemoveAll();
  stylePool_->RemoveAll();
  objAttr_.reset();
}

namespace {

// The node itself, or its src="TYPE:NAME" document's element of the same name.
pugi::xml_node Resolve(pugi::xml_node node, pugi::xml_document* holder) {
  SStringW src = XmlW(node.attribute("src").value());
  if (src.empty()) return node;
  SApplication* app = SApplication::getSingletonPtr();
  if (!app || !app->LoadXmlDocument(*holder, src)) {
    SLogW(SLOG_WARN, L"uidef: cannot load %ls", src.c_str());
    return pugi::xml_node();
  }
  pugi::xml_node n = holder->child(node.name());
  return n ? n : holder->first_child();
}

}  // namespace

BOOL SUiDef::Init(pugi::xml_node root) {
  if (!root) return FALSE;
  Reset();
  if (pugi::xml_node font = root.child("font"))
    SFontPool::getSingleton().SetDefaultFont(XmlW(font.attribute("face").value()), font.attribute("size").as_int(0));
  for (pugi::xml_node n : root.children()) {
    pugi::xml_document holder;
    SStringW kind = XmlW(n.name());
    if (kind == L"font") continue;
    pugi::xml_node body = Resolve(n, &holder);
    if (!body) continue;
    if (kind == L"string")
      LoadStrings(body);
    else if (kind == L"color")
      LoadColors(body);
    else if (kind == L"skin")
      skinPool_->LoadSkins(body);
    else if (kind == L"style")
      stylePool_->Init(body);
    else if (kind == L"objattr")
      objAttr_.append_copy(body);
  }
  return TRUE;
}

void SUiDef::LoadStrings(pugi::xml_node xmlString) {
  for (pugi::xml_node s : xmlString.children())
    if (s.type() == pugi::node_element) strings_[XmlW(s.name())] = XmlW(s.attribute("value").value());
}

void SUiDef::LoadColors(pugi::xml_node xmlColor) {
  for (pugi::xml_node c : xmlColor.children()) {
    COLORREF cr;
    if (c.type() == pugi::node_element && SAttr::Color(XmlW(c.attribute("value").value()), &cr))
      colors_[XmlW(c.name())] = cr;
  }
}

bool SUiDef::GetString(const SStringW& name, SStringW* out) const {
  auto it = strings_.find(name);
  if (it == strings_.end()) return false;
  *out = it->second;
  return true;
}

bool SUiDef::GetColor(const SStringW& name, COLORREF* out) const {
  auto it = colors_.find(name);
  if (it == colors_.end()) return false;
  *out = it->second;
  return true;
}

pugi::xml_node SUiDef::GetObjDefAttr(const SStringW& className) const {
  for (pugi::xml_node objattr : objAttr_.children())
    if (pugi::xml_node n = objattr.child(XmlU(className).c_str())) return n;
  return pugi::xml_node();
}

}  // namespace SOUI
