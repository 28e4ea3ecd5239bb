// Objects, the class factory and attribute parsing.
#include "toolkit_support.h"

#include <thread>

namespace toolkittest {
namespace {

class Probe : public SWindow {
  SOUI_CLASS_NAME(Probe, SWindow, L"probe")
 public:
  int repaints = 0;
  int level = 0;
  BOOL flag = TRUE;
  COLORREF tint = 0;
  SStringW label;
  int mode = 0;
  void Invalidate() override { ++repaints; }

  SOUI_ATTRS_BEGIN()
  ATTR_INT(L"level", level, TRUE)
  ATTR_BOOL(L"flag", flag, FALSE)
  ATTR_COLOR(L"tint", tint, TRUE)
  ATTR_STRINGW(L"label", label, FALSE)
  ATTR_CUSTOM(L"mode", OnMode)
  SOUI_ATTRS_END()

  HRESULT OnMode(const SStringW& v, BOOL) {
    if (v == L"first")
      mode = 1;
    else if (v == L"second")
      mode = 2;
    else
      return E_INVALIDARG;
    return S_OK;
  }
};

class Probe2 : public Probe {
  SOUI_CLASS_NAME(Probe2, Probe, L"probe")
};

using ObjectsTest = ToolkitTest;

TEST_F(ObjectsTest, AttributeTable) {
  struct Case {
    const wchar_t* name;
    const wchar_t* value;
    HRESULT hr;
    std::function<bool(Probe&)> check;
  };
  const Case cases[] = {
      {L"level", L"0x10", S_OK, [](Probe& p) { return p.level == 16; }},
      {L"LeVeL", L"7", S_OK, [](Probe& p) { return p.level == 7; }},
      {L"level", L"abc", S_OK, [](Probe& p) { return p.level == 0; }},
      {L"level", L"-12", S_OK, [](Probe& p) { return p.level == -12; }},
      {L"flag", L"0", S_FALSE, [](Probe& p) { return !p.flag; }},
      {L"flag", L"FALSE", S_FALSE, [](Probe& p) { return !p.flag; }},
      {L"flag", L"no", S_FALSE, [](Probe& p) { return p.flag; }},
      {L"flag", L"1", S_FALSE, [](Probe& p) { return p.flag; }},
      {L"tint", L"#102030", S_OK, [](Probe& p) { return p.tint == 0xFF302010u; }},
      {L"tint", L"#10203040", S_OK, [](Probe& p) { return p.tint == 0x40302010u; }},
      {L"tint", L"@color/blue", S_OK, [](Probe& p) { return p.tint == 0xFFFF972Fu; }},
      {L"tint", L"red", E_INVALIDARG, [](Probe& p) { return p.tint == 0x11223344u; }},
      {L"tint", L"@color/nosuch", E_INVALIDARG, [](Probe& p) { return p.tint == 0x11223344u; }},
      {L"label", L"@string/ok", S_FALSE, [](Probe& p) { return p.label == L"确认"; }},
      {L"label", L"plain", S_FALSE, [](Probe& p) { return p.label == L"plain"; }},
      {L"mode", L"second", S_OK, [](Probe& p) { return p.mode == 2; }},
      {L"mode", L"Second", E_INVALIDARG, [](Probe& p) { return p.mode == 1; }},
      {L"nosuch", L"1", E_FAIL, [](Probe&) { return true; }},
      {L"colorText", L"#FF0000", S_OK, [](Probe& p) { return p.GetStyle().GetTextColor(0) == 0xFF0000FFu; }},
      {L"skin", L"nosuch_skin", E_FAIL, [](Probe& p) { return p.GetSkinName() == L"skin_states"; }},
      {L"pos", L"1,2,3", E_INVALIDARG, [](Probe& p) { return p.GetLayoutParam().nPosCount == 2; }},
      {L"layout", L"grid", E_INVALIDARG, [](Probe& p) { return p.GetLayoutAttrs().type == LAYOUT_POS; }},
      {L"skin", L"", S_OK, [](Probe& p) { return p.GetSkin() == nullptr && p.GetSkinName().empty(); }},
      {L"textMode", L"0x25", S_OK,
       [](Probe& p) { return p.GetStyle().GetTextAlign() == (DT_CENTER | DT_VCENTER | DT_SINGLELINE); }},
      {L"textMode", L"0x8012", S_OK,
       [](Probe& p) { return p.GetStyle().GetTextAlign() == (DT_RIGHT | DT_WORDBREAK | DT_END_ELLIPSIS); }},
      {L"textMode", L"0x28", S_OK,
       [](Probe& p) { return p.GetStyle().GetTextAlign() == (DT_LEFT | DT_BOTTOM | DT_SINGLELINE); }},
      {L"colorTextPushdown", L"#FFFFFF", S_OK,
       [](Probe& p) { return p.GetStyle().GetTextColor(WndState_PushDown) == 0xFFFFFFFFu; }},
      {L"drawFocusRect", L"0", S_OK, [](Probe&) { return true; }},
  };
  for (const Case& c : cases) {
    Probe p;
    p.tint = 0x11223344;
    p.mode = 1;
    p.SetAttribute(L"skin", L"skin_states", TRUE);
    p.SetAttribute(L"pos", L"1,2", TRUE);
    int before = p.repaints;
    EXPECT_EQ(p.SetAttribute(c.name, c.value, FALSE), c.hr) << XmlU(c.name) << "=" << XmlU(c.value);
    EXPECT_TRUE(c.check(p)) << XmlU(c.name) << "=" << XmlU(c.value);
    // Accepted with S_OK after loading repaints; S_FALSE and rejections do not.
    EXPECT_EQ(p.repaints - before, c.hr == S_OK ? 1 : 0) << XmlU(c.name) << "=" << XmlU(c.value);
  }
}

TEST_F(ObjectsTest, LoadingDoesNotRepaint) {
  Probe p;
  EXPECT_EQ(p.SetAttribute(L"level", L"3", TRUE), S_OK);
  EXPECT_EQ(p.repaints, 0);
}

TEST_F(ObjectsTest, RunTimeClassAppliesOverCurrentValues) {
  Probe p;
  p.SetAttribute(L"colorText", L"#00FF00", FALSE);
  p.SetAttribute(L"align", L"left", FALSE);
  EXPECT_EQ(p.SetAttribute(L"class", L"cls_red", FALSE), S_OK);
  EXPECT_EQ(p.GetStyle().GetTextColor(0), 0xFF0000FFu);
  EXPECT_EQ(p.GetStyle().m_nAlign, SwndStyle::Align_Right);
  EXPECT_EQ(p.SetAttribute(L"class", L"no_such_class", FALSE), E_INVALIDARG);
  EXPECT_EQ(p.GetStyle().GetTextColor(0), 0xFF0000FFu);
}

TEST_F(ObjectsTest, FactoryChainsCastsAndUnknownNames) {
  app_->RegisterWindowClass<Probe>();
  SWindow* w = app_->CreateWindowByName(L"probe");
  ASSERT_NE(w, nullptr);
  EXPECT_TRUE(w->IsClass(L"probe"));
  EXPECT_TRUE(w->IsClass(L"window"));
  EXPECT_FALSE(w->IsClass(L"text"));
  EXPECT_EQ(w->GetObjectType(), Window);
  EXPECT_NE(sobj_cast<Probe>(w), nullptr);
  EXPECT_NE(sobj_cast<SWindow>(w), nullptr);
  EXPECT_EQ(sobj_cast<SStatic>(w), nullptr);
  EXPECT_EQ(sobj_cast<SWindow>(static_cast<SObject*>(nullptr)), nullptr);
  delete w;

  // A later registration under the same name replaces the first.
  app_->RegisterWindowClass<Probe2>();
  w = app_->CreateWindowByName(L"probe");
  EXPECT_NE(dynamic_cast<Probe2*>(w), nullptr);
  delete w;

  EXPECT_EQ(app_->CreateWindowByName(L"nosuch"), nullptr);
  EXPECT_EQ(app_->CreateSkinByName(L"apng"), nullptr);
  SSkinObjBase* skin = app_->CreateSkinByName(L"imgframe");
  ASSERT_NE(skin, nullptr);
  EXPECT_TRUE(skin->IsClass(L"imglist"));
  EXPECT_EQ(skin->GetObjectType(), Skin);
  skin->Release();
}

TEST_F(ObjectsTest, StrToIntExW) {
  const struct {
    const wchar_t* text;
    DWORD flags;
    BOOL ok;
    int value;
  } cases[] = {{L"0x10", STIF_SUPPORT_HEX, TRUE, 16}, {L"0x10", STIF_DEFAULT, TRUE, 0},
               {L"  42abc", STIF_DEFAULT, TRUE, 42},  {L"-0X1f", STIF_SUPPORT_HEX, TRUE, -31},
               {L"abc", STIF_SUPPORT_HEX, FALSE, 0},  {L"0x", STIF_SUPPORT_HEX, FALSE, 0}};
  for (const auto& c : cases) {
    int v = 99;
    EXPECT_EQ(StrToIntExW(c.text, c.flags, &v), c.ok) << XmlU(c.text);
    EXPECT_EQ(v, c.value) << XmlU(c.text);
  }
}

}  // namespace
}  // namespace toolkittest

namespace toolkittest {
namespace {

using ThreadsTest = ToolkitTest;

TEST_F(ThreadsTest, OtherThreadsAbort) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(std::thread([] { SWindow w; }).join(), "off the UI thread");
}

TEST_F(ThreadsTest, FontsFromDescriptions) {
  IFont* f = SFontPool::getSingleton().GetFont(L"size:12,bold:1,underline:1", 150);
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(f->TextSize(), 18);
  EXPECT_TRUE(f->IsBold());
  EXPECT_TRUE(f->IsUnderline());
  EXPECT_FALSE(f->IsItalic());
  EXPECT_STREQ(f->FamilyName(), L"微软雅黑");                                           // the UI definition's face
  EXPECT_EQ(SFontPool::getSingleton().GetFont(L"size:12,bold:1,underline:1", 150), f);  // pooled
  LOGFONTW lf = SFontPool::getSingleton().ToLogFont(L"face:宋体,italic:1", 100);
  EXPECT_STREQ(lf.lfFaceName, L"宋体");
  EXPECT_EQ(lf.lfHeight, -14);
  EXPECT_TRUE(lf.lfItalic);
}

}  // namespace
}  // namespace toolkittest
