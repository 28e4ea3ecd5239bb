// The theme slots over a bundle whose global theme has no colour document.
#include <gtest/gtest.h>

#include "DlgOwnerStack.h"
#include "ThemeRes.h"
#include "draw_support.h"
#include "souistd.h"

namespace {

using namespace SOUI;

class ThemeResFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    UiStyleNames::Set(L"default", L"default");
    app_ = std::make_unique<SApplication>(factory_.render, GetModuleHandleW(nullptr), L"ThemeHost");
  }
  void TearDown() override { app_.reset(); }
  static bool HasClass(const wchar_t* name) { return static_cast<bool>(SStylePoolMgr::getSingleton().GetStyle(name)); }

  drawtest::Factory factory_;
  std::unique_ptr<SApplication> app_;
};

TEST_F(ThemeResFixture, WithoutTheColoursTheSkinsStylesAndThemeStyleStillLoad) {
  ThemeResSlots slots;
  LoadGlobalTheme(&slots, GetModuleHandleW(nullptr));
  ASSERT_TRUE(slots.skin && slots.style && slots.color && slots.themeStyle);
  EXPECT_FALSE(slots.string);
  EXPECT_EQ(slots.skin->GetKind(), ThemeResKind::Skin);
  EXPECT_EQ(slots.style->GetKind(), ThemeResKind::Style);
  EXPECT_EQ(slots.color->GetKind(), ThemeResKind::Color);
  EXPECT_EQ(slots.themeStyle->GetKind(), ThemeResKind::ThemeStyle);
  EXPECT_NE(GETSKIN(L"gs_fixture_fill", 100), nullptr);
  EXPECT_TRUE(HasClass(L"gcls_fixture"));
  // Only the current theme's classes join the global pool.
  EXPECT_TRUE(HasClass(L"gts_fixture"));
  EXPECT_FALSE(HasClass(L"gts_fixture_dark"));
  EXPECT_FALSE(slots.color->Load(GetModuleHandleW(nullptr), L"UIDEFGLOBAL:global_color", RES_PE));
  slots.Release();
  EXPECT_FALSE(slots.skin || slots.style || slots.color || slots.themeStyle);
}

TEST_F(ThemeResFixture, AnAddressWithoutAColonOrADocumentFails) {
  ThemeResSlot slot(ThemeResKind::Skin);
  const HMODULE module = GetModuleHandleW(nullptr);
  EXPECT_FALSE(slot.Load(module, L"UIDEFGLOBALglobal_skin", RES_PE));
  EXPECT_FALSE(slot.Load(module, L"UIDEFGLOBAL:nosuch", RES_PE));
  EXPECT_TRUE(slot.Load(module, L"uidefglobal:GLOBAL_SKIN", RES_PE));  // names in any case
  // The slot made its provider once and handed it to the toolkit.
  EXPECT_NE(slot.GetProvider(), nullptr);
  EXPECT_EQ(app_->GetHeadResProvider(), slot.GetProvider());
}

TEST_F(ThemeResFixture, TheThemeNameChoosesTheThemeStyle) {
  UiStyleNames::Set(L"dark", L"");
  ThemeResSlot slot(ThemeResKind::ThemeStyle);
  EXPECT_TRUE(slot.Load(GetModuleHandleW(nullptr), L"UIDEFGLOBAL:global_theme_style", RES_PE));
  EXPECT_TRUE(HasClass(L"gts_fixture_dark"));
  UiStyleNames::Set(L"default", L"default");
}

}  // namespace
