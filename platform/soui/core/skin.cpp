// Skins and skin pools.
#include <windows.h>

#include <cmath>
#include <typeinfo>

#include "SApp.h"
#include "qx/draw.h"

namespace SOUI {

namespace {

BYTE Mul(BYTE a, BYTE b) { return static_cast<BYTE>((a * b + 127) / 255); }
int ScaleInt(int v, int to, int from) { return from ? static_cast<int>(std::lround(double(v) * to / from)) : v; }
RECT ScaleRect(const RECT& r, int to, int from) {
  return RECT{ScaleInt(r.left, to, from), ScaleInt(r.top, to, from), ScaleInt(r.right, to, from),
              ScaleInt(r.bottom, to, from)};
}
bool MarginOf(const SStringW& value, RECT* out) { return SAttr::Rect(value, out); }

}  // namespace

// ---- base

int SSkinObjBase::StateIndex(DWORD dwState) {
  if (dwState & WndState_Disable) return 3;
  if (dwState & (WndState_PushDown | WndState_Check)) return 2;
  if (dwState & WndState_Hover) return 1;
  return 0;
}

void SSkinObjBase::DrawByIndex(IRenderTarget* pRT, LPCRECT rcDraw, int iState, BYTE byAlpha) {
  if (!pRT || !rcDraw) return;
  if (iState < 0 || iState >= GetStates()) iState = 0;
  _DrawByIndex(pRT, rcDraw, iState, Mul(byAlpha, alpha_));
}

void SSkinObjBase::DrawByState(IRenderTarget* pRT, LPCRECT rcDraw, DWORD dwState, BYTE byAlpha) {
  DrawByIndex(pRT, rcDraw, StateIndex(dwState), byAlpha);
}

SSkinObjBase* SSkinObjBase::Scale(int nScale) {
  SApplication* app = SApplication::getSingletonPtr();
  SSkinObjBase* skin = app ? app->CreateSkinByName(GetObjectClass()) : nullptr;
  if (!skin) return nullptr;
  // The name may have been registered again for another class since this skin was made.
  if (typeid(*skin) != typeid(*this)) {
    skin->Release();
    return nullptr;
  }
  _Scale(skin, nScale);
  return skin;
}

void SSkinObjBase::_Scale(SSkinObjBase* pNew, int nScale) {
  pNew->name_ = name_;
  pNew->alpha_ = alpha_;
  pNew->enableColorize_ = enableColorize_;
  pNew->scale_ = nScale;
}

// ---- imglist

HRESULT SSkinImgList::OnAttrSrc(const SStringW& value, BOOL) {
  SApplication* app = SApplication::getSingletonPtr();
  if (!app || value.find(L':') == SStringW::npos) return E_INVALIDARG;
  CAutoRefPtr<IBitmap> bmp;
  bmp.Attach(app->LoadImage(value));
  if (!bmp) {
    SLogW(SLOG_WARN, L"skin %ls: no image %ls", name_.c_str(), value.c_str());
    return E_FAIL;
  }
  image_ = bmp;
  return S_OK;
}

SIZE SSkinImgList::GetSkinSize() const {
  if (!image_) return SIZE{0, 0};
  int n = states_ > 0 ? states_ : 1;
  SIZE sz = image_->Size();
  if (vertical_)
    sz.cy /= n;
  else
    sz.cx /= n;
  return sz;
}

RECT SSkinImgList::StateRect(int iState) const {
  SIZE sz = GetSkinSize();
  if (vertical_) return RECT{0, iState * sz.cy, sz.cx, (iState + 1) * sz.cy};
  return RECT{iState * sz.cx, 0, (iState + 1) * sz.cx, sz.cy};
}

void SSkinImgList::_DrawByIndex(IRenderTarget* pRT, LPCRECT rcDraw, int iState, BYTE byAlpha) {
  if (!image_) return;
  RECT src = StateRect(iState);
  pRT->DrawBitmapEx(rcDraw, image_, &src, MAKELONG(tile_ ? EM_TILE : EM_STRETCH, kMedium_FilterLevel), byAlpha);
}

void SSkinImgList::_Scale(SSkinObjBase* pNew, int nScale) {
  SSkinObjBase::_Scale(pNew, nScale);
  auto* p = static_cast<SSkinImgList*>(pNew);
  p->states_ = states_;
  p->vertical_ = vertical_;
  p->tile_ = tile_;
  if (image_) {
    CAutoRefPtr<IBitmap> scaled;
    int w = ScaleInt(static_cast<int>(image_->Width()), nScale, scale_);
    int h = ScaleInt(static_cast<int>(image_->Height()), nScale, scale_);
    if (SUCCEEDED(image_->Scale(&scaled, w, h, kHigh_FilterLevel))) p->image_ = scaled;
  }
}

// ---- imgframe

HRESULT SSkinImgFrame::OnAttrMargin(const SStringW& value, BOOL) {
  return MarginOf(value, &margin_) ? S_OK : E_INVALIDARG;
}

void SSkinImgFrame::_DrawByIndex(IRenderTarget* pRT, LPCRECT rcDraw, int iState, BYTE byAlpha) {
  if (!image_) return;
  RECT src = StateRect(iState);
  pRT->DrawBitmap9Patch(rcDraw, image_, &src, &margin_, MAKELONG(tile_ ? EM_TILE : EM_STRETCH, kMedium_FilterLevel),
                        byAlpha);
}

void SSkinImgFrame::_Scale(SSkinObjBase* pNew, int nScale) {
  SSkinImgList::_Scale(pNew, nScale);
  static_cast<SSkinImgFrame*>(pNew)->margin_ = ScaleRect(margin_, nScale, scale_);
}

// ---- colorrect

HRESULT SSkinColorRect::OnAttrCorner(const SStringW& value, BOOL) {
  return SAttr::Point(value, &corner_) ? S_OK : E_INVALIDARG;
}

void SSkinColorRect::_DrawByIndex(IRenderTarget* pRT, LPCRECT rc, int iState, BYTE byAlpha) {
  std::shared_ptr<qx::draw::Canvas> canvas = qx::draw::TargetCanvas(pRT);
  if (!canvas) return;
  auto pick = [iState](const COLORREF* v) { return v[iState] != CR_INVALID ? v[iState] : v[0]; };
  auto withAlpha = [byAlpha](COLORREF c) {
    return (c & 0x00FFFFFF) | (static_cast<COLORREF>(Mul(static_cast<BYTE>(c >> 24), byAlpha)) << 24);
  };
  qx::draw::Canvas::Paint paint(*canvas);
  if (paint.empty()) return;
  cairo_t* cr = paint.cr();
  double l = rc->left, t = rc->top, w = rc->right - rc->left, h = rc->bottom - rc->top;
  COLORREF fill = pick(fill_);
  if (fill != CR_INVALID && qx::draw::SetToolkitColor(cr, withAlpha(fill))) {
    qx::draw::RoundRectPath(cr, l, t, w, h, corner_.x, corner_.y);
    cairo_fill(cr);
  }
  COLORREF border = pick(border_);
  if (borderWidth_ > 0.0f && border != CR_INVALID && qx::draw::SetToolkitColor(cr, withAlpha(border))) {
    // The border lies inside the rectangle: its path runs half a width in.
    double half = borderWidth_ / 2.0;
    qx::draw::RoundRectPath(cr, l + half, t + half, w - borderWidth_, h - borderWidth_, std::max(0.0, corner_.x - half),
                            std::max(0.0, corner_.y - half));
    cairo_set_line_width(cr, borderWidth_);
    cairo_stroke(cr);
  }
}

void SSkinColorRect::_Scale(SSkinObjBase* pNew, int nScale) {
  SSkinObjBase::_Scale(pNew, nScale);
  auto* p = static_cast<SSkinColorRect*>(pNew);
  for (int i = 0; i < 4; ++i) {
    p->fill_[i] = fill_[i];
    p->border_[i] = border_[i];
  }
  p->corner_ = POINT{ScaleInt(corner_.x, nScale, scale_), ScaleInt(corner_.y, nScale, scale_)};
  p->borderWidth_ = scale_ ? borderWidth_ * nScale / scale_ : borderWidth_;
}

// ---- scrollbar

HRESULT SSkinScrollbar::OnAttrMargin(const SStringW& value, BOOL) {
  return MarginOf(value, &margin_) ? S_OK : E_INVALIDARG;
}

SIZE SSkinScrollbar::GetSkinSize() const {
  if (!image_) return SIZE{0, 0};
  return SIZE{static_cast<LONG>(image_->Width() / 4), static_cast<LONG>(image_->Height() / 8)};
}

RECT SSkinScrollbar::PartRect(int nPart, int nState, BOOL bVertical) const {
  SIZE sz = GetSkinSize();
  if (nState < 0 || nState > 3) nState = 0;
  int row = (bVertical ? 0 : 4) + (nPart & 3);
  return RECT{nState * sz.cx, row * sz.cy, (nState + 1) * sz.cx, (row + 1) * sz.cy};
}

void SSkinScrollbar::DrawByPart(IRenderTarget* pRT, LPCRECT rcDraw, int nPart, int nState, BOOL bVertical,
                                BYTE byAlpha) {
  if (!image_ || !pRT || !rcDraw) return;
  RECT src = PartRect(nPart, nState, bVertical);
  pRT->DrawBitmap9Patch(rcDraw, image_, &src, &margin_, MAKELONG(EM_STRETCH, kMedium_FilterLevel),
                        Mul(byAlpha, alpha_));
}

void SSkinScrollbar::_DrawByIndex(IRenderTarget* pRT, LPCRECT rcDraw, int iState, BYTE byAlpha) {
  if (!image_) return;
  RECT src = PartRect(SB_PART_THUMB, iState, TRUE);
  pRT->DrawBitmap9Patch(rcDraw, image_, &src, &margin_, MAKELONG(EM_STRETCH, kMedium_FilterLevel), byAlpha);
}

void SSkinScrollbar::_Scale(SSkinObjBase* pNew, int nScale) {
  SSkinImgList::_Scale(pNew, nScale);
  auto* p = static_cast<SSkinScrollbar*>(pNew);
  p->margin_ = ScaleRect(margin_, nScale, scale_);
  p->hasArrow_ = hasArrow_;
}

// ---- pools

SSkinPool::~SSkinPool() { RemoveAll(); }

int SSkinPool::LoadSkins(pugi::xml_node xmlSkin) {
  SApplication* app = SApplication::getSingletonPtr();
  if (!xmlSkin || !app) return 0;
  int n = 0;
  for (pugi::xml_node node : xmlSkin.children()) {
    if (node.type() != pugi::node_element) continue;
    SSkinObjBase* skin = app->CreateSkinByName(XmlW(node.name()).c_str());
    if (!skin) {
      SLogW(SLOG_WARN, L"unknown skin class: %ls", XmlW(node.name()).c_str());
      continue;
    }
    skin->InitFromXml(node);
    if (!*skin->GetName()) {
      skin->Release();
      continue;
    }
    if (AddSkin(skin)) ++n;
    skin->Release();
  }
  return n;
}

BOOL SSkinPool::AddSkin(SSkinObjBase* pSkin) {
  if (!pSkin || !*pSkin->GetName()) return FALSE;
  // A skin of that name replaces the old one and every scaled copy of it.
  for (auto it = skins_.begin(); it != skins_.end();) {
    if (it->first.first == SStringW(pSkin->GetName())) {
      it->second->Release();
      it = skins_.erase(it);
    } else {
      ++it;
    }
  }
  pSkin->AddRef();
  skins_[{pSkin->GetName(), 0}] = pSkin;
  return TRUE;
}

BOOL SSkinPool::RemoveSkin(SSkinObjBase* pSkin) {
  if (!pSkin) return FALSE;
  bool found = false;
  for (auto it = skins_.begin(); it != skins_.end();) {
    if (it->first.first == SStringW(pSkin->GetName())) {
      it->second->Release();
      it = skins_.erase(it);
      found = true;
    } else {
      ++it;
    }
  }
  return found;
}

void SSkinPool::RemoveAll() {
  for (auto& [key, skin] : skins_) skin->Release();
  skins_.clear();
}

bool SSkinPool::HasSkin(const SStringW& name) const { return skins_.count({name, 0}) != 0; }

SSkinObjBase* SSkinPool::GetSkin(const SStringW& name, int nScale) {
  auto base = skins_.find({name, 0});
  if (base == skins_.end()) return nullptr;
  if (base->second->GetScale() == nScale) return base->second;
  auto scaled = skins_.find({name, nScale});
  if (scaled != skins_.end()) return scaled->second;
  SSkinObjBase* skin = base->second->Scale(nScale);
  if (!skin) return base->second;
  skins_[{name, nScale}] = skin;
  return skin;
}

// ---- the toolkit's menu skins

namespace {

constexpr COLORREF kMenuSelection = RGBA(0xCC, 0xE4, 0xF7, 0xFF);
constexpr COLORREF kMenuMark = RGBA(0x33, 0x33, 0x33, 0xFF);
constexpr COLORREF kMenuMarkHover = RGBA(0x00, 0x66, 0xCC, 0xFF);
constexpr COLORREF kMenuLine = RGBA(0xD0, 0xD0, 0xD0, 0xFF);

COLORREF WithAlpha(COLORREF c, BYTE a) { return (c & 0x00FFFFFF) | (static_cast<COLORREF>(Mul(a, c >> 24)) << 24); }

void Fill(IRenderTarget* pRT, int l, int t, int r, int b, COLORREF c) {
  RECT rc{l, t, r, b};
  pRT->FillSolidRect(&rc, c);
}

// A tick, a dot, a ring, an arrow: rows of rectangles in a 16 x 16 cell at (x, y).
void DrawMark(IRenderTarget* pRT, int x, int y, int kind, COLORREF c) {
  switch (kind) {
    case 0:  // check
      for (int i = 0; i < 3; ++i) Fill(pRT, x + 3 + i, y + 8 + i, x + 5 + i, y + 10 + i, c);
      for (int i = 0; i < 6; ++i) Fill(pRT, x + 6 + i, y + 9 - i, x + 8 + i, y + 11 - i, c);
      break;
    case 1:  // radio on
      Fill(pRT, x + 6, y + 5, x + 10, y + 11, c);
      Fill(pRT, x + 5, y + 6, x + 11, y + 10, c);
      break;
    case 2:  // radio off
      Fill(pRT, x + 6, y + 4, x + 10, y + 5, c);
      Fill(pRT, x + 6, y + 11, x + 10, y + 12, c);
      Fill(pRT, x + 4, y + 6, x + 5, y + 10, c);
      Fill(pRT, x + 11, y + 6, x + 12, y + 10, c);
      break;
    default:  // arrow pointing right
      for (int i = 0; i < 4; ++i) Fill(pRT, x + 6 + i, y + 4 + i, x + 7 + i, y + 12 - i, c);
      break;
  }
}

}  // namespace

int SSkinSysMenu::GetStates() const {
  static const int states[] = {3, 3, 2, 1};
  return states[kind_];
}

SIZE SSkinSysMenu::GetSkinSize() const {
  if (kind_ == kCheck || kind_ == kArrow) return SIZE{16, 16};
  return kind_ == kSep ? SIZE{1, 1} : SIZE{0, 0};
}

void SSkinSysMenu::_DrawByIndex(IRenderTarget* pRT, LPCRECT rc, int iState, BYTE byAlpha) {
  const int cy = rc->top + (rc->bottom - rc->top - 16) / 2;
  switch (kind_) {
    case kItem:
      if (iState == 1) pRT->FillSolidRect(rc, WithAlpha(kMenuSelection, byAlpha));
      break;
    case kCheck:
      DrawMark(pRT, rc->left, rc->top, iState, WithAlpha(kMenuMark, byAlpha));
      break;
    case kArrow:
      DrawMark(pRT, rc->left + (rc->right - rc->left - 16) / 2, cy, 3,
               WithAlpha(iState == 1 ? kMenuMarkHover : kMenuMark, byAlpha));
      break;
    case kSep: {
      const int y = rc->top + (rc->bottom - rc->top - 1) / 2;
      Fill(pRT, rc->left, y, rc->right, y + 1, WithAlpha(kMenuLine, byAlpha));
      break;
    }
  }
}

void SSkinSysMenu::AddTo(SSkinPool* pool) {
  static const struct {
    const wchar_t* name;
    Kind kind;
  } kSkins[] = {{L"_skin.sys.menu.skin", kItem},
                {L"_skin.sys.menu.check", kCheck},
                {L"_skin.sys.menu.arrow", kArrow},
                {L"_skin.sys.menu.sep", kSep}};
  for (const auto& k : kSkins) {
    auto* skin = new SSkinSysMenu(k.kind);
    skin->SetName(k.name);
    pool->AddSkin(skin);
    skin->Release();
  }
}

SSkinPoolMgr& SSkinPoolMgr::getSingleton() {
  static SSkinPoolMgr mgr;
  if (!mgr.builtin_) mgr.builtin_.Attach(new SSkinPool);
  return mgr;
}

SSkinObjBase* SSkinPoolMgr::GetSkin(const SStringW& name, int nScale) {
  if (name.empty()) return nullptr;
  for (auto it = pushed_.rbegin(); it != pushed_.rend(); ++it)
    if ((*it)->HasSkin(name)) return (*it)->GetSkin(name, nScale);
  if (SSkinPool* def = SUiDef::getSingleton().GetSkinPool(); def && def->HasSkin(name))
    return def->GetSkin(name, nScale);
  return builtin_->GetSkin(name, nScale);
}

void SSkinPoolMgr::PushSkinPool(SSkinPool* pool) {
  if (pool) pushed_.push_back(CAutoRefPtr<SSkinPool>(pool));
}

SSkinPool* SSkinPoolMgr::PopSkinPool(SSkinPool* pool) {
  for (auto it = pushed_.rbegin(); it != pushed_.rend(); ++it)
    if (!pool || it->Get() == pool) {
      SSkinPool* p = *it;
      pushed_.erase(std::next(it).base());
      return p;
    }
  return nullptr;
}

void SSkinPoolMgr::Reset() {
  pushed_.clear();
  builtin_->RemoveAll();
}

}  // namespace SOUI
