// Layout sizes, layout parameters and the layouts: positions, boxes and grids.
#include <windows.h>

#include <algorithm>
#include <cmath>

#include "SApp.h"

namespace SOUI {

namespace {

SLayoutSize::Unit g_defUnit = SLayoutSize::px;

bool EndsWith(const SStringW& s, const wchar_t* suffix) {
  size_t n = wcslen(suffix);
  return s.size() >= n && SAttr::NameIs(s.substr(s.size() - n), suffix);
}

int Gravity(const SStringW& v) {
  if (v == L"left" || v == L"top") return G_Left;
  if (v == L"center") return G_Center;
  if (v == L"right" || v == L"bottom") return G_Right;
  if (v == L"fill") return G_Fill;
  return G_Undefined;
}

bool Sizes4(const SStringW& value, SLayoutSize out[4]) {
  std::vector<SLayoutSize> v;
  for (const SStringW& p : SAttr::Split(value, L',')) v.push_back(SLayoutSize::Parse(p));
  if (v.size() == 1)
    v = {v[0], v[0], v[0], v[0]};
  else if (v.size() == 2)
    v = {v[0], v[1], v[0], v[1]};
  else if (v.size() != 4)
    return false;
  std::copy(v.begin(), v.end(), out);
  return true;
}

PosItem ParsePos(const SStringW& text) {
  PosItem item;
  SStringW s = SAttr::Trim(text);
  if (!s.empty()) {
    switch (s[0]) {
      case L'|':
        item.ref = PosItem::Center;
        break;
      case L'[':
        item.ref = PosItem::PrevFar;
        break;
      case L'{':
        item.ref = PosItem::PrevNear;
        break;
      case L'@':
        item.ref = PosItem::Size;
        break;
      case L'-':
        item.ref = PosItem::Far;
        break;
      default:
        item.ref = PosItem::Near;
        break;
    }
    if (item.ref != PosItem::Near) s = s.substr(1);
  }
  item.offset = SLayoutSize::Parse(s);
  return item;
}

}  // namespace

SLayoutSize SLayoutSize::Parse(const SStringW& text) {
  SStringW s = SAttr::Trim(text);
  SLayoutSize r;
  r.set = true;
  r.unit = g_defUnit;
  static const struct {
    const wchar_t* suffix;
    Unit unit;
  } units[] = {{L"dip", dip}, {L"dp", dp}, {L"px", px}, {L"sp", sp}};
  for (const auto& u : units)
    if (EndsWith(s, u.suffix)) {
      r.unit = u.unit;
      s.resize(s.size() - wcslen(u.suffix));
      break;
    }
  // A layout's number is trusted no further than a size a window can have: past it (or not a
  // number at all) it would overflow the pixel arithmetic.
  const double v = std::wcstod(s.c_str(), nullptr);
  r.fSize = std::isfinite(v) ? static_cast<float>(std::clamp(v, -kLargestSize, kLargestSize)) : 0.0f;
  return r;
}

void SLayoutSize::setDefUnit(Unit u) { g_defUnit = u; }
SLayoutSize::Unit SLayoutSize::defUnit() { return g_defUnit; }

int SLayoutSize::toPixelSize(int nScale) const {
  if (isWrapContent()) return WRAP_CONTENT;
  if (isMatchParent()) return MATCH_PARENT;
  if (unit == px) return static_cast<int>(fSize);
  return static_cast<int>(std::floor(fSize * nScale / 100.0 + 0.5));
}

bool SLayoutParam::SetAttribute(const SStringW& name, const SStringW& value, HRESULT* hr) {
  *hr = S_OK;
  if (SAttr::NameIs(name, L"pos")) {
    std::vector<SStringW> parts = SAttr::Split(value, L',');
    if (parts.size() != 2 && parts.size() != 4) {
      *hr = E_INVALIDARG;
      return true;
    }
    nPosCount = static_cast<int>(parts.size());
    for (int i = 0; i < nPosCount; ++i) pos[i] = ParsePos(parts[i]);
  } else if (SAttr::NameIs(name, L"size")) {
    std::vector<SStringW> parts = SAttr::Split(value, L',');
    if (parts.size() != 2) {
      *hr = E_INVALIDARG;
      return true;
    }
    width = SLayoutSize::Parse(parts[0]);
    height = SLayoutSize::Parse(parts[1]);
  } else if (SAttr::NameIs(name, L"width")) {
    width = SLayoutSize::Parse(value);
  } else if (SAttr::NameIs(name, L"height")) {
    height = SLayoutSize::Parse(value);
  } else if (SAttr::NameIs(name, L"offset")) {
    std::vector<SStringW> parts = SAttr::Split(value, L',');
    if (parts.size() != 2) {
      *hr = E_INVALIDARG;
      return true;
    }
    fOffsetX = SAttr::Float(parts[0]);
    fOffsetY = SAttr::Float(parts[1]);
  } else if (SAttr::NameIs(name, L"extend")) {
    if (!Sizes4(value, extend)) *hr = E_INVALIDARG;
  } else if (SAttr::NameIs(name, L"extend_left")) {
    extend[0] = SLayoutSize::Parse(value);
  } else if (SAttr::NameIs(name, L"extend_top")) {
    extend[1] = SLayoutSize::Parse(value);
  } else if (SAttr::NameIs(name, L"extend_right")) {
    extend[2] = SLayoutSize::Parse(value);
  } else if (SAttr::NameIs(name, L"extend_bottom")) {
    extend[3] = SLayoutSize::Parse(value);
  } else if (SAttr::NameIs(name, L"weight")) {
    fWeight = SAttr::Float(value);
  } else if (SAttr::NameIs(name, L"layout_gravity")) {
    nGravity = Gravity(value);
    if (nGravity == G_Undefined) *hr = E_INVALIDARG;
  } else {
    return false;
  }
  return true;
}

bool SLayoutAttrs::SetAttribute(const SStringW& name, const SStringW& value, HRESULT* hr) {
  *hr = S_OK;
  if (SAttr::NameIs(name, L"layout")) {
    if (value == L"vbox")
      type = LAYOUT_VBOX;
    else if (value == L"hbox")
      type = LAYOUT_HBOX;
    else if (value == L"gridLayout")
      type = LAYOUT_GRID;
    else if (value == L"soui" || value.empty())
      type = LAYOUT_POS;
    else
      *hr = E_INVALIDARG;
  } else if (SAttr::NameIs(name, L"gravity")) {
    int g = Gravity(value);
    if (g == G_Undefined || g == G_Fill)
      *hr = E_INVALIDARG;
    else
      nGravity = g;
  } else if (SAttr::NameIs(name, L"interval")) {
    interval = SLayoutSize::Parse(value);
  } else if (SAttr::NameIs(name, L"columnCount")) {
    int n = SAttr::Int(value);
    if (n < 1)
      *hr = E_INVALIDARG;
    else
      nColumns = n;
  } else if (SAttr::NameIs(name, L"xInterval")) {
    xInterval = SLayoutSize::Parse(value);
  } else if (SAttr::NameIs(name, L"yInterval")) {
    yInterval = SLayoutSize::Parse(value);
  } else if (SAttr::NameIs(name, L"xGravity") || SAttr::NameIs(name, L"yGravity")) {
    int g = Gravity(value);
    if (g == G_Undefined)
      *hr = E_INVALIDARG;
    else
      (SAttr::NameIs(name, L"xGravity") ? xGravity : yGravity) = g;
  } else {
    return false;
  }
  return true;
}

// ---- the layouts

namespace {

struct Child {
  SWindow* wnd;
  SLayoutParam* p;
};

int Extent(const RECT& r, bool horz) { return horz ? r.right - r.left : r.bottom - r.top; }

// The pixels of an "offset" fraction of the window's own size: the layout's fraction is any number,
// so they are held within the largest size, as the layout's other numbers are.
int Shift(float fraction, int size) {
  const double v = static_cast<double>(fraction) * size;
  return std::isfinite(v) ? static_cast<int>(std::clamp(v, -SLayoutSize::kLargestSize, SLayoutSize::kLargestSize)) : 0;
}

}  // namespace

class SLayoutEngine {
 public:
  SLayoutEngine(SWindow* parent) : scale_(parent->GetScale()), attrs_(parent->m_layout) {
    for (SWindow* c = parent->m_pFirstChild; c; c = c->m_pNextSibling) {
      if (c->m_bFloat) continue;
      if (!c->IsVisible() && !c->IsDisplay()) continue;
      children_.push_back(Child{c, &c->m_layoutParam});
    }
  }

