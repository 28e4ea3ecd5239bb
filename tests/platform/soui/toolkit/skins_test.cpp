// Skins: state cells, nine-patches, colour rectangles, scroll-bar parts, pools and scales.
#include "toolkit_support.h"

namespace toolkittest {
namespace {

using drawtest::B;
using drawtest::G;
using drawtest::Px;
using drawtest::R;
using SkinsTest = ToolkitTest;

TEST_F(SkinsTest, StateIndex) {
  const std::pair<DWORD, int> cases[] = {{WndState_Normal, 0},
                                         {WndState_Hover, 1},
                                         {WndState_PushDown, 2},
                                         {WndState_Check, 2},
                                         {WndState_Check | WndState_Hover, 2},
                                         {WndState_Disable | WndState_PushDown, 3},
                                         {WndState_Invisible, 0}};
  for (const auto& [state, index] : cases) EXPECT_EQ(SSkinObjBase::StateIndex(state), index) << state;
}

TEST_F(SkinsTest, ImageListStatesAndFallback) {
  SSkinObjBase* skin = GETSKIN(L"skin_states", 100);
  ASSERT_NE(skin, nullptr);
  EXPECT_EQ(skin->GetStates(), 4);
  EXPECT_EQ(skin->GetSkinSize().cx, 10);
  auto rt = factory_.Target(10, 10);
  RECT rc{0, 0, 10, 10};
  const std::pair<int, uint32_t> cases[] = {
      {0, 0xFFFF0000u}, {1, 0xFF00FF00u}, {3, 0xFFFFFFFFu}, {4, 0xFFFF0000u}, {-1, 0xFFFF0000u}};
  for (const auto& [index, color] : cases) {
    skin->DrawByIndex(rt, &rc, index);
    EXPECT_EQ(Px(rt, 5, 5), color) << index;
  }
  skin->DrawByState(rt, &rc, WndState_PushDown);
  EXPECT_EQ(Px(rt, 5, 5), 0xFF0000FFu);
}

TEST_F(SkinsTest, NinePatchKeepsCorners) {
  SSkinObjBase* skin = GETSKIN(L"skin_frame", 100);
  ASSERT_NE(skin, nullptr);
  auto rt = factory_.Target(60, 40);
  RECT rc{0, 0, 60, 40};
  skin->DrawByIndex(rt, &rc, 0);
  const struct {
    int x, y;
    uint32_t color;
  } probes[] = {{2, 2, 0xFFFF0000u},  {57, 37, 0xFFFF0000u}, {9, 30, 0xFFFF0000u}, {30, 2, 0xFF00FF00u},
                {2, 20, 0xFF00FF00u}, {30, 20, 0xFF0000FFu}, {49, 29, 0xFF0000FFu}};
  for (const auto& p : probes) EXPECT_EQ(Px(rt, p.x, p.y), p.color) << p.x << "," << p.y;
}

TEST_F(SkinsTest, ColourRectangleRadiusAndBorder) {
  SSkinObjBase* skin = GETSKIN(L"skin_btn_tool_item", 100);
  ASSERT_NE(skin, nullptr);
  auto rt = factory_.Target(100, 60, RGBA(0, 0, 0, 255));
  RECT rc{0, 0, 100, 60};
  skin->DrawByState(rt, &rc, WndState_Hover);
  EXPECT_EQ(Px(rt, 0, 0), 0xFF000000u);  // outside the rounded corner
  EXPECT_EQ(Px(rt, 50, 30), 0xFFFFFFFFu);
  uint32_t edge = Px(rt, 50, 0), half = Px(rt, 50, 1), inside = Px(rt, 50, 2);
  EXPECT_NEAR(R(edge), 0x2F, 2);
  EXPECT_NEAR(G(edge), 0x97, 2);
  EXPECT_NEAR(B(edge), 0xFF, 2);
  EXPECT_NEAR(R(half), (0x2F + 0xFF) / 2, 8);  // the half pixel of a 1.5 border
  EXPECT_EQ(inside, 0xFFFFFFFFu);
  skin->DrawByState(rt, &rc, WndState_Normal);
  EXPECT_EQ(Px(rt, 50, 0), 0xFFFFFFFFu);
}

TEST_F(SkinsTest, ScrollBarParts) {
  auto* skin = static_cast<SSkinScrollbar*>(GETSKIN(L"skin_sbar", 100));
  ASSERT_NE(skin, nullptr);
  ASSERT_TRUE(skin->IsClass(L"scrollbar"));
  EXPECT_FALSE(skin->HasArrow());
  auto rt = factory_.Target(8, 8);
  RECT rc{0, 0, 8, 8};
  const struct {
    int part, state;
    BOOL vertical;
    int row, col;
  } cases[] = {{SB_PART_UP, 0, TRUE, 0, 0},
               {SB_PART_THUMB, 1, TRUE, 2, 1},
               {SB_PART_RAIL, 3, FALSE, 7, 3},
               {SB_PART_DOWN, 2, FALSE, 5, 2}};
  for (const auto& c : cases) {
    skin->DrawByPart(rt, &rc, c.part, c.state, c.vertical);
    uint32_t p = Px(rt, 4, 4);
    EXPECT_EQ(R(p), 30 * c.row + 10) << c.part << "/" << c.state;
    EXPECT_EQ(G(p), 60 * c.col + 10) << c.part << "/" << c.state;
  }
}

TEST_F(SkinsTest, PoolsAndScales) {
  SSkinObjBase* base = GETSKIN(L"skin_states", 100);
  SSkinObjBase* big = GETSKIN(L"skin_states", 150);
  ASSERT_NE(big, nullptr);
  EXPECT_NE(big, base);
  EXPECT_EQ(big, GETSKIN(L"skin_states", 150));  // made once
  EXPECT_EQ(big->GetScale(), 150);
  EXPECT_EQ(big->GetSkinSize().cx, 15);
  EXPECT_EQ(GETSKIN(L"skin_frame", 150)->GetSkinSize().cy, 45);
  EXPECT_EQ(GETSKIN(L"no_such_skin", 100), nullptr);

  EXPECT_EQ(GETSKIN(L"_skin.sys.btn", 100), nullptr);
  EXPECT_EQ(app_->LoadSystemNamedResource(provider_), 1u);
  ASSERT_NE(GETSKIN(L"_skin.sys.btn", 100), nullptr);
  EXPECT_EQ(GETSKIN(L"_skin.sys.btn", 100)->GetScale(), 100);

  // A pushed pool shadows the UI definition's skin of the same name until popped.
  CAutoRefPtr<SSkinPool> pool;
  pool.Attach(new SSkinPool);
  pugi::xml_document doc;
  doc.load_string("<skin><colorrect name='skin_states' normal='#000000'/></skin>");
  EXPECT_EQ(pool->LoadSkins(doc.child("skin")), 1);
  SSkinPoolMgr::getSingleton().PushSkinPool(pool);
  EXPECT_TRUE(GETSKIN(L"skin_states", 100)->IsClass(L"colorrect"));
  SSkinPoolMgr::getSingleton().PopSkinPool(pool);
  EXPECT_TRUE(GETSKIN(L"skin_states", 100)->IsClass(L"imglist"));
}

TEST_F(SkinsTest, PushedStylePoolShadowsTheGlobalOne) {
  CAutoRefPtr<SStylePool> pool;
  pool.Attach(new SStylePool);
  pugi::xml_document doc;
  doc.load_string("<style><class name='cls_shadowed' colorText='#020202'/></style>");
  EXPECT_EQ(pool->Init(doc.child("style")), 1);
  SStylePoolMgr::getSingleton().PushStylePool(pool);
  auto pushed = Tree(L"<text name='t' class='cls_shadowed'/><text name='r' class='cls_red'/>");
  EXPECT_EQ(pushed->FindChildByName(L"t")->GetStyle().GetTextColor(0), RGBA(2, 2, 2, 255));
  EXPECT_EQ(pushed->FindChildByName(L"r")->GetStyle().GetTextColor(0), RGBA(255, 0, 0, 255));
  EXPECT_EQ(SStylePoolMgr::getSingleton().PopStylePool(pool), pool.Get());
  auto popped = Tree(L"<text name='t' class='cls_shadowed'/>");
  EXPECT_EQ(popped->FindChildByName(L"t")->GetStyle().GetTextColor(0), RGBA(1, 1, 1, 255));
}

// 2024 reaches every window once, refetches skins and lays out again.
TEST_F(SkinsTest, ScaleMessage) {
  struct Counting : SWindow {
    int scaled = 0;
    void OnScaleChanged(int nScale) override {
      ++scaled;
      SWindow::OnScaleChanged(nScale);
    }
  };
  SLayoutSize::setDefUnit(SLayoutSize::dp);
  auto root =
      Tree(L"<window name='a' pos='0,0' size='20,10' skin='skin_states'><window name='b' size='10,10'/></window>");
  std::vector<Counting*> counters;
  for (const wchar_t* name : {L"a", L"b"}) {
    SWindow* w = root->FindChildByName(name);
    auto* c = new Counting;
    c->SetName(name);
    w->InsertChild(c);
    counters.push_back(c);
  }
  SWindow* a = root->FindChildByName(L"a");
  EXPECT_EQ(a->GetSkin()->GetScale(), 100);
  root->SSendMessage(UM_SETSCALE, 200);
  for (Counting* c : counters) EXPECT_EQ(c->scaled, 1);
  EXPECT_EQ(a->GetSkin()->GetScale(), 200);
  EXPECT_EQ(a->GetSkin()->GetSkinSize().cx, 20);
  EXPECT_EQ(Rect(a), "0,0,40,20");
  EXPECT_EQ(Rect(root->FindChildByName(L"b")), "0,0,20,20");
}

}  // namespace
}  // namespace toolkittest
