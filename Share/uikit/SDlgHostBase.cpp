#include "uikit/SDlgHostBase.h"

#include <algorithm>

#include "DlgOwnerStack.h"
#include "uikit/SMgrTooltip.h"

namespace SOUI {

namespace {

// "TYPE:NAME" split at the first colon, loaded by the application; false without a colon.
bool LoadSrc(const SStringW& src, pugi::xml_document& doc) {
  size_t colon = src.find(L':');
  SApplication* app = SApplication::getSingletonPtr();
  if (colon == SStringW::npos || !app) return false;
  return app->LoadXmlDocument(doc, src.substr(0, colon).c_str(), src.substr(colon + 1).c_str()) != FALSE;
}

SStringW Attr(pugi::xml_node node, const char* name) { return XmlW(node.attribute(name).value()); }

}  // namespace

template <class TBase>
SDlgHostBase<TBase>::SDlgHostBase(LPCWSTR pszResName) : TBase(pszResName), theme_(UiStyleNames::GetSecond().c_str()) {
  stylePool_.Attach(new SStylePool);
}

template <class TBase>
SDlgHostBase<TBase>::~SDlgHostBase() {
  SStylePoolMgr::getSingleton().PopStylePool(stylePool_);
}

template <class TBase>
int SDlgHostBase<TBase>::AddPartWindow(SWindow* pWnd) {
  parts_.push_back(pWnd);
  return static_cast<int>(parts_.size()) - 1;
}

template <class TBase>
void SDlgHostBase<TBase>::RemovePartWindow(SWindow* pWnd) {
  auto at = std::find(parts_.begin(), parts_.end(), pWnd);
  if (at != parts_.end()) parts_.erase(at);
}

template <class TBase>
SMgrTooltip* SDlgHostBase<TBase>::GetToolTip() const {
  return dynamic_cast<SMgrTooltip*>(TBase::GetToolTip());
}

template <class TBase>
BOOL SDlgHostBase<TBase>::InitFromXml(pugi::xml_node xmlNode) {
  if (stylePool_->GetCount() > 0) {
    stylePool_->RemoveAll();
    SStylePoolMgr::getSingleton().PopStylePool(stylePool_);
  }
  LoadThemeStyle(xmlNode.child("themeStyle"), theme_, stylePool_);
  // Class lookups while the tree is made see the theme's classes first.
  if (stylePool_->GetCount() > 0) SStylePoolMgr::getSingleton().PushStylePool(stylePool_);
  return TBase::InitFromXml(xmlNode);
}

template <class TBase>
int SDlgHostBase<TBase>::LoadThemeStyle(pugi::xml_node xmlNode, const SStringW& theme, SStylePool* pool) {
  if (!xmlNode) return -1;
  if (!pool) pool = SUiDef::getSingleton().GetStylePool();
  pugi::xml_document redirected;
  if (LoadSrc(Attr(xmlNode, "src"), redirected)) xmlNode = redirected.child("themeStyle");
  for (pugi::xml_node style : xmlNode.children("style")) {
    if (Attr(style, "theme") != theme) continue;
    SStringW src = Attr(style, "src");
    pugi::xml_document loaded;
    if (src.empty())
      pool->Init(style);
    else if (LoadSrc(src, loaded))
      pool->Init(loaded.child("style"));
    break;
  }
  return 0;
}

template <class TBase>
RECT SDlgHostBase<TBase>::FitMinSize(SIZE minSize, SIZE screen, const RECT& rc) {
  int cx = rc.right - rc.left, cy = rc.bottom - rc.top;
  if (cx < minSize.cx) cx = std::min(minSize.cx, screen.cx);
  if (cy < minSize.cy) cy = std::min(minSize.cy, screen.cy);
  return RECT{rc.left, rc.top, rc.left + cx, rc.top + cy};
}

template <class TBase>
BOOL SDlgHostBase<TBase>::ForwardToParts(UINT uMsg, WPARAM wParam, LPARAM lParam) {
  // A copy: a part's handler may change the list.
  std::vector<SWindow*> parts = parts_;
  for (SWindow* part : parts) {
    BOOL handled = FALSE;
    part->SSendMessage(uMsg, wParam, lParam, &handled);
    if (handled) return TRUE;
  }
  return FALSE;
}

template <class TBase>
void SDlgHostBase<TBase>::ReplaceToolTip() {
  IToolTip* kits = TBase::GetToolTip();
  if (!kits || !replaceToolTip_) return;
  TBase::SetToolTip(nullptr);  // leaves the loop's filters
  if (this->m_tipFactory) this->m_tipFactory->DestroyToolTip(kits);
  TBase::SetToolTip(new SMgrTooltip);
}

template <class TBase>
void SDlgHostBase<TBase>::RemoveToolTip() {
  SMgrTooltip* own = GetToolTip();
  if (!own || !replaceToolTip_) return;
  TBase::SetToolTip(nullptr);
  delete own;
}

template <class TBase>
void SDlgHostBase<TBase>::OnDisplayChange(LPARAM lParam) {
  SIZE minSize = this->m_hostAttr.GetMinSize(this->GetScale());
  if (minSize.cx == 0 || minSize.cy == 0) return;
  RECT rc{};
  ::GetWindowRect(this->m_hWnd, &rc);
  if (minSize.cy <= rc.bottom - rc.top) return;
  RECT fit = FitMinSize(minSize, SIZE{LOWORD(lParam), HIWORD(lParam)}, rc);
  SetWindowPos(this->m_hWnd, nullptr, fit.left, fit.top, fit.right - fit.left, fit.bottom - fit.top,
               SWP_NOZORDER | SWP_NOACTIVATE);
  InvalidateRect(this->m_hWnd, nullptr, FALSE);
}

template class SDlgHostBase<SHostWnd>;
template class SDlgHostBase<SHostDialog>;

}  // namespace SOUI