  void Layout(const RECT& rc) {
    switch (attrs_.type) {
      case LAYOUT_VBOX:
        Box(rc, false);
        break;
      case LAYOUT_HBOX:
        Box(rc, true);
        break;
      case LAYOUT_GRID:
        Grid(rc);
        break;
      default:
        Pos(rc);
        break;
    }
  }

  // widthHint: the width the children have, -1 for any.
  SIZE Measure(int widthHint) {
    switch (attrs_.type) {
      case LAYOUT_VBOX:
        return MeasureBox(false, widthHint);
      case LAYOUT_HBOX:
        return MeasureBox(true, -1);
      case LAYOUT_GRID:
        return MeasureGrid();
      default:
        return MeasurePos();
    }
  }

 private:
  int Px(const SLayoutSize& s) const { return s.valid() ? s.toPixelSize(scale_) : 0; }
  // The child's size along an axis; parentExtent for match parent, desired for wrap content.
  // widthHint: the width already given to a child whose height wraps its content.
  int SizeOf(const Child& c, bool horz, int parentExtent, int widthHint = -1) {
    const SLayoutSize& s = horz ? c.p->width : c.p->height;
    if (s.isMatchParent()) return std::max(0, parentExtent);
    if (s.isWrapContent()) {
      // A child of a given width is as tall as its content at that width.
      const SLayoutSize& w = c.p->width;
      if (!horz && widthHint < 0 && w.valid() && !w.isWrapContent() && !w.isMatchParent()) widthHint = Px(w);
      SIZE d = c.wnd->GetDesiredSize(horz ? -1 : widthHint, -1);
      return horz ? d.cx : d.cy;
    }
    return Px(s);
  }

