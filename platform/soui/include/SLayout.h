// Layout sizes and the layout parameters a window carries for its parent's layout.
#pragma once
#include "SObject.h"

namespace SOUI {

// A number with a unit; -1 wrap content, -2 match parent.
class SLayoutSize {
 public:
  enum Unit { px = 0, dp = 1, dip = 2, sp = 3 };
  enum { WRAP_CONTENT = -1, MATCH_PARENT = -2 };

  SLayoutSize() = default;
  SLayoutSize(float v, Unit u) : fSize(v), unit(u) {}
  // A number past this many pixels either way is held there: no window is that large.
  static constexpr double kLargestSize = 1e6;
  // "31", "31dp", "1.5sp", "-1", "-2"; a bare number takes the default unit. A number past
  // kLargestSize either way is held at it; one that is not finite is 0.
  static SLayoutSize Parse(const SStringW& text);
  // The default unit of bare numbers (px until changed).
  static void setDefUnit(Unit u);
  static Unit defUnit();

  bool isWrapContent() const { return fSize == -1.0f; }
  bool isMatchParent() const { return fSize == -2.0f; }
  bool isSpecifiedSize() const { return fSize >= 0.0f; }
  // px: the integer part; others: floor(v x scale / 100 + 0.5).
  int toPixelSize(int nScale) const;
  bool valid() const { return set; }

  float fSize = 0.0f;
  Unit unit = px;
  bool set = false;
};

// One coordinate of "pos": a reference and a distance.
struct PosItem {
  enum Ref { Near, Far, Center, PrevFar, PrevNear, Size };
  Ref ref = Near;
  SLayoutSize offset;
};

// Everything a parent's layout may read of a child: "pos", "size"/"width"/"height", "offset",
// box "extend…", "weight", "layout_gravity"; grid cells use the size.
struct SLayoutParam {
  int nPosCount = 0;
  PosItem pos[4];
  SLayoutSize width, height;  // wrap content unless given
  float fOffsetX = 0.0f, fOffsetY = 0.0f;
  SLayoutSize extend[4];  // left, top, right, bottom
  float fWeight = 0.0f;
  int nGravity = -1;  // -1: the parent's gravity

  SLayoutParam() { width.fSize = height.fSize = -1.0f; }
  // S_FALSE-style: true when the name is a layout parameter (handled, or rejected in *hr).
  bool SetAttribute(const SStringW& name, const SStringW& value, HRESULT* hr);
};

enum LayoutType { LAYOUT_POS = 0, LAYOUT_VBOX, LAYOUT_HBOX, LAYOUT_GRID };
enum { G_Undefined = -1, G_Left = 0, G_Top = 0, G_Center = 1, G_Right = 2, G_Bottom = 2, G_Fill = 3 };

// The container side: "layout", box "gravity"/"interval", grid columns and intervals.
struct SLayoutAttrs {
  LayoutType type = LAYOUT_POS;
  int nGravity = G_Left;
  SLayoutSize interval;
  int nColumns = 1;
  SLayoutSize xInterval, yInterval;
  int xGravity = G_Left, yGravity = G_Top;
  bool SetAttribute(const SStringW& name, const SStringW& value, HRESULT* hr);
};

}  // namespace SOUI
