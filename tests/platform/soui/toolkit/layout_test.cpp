// Layout: positions, boxes, grids, visibility, wrap content, scale; worked out by hand.
#include "toolkit_support.h"

namespace toolkittest {
namespace {

using LayoutTest = ToolkitTest;

TEST_F(LayoutTest, Table) {
  struct Case {
    const char* what;
    const wchar_t* children;  // inside a 400 x 300 root
    const wchar_t* probe;     // the window named so
    const char* rect;
  };
  const Case cases[] = {
      {"near edges", L"<window name='p' pos='10,20' size='30,40'/>", L"p", "10,20,30,40"},
      {"far edges", L"<window name='p' pos='-50,-60,-10,-0'/>", L"p", "350,240,40,60"},
      {"centre", L"<window name='p' pos='|10,|-20' size='30,40'/>", L"p", "210,130,30,40"},
      {"previous far", L"<window pos='10,10' size='50,20'/><window name='p' pos='[5,[5' size='10,10'/>", L"p",
       "65,35,10,10"},
      {"previous near", L"<window pos='10,10' size='50,20'/><window name='p' pos='{5,{0' size='10,10'/>", L"p",
       "15,10,10,10"},
      {"sizes with @", L"<window name='p' pos='5,6,@70,@80'/>", L"p", "5,6,70,80"},
      {"offset", L"<window name='p' pos='|0,|0' size='40,20' offset='-0.5,-1'/>", L"p", "180,130,40,20"},
      {"offset past any window", L"<window name='p' pos='0,0' size='40,20' offset='-1e28,1e28'/>", L"p",
       "-1000000,1000000,40,20"},
      {"offset not a number", L"<window name='p' pos='5,5' size='40,20' offset='inf,nan'/>", L"p", "5,5,40,20"},
      {"no pos", L"<window name='p' size='25,35'/>", L"p", "0,0,25,35"},
      {"match parent", L"<window name='p' pos='10,10' size='-2,-2'/>", L"p", "10,10,390,290"},
      {"vbox extend",
       L"<window layout='vbox' size='-2,-2'><window size='10,10'/><window name='p' size='20,20' "
       L"extend='5,7,0,0'/></window>",
       L"p", "5,17,20,20"},
      {"vbox weights",
       L"<window layout='vbox' size='100,100'><window size='10,20'/><window name='p' size='10,0' weight='1'/><window "
       L"size='10,0' weight='3'/></window>",
       L"p", "0,20,10,20"},
      {"vbox gravity",
       L"<window layout='vbox' gravity='center' size='100,100'><window name='p' size='40,10'/></window>", L"p",
       "30,0,40,10"},
      {"hbox gravity",
       L"<window layout='hbox' gravity='bottom' size='100,100'><window size='30,10'/><window name='p' "
       L"size='40,10'/></window>",
       L"p", "30,90,40,10"},
      {"hbox interval",
       L"<window layout='hbox' interval='4' size='100,100'><window size='30,10'/><window name='p' "
       L"size='40,10'/></window>",
       L"p", "34,0,40,10"},
      {"grid fill",
       L"<window layout='gridLayout' columnCount='2' xInterval='10' yInterval='6' xGravity='fill' yGravity='fill' "
       L"size='110,-1'><window size='10,20'/><window size='10,30'/><window name='p' size='10,5'/></window>",
       L"p", "0,36,50,5"},
      {"grid no fill",
       L"<window layout='gridLayout' columnCount='2' xInterval='10' size='110,-1'><window size='10,20'/><window "
       L"name='p' size='10,30'/></window>",
       L"p", "60,0,10,30"},
      {"display 0 takes no room",
       L"<window layout='vbox' size='100,100'><window size='10,20' visible='0' display='0'/><window name='p' "
       L"size='10,10'/></window>",
       L"p", "0,0,10,10"},
      {"visible 0 keeps its room",
       L"<window layout='vbox' size='100,100'><window size='10,20' visible='0'/><window name='p' "
       L"size='10,10'/></window>",
       L"p", "0,20,10,10"},
      {"wrap content",
       L"<window name='p' pos='5,5' size='-1,-1' padding='2'><window pos='10,0' size='20,30'/></window>", L"p",
       "5,5,34,34"},
      {"wrap vbox",
       L"<window name='p' layout='vbox' size='-1,-1'><window size='20,30'/><window size='40,5' "
       L"extend_top='3'/></window>",
       L"p", "0,0,40,38"},
      {"hbox extend and own gravity",
       L"<window layout='hbox' gravity='top' size='100,100'><window size='10,10' extend='2,0,3,0'/><window name='p' "
       L"size='20,10' layout_gravity='center' extend_left='4'/></window>",
       L"p", "19,45,20,10"},
      {"hbox fill cross axis",
       L"<window layout='hbox' size='100,50'><window name='p' size='10,-2' extend_top='5' extend_bottom='5'/></window>",
       L"p", "0,5,10,40"},
      {"padding and margin",
       L"<window size='-2,-2' padding='4' margin='1,2,3,4'><window name='p' size='10,10'/></window>", L"p",
       "5,6,10,10"},
  };
  for (const Case& c : cases) {
    auto root = Tree(c.children);
    EXPECT_EQ(Rect(root->FindChildByName(c.probe)), c.rect) << c.what;
  }
}

// A window given a width, and a scroll view whose view follows its width, is as tall as its
// multi-line text at that width, in a row as in a column: none of the text is cut off below.
TEST_F(LayoutTest, AWrappingTextIsMeasuredAtTheWidthItsParentIsGiven) {
  std::wstring words;
  for (int i = 0; i < 40; ++i) words += L"word ";
  const std::wstring text = L"<text name='t' size='-1,-1' multiLines='1'>" + words + L"</text>";
  struct Case {
    const char* what;
    std::wstring tree;
  } const cases[] = {
      {"scroll view in a row",
       L"<window layout='hbox' size='-1,-1'><scrollview name='p' size='200,-1' "
       L"viewSize='-2,-1' layout='vbox'>" +
           text + L"</scrollview></window>"},
      {"window in a column", L"<window layout='vbox' size='-1,-1'><window name='p' size='200,-1' layout='vbox'>" +
                                 text + L"</window></window>"},
  };
  auto height = [](SWindow* w) { return w->GetWindowRect().bottom - w->GetWindowRect().top; };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto root = Tree(c.tree + L"<text name='one' pos='0,250' size='-1,-1' multiLines='1'>word</text>");
    SWindow* t = root->FindChildByName(L"t");
    EXPECT_LE(t->GetWindowRect().right - t->GetWindowRect().left, 200);
    EXPECT_GE(height(t), 3 * height(root->FindChildByName(L"one")));
    EXPECT_EQ(height(root->FindChildByName(L"p")), height(t));
  }
}

TEST_F(LayoutTest, DpAtScale150) {
  SLayoutSize s = SLayoutSize::Parse(L"31dp");
  EXPECT_EQ(s.toPixelSize(150), 47);
  EXPECT_EQ(SLayoutSize::Parse(L"31px").toPixelSize(150), 31);
  EXPECT_EQ(SLayoutSize::Parse(L"31.7").toPixelSize(150), 31);  // px by default: integer part
  SLayoutSize::setDefUnit(SLayoutSize::dp);
  EXPECT_EQ(SLayoutSize::Parse(L"31").toPixelSize(150), 47);
  EXPECT_EQ(SLayoutSize::Parse(L"-1").toPixelSize(150), SLayoutSize::WRAP_CONTENT);
  EXPECT_EQ(SLayoutSize::Parse(L"-2").toPixelSize(150), SLayoutSize::MATCH_PARENT);

  auto root = Tree(L"<window name='p' pos='10dp,0' size='31dp,20'/>");
  root->SSendMessage(UM_SETSCALE, 150);
  EXPECT_EQ(Rect(root->FindChildByName(L"p")), "15,0,47,30");
  EXPECT_EQ(Rect(root.get()), "0,0,400,300");  // a given host size is the host's to change

  // A root that wraps its content follows the scale.
  auto wrapped = Load("<SOUI width='-1' height='40'><root><window size='20,5'/></root></SOUI>");
  EXPECT_EQ(Rect(wrapped.get()), "0,0,20,40");
  wrapped->SSendMessage(UM_SETSCALE, 150);
  EXPECT_EQ(Rect(wrapped.get()), "0,0,30,40");
}

// A hand-edited layout's number past any window's size, or no finite number at all, stays one the
// pixel arithmetic can hold.
TEST_F(LayoutTest, NumbersPastAnyWindowAreHeldAtTheLargestSize) {
  struct Case {
    const wchar_t* text;
    float size;
    int at150;
  } cases[] = {
      {L"1e300", 1e6f, 1000000},
      {L"-1e300dp", -1e6f, -1500000},
      {L"1044444444444444444444444444444px", 1e6f, 1000000},
      {L"inf", 0.0f, 0},
      {L"nan", 0.0f, 0},
      {L"999999dp", 999999.0f, 1499999},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(XmlU(c.text));
    SLayoutSize s = SLayoutSize::Parse(c.text);
    EXPECT_EQ(s.fSize, c.size);
    EXPECT_EQ(s.toPixelSize(150), c.at150);
  }
  auto root = Tree(L"<window name='p' pos='1e300,-1e300' size='1e300dp,1e300'/>");
  root->SSendMessage(UM_SETSCALE, 150);
  EXPECT_NE(Rect(root->FindChildByName(L"p")), "missing");
}

TEST_F(LayoutTest, RunTimeSizeMoveAndWrapRelayout) {
  auto root = Tree(
      L"<window name='box' layout='hbox' size='-1,20'><text name='t' size='30,-2'/><window name='w' "
      L"size='10,10'/></window>");
  SWindow* t = root->FindChildByName(L"t");
  t->SetAttribute(L"size", L"50,-2", FALSE);
  root->UpdateLayout();
  EXPECT_EQ(Rect(root->FindChildByName(L"w")), "50,0,10,10");
  EXPECT_EQ(Rect(root->FindChildByName(L"box")), "0,0,60,20");

  // A pinned window stays where Move put it.
  SWindow* w = root->FindChildByName(L"w");
  RECT pin{200, 100, 230, 140};
  w->Move(&pin);
  t->SetAttribute(L"size", L"70,-2", FALSE);
  root->UpdateLayout();
  EXPECT_EQ(Rect(w), "200,100,30,40");
  EXPECT_EQ(Rect(root->FindChildByName(L"box")), "0,0,70,20");
}

TEST_F(LayoutTest, SampleLayout) {
  pugi::xml_document doc;
  ASSERT_TRUE(app_->LoadXmlDocument(doc, L"LAYOUT:sample"));
  SRootWindow root;
  ASSERT_TRUE(root.InitFromXml(doc.child("SOUI")));
  const std::pair<const wchar_t*, const char*> expect[] = {{L"title", "10,10,380,30"}, {L"row", "10,45,380,40"},
                                                           {L"btn_ok", "10,45,80,40"}, {L"btn_cancel", "310,45,80,40"},
                                                           {L"box", "10,90,380,200"},  {L"centre", "180,180,40,20"},
                                                           {L"tail", "300,260,80,20"}};
  EXPECT_EQ(Rect(&root), "0,0,400,300");
  for (const auto& [name, rect] : expect) EXPECT_EQ(Rect(root.FindChildByName(name)), rect) << XmlU(name);
  EXPECT_EQ(root.GetHostAttr().m_strName, L"sample");
}

TEST_F(LayoutTest, HostAttributes) {
  struct Case {
    const char* what;
    const wchar_t* name;
    const wchar_t* value;
    HRESULT hr;
    bool (*holds)(const SHostWndAttr&);
  };
  const Case cases[] = {
      {"names stay as written", L"name", L"@string/ok", S_OK,
       [](const SHostWndAttr& a) { return a.m_strName == L"@string/ok"; }},
      {"titles are looked up", L"title", L"@string/ok", S_OK,
       [](const SHostWndAttr& a) { return a.m_strTitle == L"确认"; }},
      {"any case", L"WIDTH", L"300", S_OK, [](const SHostWndAttr& a) { return a.GetWidth(100) == 300; }},
      {"scaled height", L"height", L"200dp", S_OK, [](const SHostWndAttr& a) { return a.GetHeight(150) == 300; }},
      {"margin of two", L"margin", L"1,2", S_OK,
       [](const SHostWndAttr& a) {
         return a.m_rcMargin.left == 1 && a.m_rcMargin.top == 2 && a.m_rcMargin.right == 1 && a.m_rcMargin.bottom == 2;
       }},
      {"margin of three", L"margin", L"1,2,3", E_INVALIDARG,
       [](const SHostWndAttr& a) { return a.m_rcMargin.left == 0; }},
      {"minimum size", L"minsize", L"100,50", S_OK,
       [](const SHostWndAttr& a) { return a.GetMinSize(100).cx == 100 && a.GetMinSize(100).cy == 50; }},
      {"minimum size of one", L"minsize", L"100", E_INVALIDARG,
       [](const SHostWndAttr& a) { return a.GetMinSize(100).cx == 0; }},
      {"flag", L"resizable", L"1", S_OK, [](const SHostWndAttr& a) { return a.m_bResizable == TRUE; }},
      {"any word but 0 and false", L"sendWheel2Hover", L"yes", S_OK,
       [](const SHostWndAttr& a) { return a.m_bSendWheel2Hover == TRUE; }},
      {"icon", L"bigIcon", L"ICON_MAIN", S_OK, [](const SHostWndAttr& a) { return a.m_strBigIcon == L"ICON_MAIN"; }},
      {"unknown", L"colour", L"red", E_FAIL, [](const SHostWndAttr&) { return true; }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    SHostWndAttr attr;
    EXPECT_EQ(attr.SetAttribute(c.name, c.value, TRUE), c.hr);
    EXPECT_TRUE(c.holds(attr));
  }
}

}  // namespace
}  // namespace toolkittest