  void Pos(const RECT& rc) {
    RECT prev{rc.left, rc.top, rc.left, rc.top};
    for (Child& c : children_) {
      RECT r = PosRect(c, rc, prev);
      c.wnd->OnRelayout(r);
      prev = r;
    }
  }

  int Coord(const PosItem& item, bool horz, const RECT& rc, const RECT& prev) const {
    int v = Px(item.offset);
    int nearE = horz ? rc.left : rc.top, farE = horz ? rc.right : rc.bottom;
    switch (item.ref) {
      case PosItem::Far:
        return farE - v;
      case PosItem::Center:
        return (nearE + farE) / 2 + v;
      case PosItem::PrevFar:
        return (horz ? prev.right : prev.bottom) + v;
      case PosItem::PrevNear:
        return (horz ? prev.left : prev.top) + v;
      default:
        return nearE + v;
    }
  }

  RECT PosRect(Child& c, const RECT& rc, const RECT& prev) {
    const SLayoutParam& p = *c.p;
    int x = rc.left, y = rc.top, w, h;
    if (p.nPosCount >= 2) {
      x = Coord(p.pos[0], true, rc, prev);
      y = Coord(p.pos[1], false, rc, prev);
    }
    if (p.nPosCount == 4) {
      w = p.pos[2].ref == PosItem::Size ? Px(p.pos[2].offset) : Coord(p.pos[2], true, rc, prev) - x;
      h = p.pos[3].ref == PosItem::Size ? Px(p.pos[3].offset) : Coord(p.pos[3], false, rc, prev) - y;
    } else {
      w = SizeOf(c, true, rc.right - x);
      h = SizeOf(c, false, rc.bottom - y, c.p->width.isWrapContent() ? -1 : w);
    }
    w = std::max(0, w);
    h = std::max(0, h);
    x += Shift(p.fOffsetX, w);
    y += Shift(p.fOffsetY, h);
    return RECT{x, y, x + w, y + h};
  }

