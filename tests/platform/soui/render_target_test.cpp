// The render target by pixel probes: fills, outlines, lines, clips, layers, bitmaps, regions.
#include "draw_support.h"

namespace {

using namespace drawtest;

constexpr uint32_t kRed = 0xFFFF0000u, kGreen = 0xFF00FF00u, kBlue = 0xFF0000FFu;

TEST(RenderTarget, SolidFillsBlendByAlphaAndAlphaZeroDrawsNothing) {
  Factory f;
  struct Case {
    COLORREF fill, background;
    uint32_t want;
  } cases[] = {
      {RGBA(255, 0, 0, 255), RGBA(255, 255, 255, 255), kRed},
      {RGBA(255, 0, 0, 128), RGBA(255, 255, 255, 255), 0xFFFF7F7Fu},
      {RGBA(255, 0, 0, 128), RGBA(0, 0, 0, 0), 0x80800000u},
      {RGBA(0, 0, 255, 0), RGBA(255, 255, 255, 255), kWhite},
  };
  for (const Case& c : cases) {
    auto rt = f.Target(4, 4, c.background);
    RECT r{0, 0, 4, 4};
    rt->FillSolidRect(&r, c.fill);
    EXPECT_TRUE(Near(Px(rt, 2, 2), c.want)) << std::hex << c.fill;
  }
}

TEST(RenderTarget, RoundedRectangleWithOnePixelBorder) {
  Factory f;
  auto rt = f.Target(100, 100);
  RECT r{10, 10, 90, 90};
  CAutoRefPtr<IPen> pen;
  rt->CreatePen(PS_SOLID, RGBA(0x33, 0x33, 0x33, 0xFF), 1, &pen);
  rt->SelectObject(pen);
  rt->FillSolidRoundRect(&r, POINT{8, 8}, RGBA(0x2F, 0x97, 0xFF, 0xFF));
  rt->DrawRoundRect(&r, POINT{8, 8});
  EXPECT_EQ(Px(rt, 10, 10), kWhite);       // outside the corner's curve
  EXPECT_EQ(Px(rt, 50, 10), 0xFF333333u);  // top border row
  EXPECT_EQ(Px(rt, 89, 50), 0xFF333333u);  // right border column
  EXPECT_EQ(Px(rt, 50, 11), 0xFF2F97FFu);  // just inside: the fill
  EXPECT_EQ(Px(rt, 50, 50), 0xFF2F97FFu);  // interior
  EXPECT_EQ(Px(rt, 50, 9), kWhite);        // nothing outside the rectangle
  EXPECT_EQ(Px(rt, 90, 50), kWhite);
}

TEST(RenderTarget, OnePixelLineCoversOneRow) {
  Factory f;
  auto rt = f.Target(80, 40);
  POINT pts[] = {{10, 20}, {60, 20}};
  rt->DrawLines(pts, 2);
  for (int x = 10; x < 60; ++x) EXPECT_EQ(Px(rt, x, 20), 0xFF000000u) << x;
  EXPECT_EQ(Px(rt, 30, 19), kWhite);
  EXPECT_EQ(Px(rt, 30, 21), kWhite);
  EXPECT_EQ(Px(rt, 60, 20), kWhite);  // the end point is not drawn, as in GDI
  EXPECT_EQ(Px(rt, 9, 20), kWhite);
}

TEST(RenderTarget, NestedClipsIntersectAndPopRestores) {
  Factory f;
  auto rt = f.Target(100, 100);
  RECT a{10, 10, 50, 50}, b{30, 30, 80, 80}, all{0, 0, 100, 100}, box;
  rt->PushClipRect(&a, RGN_AND);
  rt->PushClipRect(&b, RGN_AND);
  rt->GetClipBox(&box);
  EXPECT_EQ(box.left, 30);
  EXPECT_EQ(box.bottom, 50);
  rt->FillSolidRect(&all, RGBA(255, 0, 0, 255));
  EXPECT_EQ(Px(rt, 40, 40), kRed);
  EXPECT_EQ(Px(rt, 20, 20), kWhite);
  EXPECT_EQ(Px(rt, 60, 60), kWhite);
  rt->PopClip();
  rt->GetClipBox(&box);
  EXPECT_EQ(box.left, 10);
  EXPECT_EQ(box.right, 50);
  rt->FillSolidRect(&all, RGBA(0, 255, 0, 255));
  EXPECT_EQ(Px(rt, 20, 20), kGreen);
  EXPECT_EQ(Px(rt, 60, 60), kWhite);
  rt->PopClip();
  // The origin moves drawing and the clip box reads in moved coordinates.
  rt->OffsetViewportOrg(5, 5);
  RECT c{0, 0, 10, 10};
  rt->PushClipRect(&c, RGN_AND);
  rt->GetClipBox(&box);
  EXPECT_EQ(box.left, 0);
  EXPECT_EQ(box.right, 10);
  rt->FillSolidRect(&all, RGBA(0, 0, 255, 255));
  EXPECT_EQ(Px(rt, 5, 5), kBlue);
  EXPECT_EQ(Px(rt, 15, 15), kGreen);  // drawn before, outside the moved clip
  EXPECT_EQ(Px(rt, 4, 4), kWhite);
}

TEST(RenderTarget, EllipseClipSparesCornersAndAgreesWithHitTests) {
  Factory f;
  auto rt = f.Target(100, 100, RGBA(0, 0, 0, 0));
  CAutoRefPtr<IRegion> rgn;
  rt->CreateRegion(&rgn);
  RECT e{0, 0, 100, 100}, all{0, 0, 100, 100};
  rgn->CombineEllipse(&e, RGN_COPY);
  rt->PushClipRegion(rgn, RGN_AND);
  rt->FillSolidRect(&all, RGBA(255, 0, 0, 255));
  EXPECT_EQ(Px(rt, 50, 50), kRed);
  EXPECT_EQ(Px(rt, 2, 2), 0u);
  EXPECT_EQ(Px(rt, 97, 97), 0u);
  for (int y = 0; y < 100; y += 7)
    for (int x = 0; x < 100; ++x)
      EXPECT_EQ(rgn->PtInRegion(POINT{x, y}) != FALSE, A(Px(rt, x, y)) >= 128) << x << "," << y;
  rt->PopClip();
}

TEST(RenderTarget, LayerBlendsAtItsAlpha) {
  Factory f;
  auto rt = f.Target(40, 40);
  RECT layer{0, 0, 20, 40}, all{0, 0, 40, 40};
  rt->PushLayer(&layer, 128);
  rt->FillSolidRect(&all, RGBA(0, 0, 0, 255));
  rt->PopLayer();
  EXPECT_TRUE(Near(Px(rt, 10, 10), 0xFF7F7F7Fu));
  EXPECT_EQ(Px(rt, 30, 10), kWhite);
}

TEST(RenderTarget, DrawBitmapExModesAndFilters) {
  Factory f;
  auto bmp = f.Bitmap(2, 2, {kRed, kGreen, kBlue, kWhite});
  RECT dst{0, 0, 20, 20};
  struct Case {
    int mode, filter;
    POINT at;
    uint32_t want;
  } cases[] = {
      {EM_STRETCH, 0, {4, 4}, kRed},    {EM_STRETCH, 0, {9, 4}, kRed},  // filter 0: hard edge at 10
      {EM_STRETCH, 0, {10, 4}, kGreen}, {EM_STRETCH, 0, {14, 14}, kWhite},
      {EM_NULL, 0, {1, 0}, kGreen},     {EM_NULL, 0, {3, 3}, 0u},  // own size: the rest stays
      {EM_TILE, 0, {2, 0}, kRed},       {EM_TILE, 0, {3, 3}, kWhite},
  };
  for (const Case& c : cases) {
    auto rt = f.Target(20, 20, RGBA(0, 0, 0, 0));
    rt->DrawBitmapEx(&dst, bmp, nullptr, MAKELONG(c.mode, c.filter), 255);
    EXPECT_EQ(Px(rt, c.at.x, c.at.y), c.want) << c.mode << " at " << c.at.x << "," << c.at.y;
  }
  // A smoothing filter blends across the edge.
  auto rt = f.Target(20, 20, RGBA(0, 0, 0, 0));
  rt->DrawBitmapEx(&dst, bmp, nullptr, MAKELONG(EM_STRETCH, 2), 255);
  uint32_t mid = Px(rt, 10, 2);
  EXPECT_GT(R(mid), 0);
  EXPECT_GT(G(mid), 0);
}

TEST(RenderTarget, BitmapAtHalfAlphaIsPremultipliedBlend) {
  Factory f;
  auto rt = f.Target(10, 10);
  auto bmp = f.Bitmap(1, 1, {kRed});
  RECT dst{0, 0, 10, 10};
  rt->DrawBitmapEx(&dst, bmp, nullptr, MAKELONG(EM_STRETCH, 0), 128);
  EXPECT_TRUE(Near(Px(rt, 5, 5), 0xFFFF7F7Fu));
  // A half-transparent premultiplied pixel over white.
  auto half = f.Bitmap(1, 1, {0x80800000u});
  auto rt2 = f.Target(10, 10);
  rt2->DrawBitmapEx(&dst, half, nullptr, MAKELONG(EM_STRETCH, 0), 255);
  EXPECT_TRUE(Near(Px(rt2, 5, 5), 0xFFFF7F7Fu));
}

TEST(RenderTarget, NinePatchKeepsCornersAndNeverOverlaps) {
  Factory f;
  std::vector<uint32_t> px(30 * 30);
  for (int y = 0; y < 30; ++y)
    for (int x = 0; x < 30; ++x) {
      bool mx = x >= 10 && x < 20, my = y >= 10 && y < 20;
      px[size_t(y * 30 + x)] = (!mx && !my) ? kRed : (mx && my) ? kBlue : kGreen;
    }
  auto patch = f.Bitmap(30, 30, px);
  RECT margins{10, 10, 10, 10};
  for (SIZE sz : {SIZE{40, 40}, SIZE{120, 60}, SIZE{240, 90}}) {
    auto rt = f.Target(260, 100);
    RECT d{5, 5, 5 + sz.cx, 5 + sz.cy};
    rt->DrawBitmap9Patch(&d, patch, nullptr, &margins, MAKELONG(EM_STRETCH, 0), 255);
    for (POINT c : {POINT{d.left, d.top}, POINT{d.right - 10, d.top}, POINT{d.left, d.bottom - 10},
                    POINT{d.right - 10, d.bottom - 10}})
      for (int k = 0; k < 10; ++k) EXPECT_EQ(Px(rt, c.x + k, c.y + k), kRed) << sz.cx << " corner " << c.x;
    EXPECT_EQ(Px(rt, d.left + 10, d.top + 5), kGreen);
    EXPECT_EQ(Px(rt, d.left + 5, d.bottom - 11), kGreen);
    EXPECT_EQ(Px(rt, (d.left + d.right) / 2, (d.top + d.bottom) / 2), kBlue);
    EXPECT_EQ(Px(rt, d.right, d.top), kWhite);
  }
  // Below the margins' size the corners shrink and share the area without overlap.
  auto rt = f.Target(12, 12);
  RECT small{0, 0, 12, 12};
  rt->DrawBitmap9Patch(&small, patch, nullptr, &margins, MAKELONG(EM_STRETCH, 0), 255);
  for (int y = 0; y < 12; ++y)
    for (int x = 0; x < 12; ++x) EXPECT_EQ(Px(rt, x, y), kRed) << x << "," << y;
}

TEST(Region, CombineModesHitTestsAndBoxes) {
  Factory f;
  RECT a{0, 0, 20, 20}, b{10, 10, 30, 30};
  struct Case {
    int mode;
    bool in5, in15, in25;
    RECT box;
  } cases[] = {
      {RGN_AND, false, true, false, {10, 10, 20, 20}}, {RGN_OR, true, true, true, {0, 0, 30, 30}},
      {RGN_XOR, true, false, true, {0, 0, 30, 30}},    {RGN_DIFF, true, false, false, {0, 0, 20, 20}},
      {RGN_COPY, false, true, true, {10, 10, 30, 30}},
  };
  for (const Case& c : cases) {
    CAutoRefPtr<IRegion> r;
    f.render->CreateRegion(&r);
    r->CombineRect(&a, RGN_OR);
    r->CombineRect(&b, c.mode);
    EXPECT_EQ(r->PtInRegion(POINT{5, 5}) != FALSE, c.in5) << c.mode;
    EXPECT_EQ(r->PtInRegion(POINT{15, 15}) != FALSE, c.in15) << c.mode;
    EXPECT_EQ(r->PtInRegion(POINT{25, 25}) != FALSE, c.in25) << c.mode;
    RECT box;
    r->GetRgnBox(&box);
    EXPECT_EQ(box.left, c.box.left) << c.mode;
    EXPECT_EQ(box.top, c.box.top) << c.mode;
    EXPECT_EQ(box.right, c.box.right) << c.mode;
    EXPECT_EQ(box.bottom, c.box.bottom) << c.mode;
  }
  CAutoRefPtr<IRegion> r;
  f.render->CreateRegion(&r);
  EXPECT_TRUE(r->IsEmpty());
  r->CombineRect(&a, RGN_OR);
  RECT inside{18, 18, 40, 40}, outside{20, 20, 40, 40};
  EXPECT_TRUE(r->RectInRegion(&inside));
  EXPECT_FALSE(r->RectInRegion(&outside));  // rectangles are exact: right and bottom excluded
  r->Offset(POINT{100, 0});
  EXPECT_TRUE(r->PtInRegion(POINT{105, 5}));
  EXPECT_FALSE(r->PtInRegion(POINT{5, 5}));
  POINT tri[] = {{0, 0}, {40, 0}, {0, 40}};
  r->CombinePolygon(tri, 3, 1, RGN_COPY);
  EXPECT_TRUE(r->PtInRegion(POINT{5, 5}));
  EXPECT_FALSE(r->PtInRegion(POINT{35, 35}));
  r->Clear();
  EXPECT_TRUE(r->IsEmpty());
  // Rounded rectangle: the corner is out, the edge middle is in.
  RECT rr{0, 0, 40, 40};
  r->CombineRoundRect(&rr, POINT{10, 10}, RGN_COPY);
  EXPECT_FALSE(r->PtInRegion(POINT{0, 0}));
  EXPECT_TRUE(r->PtInRegion(POINT{20, 0}));
}

// Regions of rectangles only (copied, intersected, square-cornered, moved) stay exact boxes, as
// hit tests, boxes and clips; a curved part or a union makes them masks again.
TEST(Region, RectanglesStayBoxesUntilAShapeJoins) {
  Factory f;
  CAutoRefPtr<IRegion> r, other;
  f.render->CreateRegion(&r);
  f.render->CreateRegion(&other);
  RECT a{0, 0, 60, 60}, b{10, 20, 80, 80}, box;
  r->CombineRect(&a, RGN_COPY);
  r->CombineRoundRect(&b, POINT{0, 0}, RGN_AND);
  r->Offset(POINT{5, 5});
  r->GetRgnBox(&box);
  EXPECT_EQ(box.left, 15);
  EXPECT_EQ(box.top, 25);
  EXPECT_EQ(box.right, 65);
  EXPECT_EQ(box.bottom, 65);
  EXPECT_TRUE(r->PtInRegion(POINT{15, 25}));
  EXPECT_FALSE(r->PtInRegion(POINT{65, 64}));
  other->CombineRgn(r, RGN_COPY);
  auto rt = f.Target(100, 100);
  RECT all{0, 0, 100, 100};
  rt->PushClipRegion(other, RGN_AND);
  rt->GetClipBox(&box);
  EXPECT_EQ(box.left, 15);
  EXPECT_EQ(box.bottom, 65);
  rt->FillSolidRect(&all, RGBA(255, 0, 0, 255));
  rt->PopClip();
  EXPECT_EQ(Px(rt, 15, 25), kRed);
  EXPECT_EQ(Px(rt, 64, 64), kRed);
  EXPECT_EQ(Px(rt, 14, 25), kWhite);
  EXPECT_EQ(Px(rt, 65, 30), kWhite);
  // A rounded corner joins: the clip spares it.
  RECT round{15, 25, 65, 65};
  other->CombineRoundRect(&round, POINT{20, 20}, RGN_AND);
  rt->PushClipRegion(other, RGN_AND);
  rt->FillSolidRect(&all, RGBA(0, 0, 255, 255));
  rt->PopClip();
  EXPECT_EQ(Px(rt, 15, 25), kRed);
  EXPECT_EQ(Px(rt, 40, 45), kBlue);
  // A union of two rectangles is no rectangle.
  RECT far{90, 90, 95, 95};
  r->CombineRect(&far, RGN_OR);
  EXPECT_TRUE(r->PtInRegion(POINT{92, 92}));
  EXPECT_FALSE(r->PtInRegion(POINT{80, 80}));
  r->CombineRect(&far, RGN_AND);
  EXPECT_FALSE(r->PtInRegion(POINT{20, 30}));
  RECT empty{5, 5, 5, 50};
  r->CombineRect(&empty, RGN_COPY);
  EXPECT_TRUE(r->IsEmpty());
}

TEST(RenderTarget, BitBltAndAlphaBlendBetweenTargets) {
  Factory f;
  auto src = f.Target(10, 10, RGBA(0, 0, 255, 255));
  auto dst = f.Target(20, 20);
  RECT d{5, 5, 10, 10};
  dst->BitBlt(&d, src, 0, 0, SRCCOPY);
  EXPECT_EQ(Px(dst, 5, 5), 0xFF0000FFu);
  EXPECT_EQ(Px(dst, 10, 10), kWhite);
  RECT s{0, 0, 10, 10}, big{0, 0, 20, 4};
  dst->AlphaBlend(&big, src, &s, 128);
  EXPECT_TRUE(Near(Px(dst, 18, 2), 0xFF7F7FFFu));
}

TEST(RenderTarget, ZeroSizeTargetMeasuresAndResizes) {
  Factory f;
  CAutoRefPtr<IRenderTarget> rt;
  ASSERT_TRUE(f.render->CreateRenderTarget(&rt, 0, 0));
  SIZE sz{};
  rt->MeasureText(L"abc", -1, &sz);
  EXPECT_GT(sz.cx, 0);
  rt->Resize(SIZE{8, 6});
  EXPECT_EQ(rt->GetSize().cx, 8);
  COLORREF old = rt->SetTextColor(RGBA(1, 2, 3, 255));
  EXPECT_EQ(old, RGBA(0, 0, 0, 255));
  EXPECT_EQ(rt->SetTextColor(old), RGBA(1, 2, 3, 255));
}

}  // namespace
