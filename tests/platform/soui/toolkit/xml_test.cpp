// Creating windows from XML: defaults, classes, includes, skipped nodes, text from the net.
#include "toolkit_support.h"

namespace toolkittest {
namespace {

using XmlTest = ToolkitTest;

TEST_F(XmlTest, DefaultsThenClassThenOwnAttributes) {
  // objattr gives buttons #111111 centred; the class makes it red and right; the element's own
  // colour wins last.
  auto root = Tree(
      L"<button name='a'/><button name='b' class='cls_red'/>"
      L"<button name='c' class='cls_red' colorText='#00FF00'/>");
  SWindow* a = root->FindChildByName(L"a");
  SWindow* b = root->FindChildByName(L"b");
  SWindow* c = root->FindChildByName(L"c");
  EXPECT_EQ(a->GetStyle().GetTextColor(0), RGBA(0x11, 0x11, 0x11, 0xFF));
  EXPECT_EQ(a->GetStyle().m_nAlign, SwndStyle::Align_Center);
  EXPECT_EQ(b->GetStyle().GetTextColor(0), RGBA(0xFF, 0, 0, 0xFF));
  EXPECT_EQ(b->GetStyle().m_nAlign, SwndStyle::Align_Right);
  EXPECT_EQ(c->GetStyle().GetTextColor(0), RGBA(0, 0xFF, 0, 0xFF));
}

TEST_F(XmlTest, TextTreeAndSkippedNodes) {
  LogLines log;
  auto root = Tree(
      L"<window name='outer'><text name='t'>  @string/app_name </text><themeStyle/>"
      L"<template><text name='in_template'/></template><items/><nosuchclass name='x'/></window>");
  SWindow* outer = root->FindChildByName(L"outer");
  ASSERT_NE(outer, nullptr);
  EXPECT_EQ(outer->GetChildrenCount(), 1u);
  EXPECT_EQ(root->FindChildByName(L"t")->GetWindowText(), L"栖云重装助手");
  EXPECT_EQ(root->FindChildByName(L"in_template"), nullptr);
  size_t unknown = 0, other = 0;
  for (const auto& l : log.lines) {
    if (l.find(L"unknown window class: nosuchclass") != std::wstring::npos) ++unknown;
    if (l.find(L"themeStyle") != std::wstring::npos || l.find(L"template") != std::wstring::npos) ++other;
  }
  EXPECT_EQ(unknown, 1u);
  EXPECT_EQ(other, 0u);
}

TEST_F(XmlTest, IncludesAndTheirDepth) {
  auto root = Tree(
      L"<window name='host'><include src='LAYOUT:inc_part'/><text name='after'/></window>"
      L"<window name='selfhost'><include src='LAYOUT:inc_self'/></window>");
  SWindow* host = root->FindChildByName(L"host");
  ASSERT_EQ(host->GetChildrenCount(), 3u);
  EXPECT_STREQ(host->GetWindow(GSW_FIRSTCHILD)->GetName(), L"inc_a");
  EXPECT_STREQ(host->GetWindow(GSW_LASTCHILD)->GetName(), L"after");
  // A document that includes itself stops at eight levels.
  EXPECT_EQ(root->FindChildByName(L"selfhost")->GetChildrenCount(), 8u);
}

TEST_F(XmlTest, CreateChildrenFromText) {
  auto root = Tree(L"<window name='list' layout='vbox' size='-2,-1'/>");
  SWindow* list = root->FindChildByName(L"list");
  EXPECT_EQ(list->CreateChildren(L"<text name='ok1'/><text name='broken'"), nullptr);
  EXPECT_EQ(list->GetChildrenCount(), 0u);
  SWindow* last = list->CreateChildren(L"\n\t<text name='one'/>\n\t<text name='two'>&lt;b&gt;</text>");
  ASSERT_NE(last, nullptr);
  EXPECT_STREQ(last->GetName(), L"two");
  EXPECT_EQ(last->GetWindowText(), L"<b>");
  EXPECT_EQ(list->GetChildrenCount(), 2u);
}

// The toolbox's category block and tiles: 822 wide, three columns 21 apart.
TEST_F(XmlTest, ToolboxGridCells) {
  auto root = Tree(L"<window name='body' pos='0,0' size='-1,-1' layout='vbox'/>", 900, 600);
  SWindow* body = root->FindChildByName(L"body");
  std::wstring block =
      L"<window size=\"822,-1\" extend_top=\"28\">\n\t<text colorText=\"#000000\">Tools</text>\n\t"
      L"<window id=\"1888\" pos=\"0,[21\" size=\"822,-1\" layout=\"gridLayout\" columnCount=\"3\" xInterval=\"21\" "
      L"yInterval=\"21\" xGravity=\"fill\" yGravity=\"fill\"></window>\n</window>";
  ASSERT_NE(body->CreateChildren(block.c_str()), nullptr);
  SWindow* grid = root->FindChildByID(1888);
  ASSERT_NE(grid, nullptr);
  for (int i = 0; i < 4; ++i) {
    std::wstring tile = L"<imgbtn id=\"" + std::to_wstring(100 + i) +
                        L"\" size=\"260,106\" skin=\"skin_btn_tool_item\" trackMouseEvent=\"1\">"
                        L"<text pos=\"71,28\">name</text></imgbtn>";
    ASSERT_NE(grid->CreateChildren(tile.c_str()), nullptr);
  }
  root->UpdateLayout();
  RECT g = grid->GetWindowRect();
  EXPECT_EQ(Rect(grid->FindChildByID(100)), std::to_string(g.left) + "," + std::to_string(g.top) + ",260,106");
  EXPECT_EQ(Rect(grid->FindChildByID(101)), std::to_string(g.left + 281) + "," + std::to_string(g.top) + ",260,106");
  EXPECT_EQ(Rect(grid->FindChildByID(102)), std::to_string(g.left + 562) + "," + std::to_string(g.top) + ",260,106");
  EXPECT_EQ(Rect(grid->FindChildByID(103)), std::to_string(g.left) + "," + std::to_string(g.top + 127) + ",260,106");
  EXPECT_EQ(g.bottom - g.top, 106 * 2 + 21);
}

TEST_F(XmlTest, NamedIdsAndFinding) {
  static const SNamedID ids[] = {
      {L"_name_start", 65535}, {L"btn_ok", 65536}, {L"imgLogo", 65537}, {L"img_head", 65538}};
  ASSERT_TRUE(app_->SetNamedID(ids, 4, TRUE));
  EXPECT_EQ(app_->Name2ID(L"imgLogo"), 65537);
  EXPECT_EQ(app_->Name2ID(L"img_head"), 65538);
  EXPECT_EQ(app_->Name2ID(L"nosuch"), 0);
  EXPECT_STREQ(app_->ID2Name(65536), L"btn_ok");
  EXPECT_EQ(app_->ID2Name(7), nullptr);

  // Unsorted tables are sorted; a name twice is refused and the old table stays.
  static const SNamedID unsorted[] = {{L"b", 2}, {L"a", 1}};
  EXPECT_TRUE(app_->SetNamedID(unsorted, 2, TRUE));
  EXPECT_EQ(app_->Name2ID(L"a"), 1);
  static const SNamedID twice[] = {{L"a", 1}, {L"a", 3}};
  EXPECT_FALSE(app_->SetNamedID(twice, 2, FALSE));
  EXPECT_EQ(app_->Name2ID(L"b"), 2);

  ASSERT_TRUE(app_->SetNamedID(ids, 4, TRUE));
  auto root =
      Tree(L"<window name='outer'><window><button name='btn_ok'/><img name='img_head' id='12'/></window></window>");
  EXPECT_EQ(root->FindChildByName(L"btn_ok")->GetID(), 65536);
  EXPECT_EQ(root->FindChildByName(L"img_head")->GetID(), 12);
  EXPECT_NE(root->FindChildByID2<SButton>(65536), nullptr);
  EXPECT_EQ(root->FindChildByID(65536, 2), nullptr);  // three levels down
  LogLines log;
  EXPECT_EQ(root->FindChildByID2<SStatic>(65536, 3), nullptr);
  ASSERT_EQ(log.lines.size(), 1u);
  EXPECT_NE(log.lines[0].find(
                L"FindChildByID2 Failed, no window of class [text] with id of [65536] was found within [3] levels"),
            std::wstring::npos);
}

}  // namespace
}  // namespace toolkittest