  SIZE MeasurePos() {
    RECT zero{0, 0, 0, 0}, prev = zero;
    SIZE sz{0, 0};
    for (Child& c : children_) {
      bool measurable = true;
      for (int i = 0; i < c.p->nPosCount; ++i)
        if (c.p->pos[i].ref == PosItem::Far || c.p->pos[i].ref == PosItem::Center) measurable = false;
      if (c.p->width.isMatchParent() || c.p->height.isMatchParent()) measurable = false;
      RECT r = PosRect(c, zero, prev);
      prev = r;
      if (!measurable) continue;
      sz.cx = std::max<LONG>(sz.cx, r.right);
      sz.cy = std::max<LONG>(sz.cy, r.bottom);
    }
    return sz;
  }

  // horz: an hbox (children left to right); else a vbox.
  void Box(const RECT& rc, bool horz) {
    int mainExt = Extent(rc, horz), crossExt = Extent(rc, !horz);
    int interval = Px(attrs_.interval);
    std::vector<int> mainSize(children_.size());
    float totalWeight = 0;
    int fixed = 0;
    for (size_t i = 0; i < children_.size(); ++i) {
      Child& c = children_[i];
      // A column's child that wraps its content is no wider than the column, and as tall as its
      // content at that width (a multi-line text wraps).
      int widthHint = -1;
      if (!horz && c.p->width.isWrapContent() && crossExt > 0)
        widthHint = std::min(SizeOf(c, true, crossExt), crossExt);
      mainSize[i] = SizeOf(c, horz, mainExt, widthHint);
      fixed += mainSize[i] + Px(c.p->extend[horz ? 0 : 1]) + Px(c.p->extend[horz ? 2 : 3]);
      if (i) fixed += interval;
      totalWeight += c.p->fWeight > 0 ? c.p->fWeight : 0;
    }
    int remaining = mainExt - fixed;
    if (remaining > 0 && totalWeight > 0) {
      int given = 0;
      size_t lastWeighted = 0;
      for (size_t i = 0; i < children_.size(); ++i)
        if (children_[i].p->fWeight > 0) lastWeighted = i;
      for (size_t i = 0; i < children_.size(); ++i) {
        float wgt = children_[i].p->fWeight;
        if (wgt <= 0) continue;
        int share = i == lastWeighted ? remaining - given : static_cast<int>(remaining * wgt / totalWeight);
        mainSize[i] += share;
        given += share;
      }
    }
    int pos = horz ? rc.left : rc.top;
    for (size_t i = 0; i < children_.size(); ++i) {
      Child& c = children_[i];
      int extNear = Px(c.p->extend[horz ? 0 : 1]), extFar = Px(c.p->extend[horz ? 2 : 3]);
      int crossNearExt = Px(c.p->extend[horz ? 1 : 0]), crossFarExt = Px(c.p->extend[horz ? 3 : 2]);
      int avail = crossExt - crossNearExt - crossFarExt;
      int cross = SizeOf(c, !horz, avail);
      if (!horz && c.p->width.isWrapContent() && avail > 0) cross = std::min(cross, avail);
      int gravity = c.p->nGravity != G_Undefined ? c.p->nGravity : attrs_.nGravity;
      int crossBase = (horz ? rc.top : rc.left) + crossNearExt;
      int crossPos = crossBase;
      if (gravity == G_Center)
        crossPos = crossBase + (avail - cross) / 2;
      else if (gravity == G_Right)
        crossPos = crossBase + avail - cross;
      else if (gravity == G_Fill)
        cross = avail;
      pos += extNear;
      RECT r = horz ? RECT{pos, crossPos, pos + mainSize[i], crossPos + cross}
                    : RECT{crossPos, pos, crossPos + cross, pos + mainSize[i]};
      c.wnd->OnRelayout(r);
      pos += mainSize[i] + extFar + interval;
    }
  }

  // crossHint: the width of a column, -1 for any; as the layout does, a child that wraps its
  // content is no wider than the column and as tall as its content at its width.
  SIZE MeasureBox(bool horz, int crossHint) {
    int mainSum = 0, crossMax = 0, interval = Px(attrs_.interval);
    for (size_t i = 0; i < children_.size(); ++i) {
      Child& c = children_[i];
      int x = SizeOf(c, !horz, 0);
      int widthHint = -1;
      if (!horz && crossHint > 0 && c.p->width.isWrapContent()) x = widthHint = std::min(x, crossHint);
      int m = c.p->width.isMatchParent() && horz ? 0 : SizeOf(c, horz, 0, widthHint);
      mainSum += m + Px(c.p->extend[horz ? 0 : 1]) + Px(c.p->extend[horz ? 2 : 3]) + (i ? interval : 0);
      crossMax = std::max(crossMax, x + Px(c.p->extend[horz ? 1 : 0]) + Px(c.p->extend[horz ? 3 : 2]));
    }
    return horz ? SIZE{mainSum, crossMax} : SIZE{crossMax, mainSum};
  }

  void Grid(const RECT& rc) {
    int n = std::max(1, attrs_.nColumns);
    int xi = Px(attrs_.xInterval), yi = Px(attrs_.yInterval);
    int cellW = (Extent(rc, true) - (n - 1) * xi) / n;
    int y = rc.top;
    for (size_t row = 0; row * n < children_.size(); ++row) {
      size_t first = row * n, last = std::min(children_.size(), first + n);
      int rowH = 0;
      std::vector<SIZE> sizes;
      for (size_t i = first; i < last; ++i) {
        SIZE s{SizeOf(children_[i], true, cellW), SizeOf(children_[i], false, 0)};
        sizes.push_back(s);
        rowH = std::max<int>(rowH, s.cy);
      }
      for (size_t i = first; i < last; ++i) {
        SIZE s = sizes[i - first];
        int cellX = rc.left + static_cast<int>(i - first) * (cellW + xi);
        int w = attrs_.xGravity == G_Fill ? cellW : static_cast<int>(s.cx);
        int h = attrs_.yGravity == G_Fill ? rowH : static_cast<int>(s.cy);
        int x = cellX + (attrs_.xGravity == G_Center ? (cellW - w) / 2 : attrs_.xGravity == G_Right ? cellW - w : 0);
        int yy = y + (attrs_.yGravity == G_Center ? (rowH - h) / 2 : attrs_.yGravity == G_Bottom ? rowH - h : 0);
        children_[i].wnd->OnRelayout(RECT{x, yy, x + w, yy + h});
      }
      y += rowH + yi;
    }
  }

  SIZE MeasureGrid() {
    int n = std::max(1, attrs_.nColumns);
    int xi = Px(attrs_.xInterval), yi = Px(attrs_.yInterval);
    int maxW = 0, height = 0;
    for (size_t row = 0; row * n < children_.size(); ++row) {
      int rowH = 0;
      for (size_t i = row * n; i < std::min(children_.size(), row * n + n); ++i) {
        maxW = std::max(maxW, SizeOf(children_[i], true, 0));
        rowH = std::max(rowH, SizeOf(children_[i], false, 0));
      }
      height += rowH + (row ? yi : 0);
    }
    int cols = static_cast<int>(std::min<size_t>(children_.size(), n));
    return SIZE{cols ? cols * maxW + (cols - 1) * xi : 0, height};
  }

  int scale_;
  const SLayoutAttrs& attrs_;
  std::vector<Child> children_;
};

void SWindow::LayoutChildren() { SLayoutEngine(this).Layout(GetChildrenLayoutRect()); }

SIZE SWindow::MeasureChildren(int wHint, int) { return SLayoutEngine(this).Measure(wHint); }

}  // namespace SOUI
