// Language packs from the test program's resources (tests/fixtures/soui).
#include "UiLanguage.h"

#include <gtest/gtest.h>

#include <memory>

#include "SComMgr.h"

namespace {

using namespace SOUI;

class UiLanguageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SComMgr mgr;
    ASSERT_TRUE(mgr.CreateRender_Skia(reinterpret_cast<IObjRef**>(&factory_)));
    app_ = std::make_unique<SApplication>(factory_, GetModuleHandleW(nullptr));
    ASSERT_TRUE(CreateTranslatorMgr(reinterpret_cast<IObjRef**>(&translator_)));
    app_->SetTranslator(translator_);
  }
  void TearDown() override { app_.reset(); }
  // A provider over the program, or over a module without resources.
  CAutoRefPtr<IResProvider> Provider(HMODULE module) {
    CAutoRefPtr<IResProvider> p;
    CreateResProvider(RES_PE, reinterpret_cast<IObjRef**>(&p));
    p->Init(reinterpret_cast<WPARAM>(module), 0);
    return p;
  }

  CAutoRefPtr<IRenderFactory> factory_;
  std::unique_ptr<SApplication> app_;
  CAutoRefPtr<ITranslatorMgr> translator_;
};

TEST_F(UiLanguageTest, BothDocumentsInstallTheirTexts) {
  CAutoRefPtr<IResProvider> own = Provider(GetModuleHandleW(nullptr));
  app_->AddResProvider(own, nullptr);
  EXPECT_TRUE(SwitchUiLanguage(L"en", L"LANG", L"extra", L"LANG"));
  EXPECT_EQ(translator_->GetLanguage(), L"en");
  EXPECT_EQ(translator_->tr(L"确认", L"text"), L"OK");
  EXPECT_EQ(translator_->tr(L"提示", L"text"), L"Notice");
  // The language re-faces the UI font.
  LOGFONTW lf = SFontPool::getSingleton().ToLogFont(L"size:12", 100);
  EXPECT_STREQ(lf.lfFaceName, L"DejaVu Sans");
  EXPECT_EQ(app_->GetHeadResProvider(), own.Get());
  app_->RemoveResProvider(own);
  EXPECT_EQ(app_->GetHeadResProvider(), nullptr);
}

TEST_F(UiLanguageTest, MissingExtraDocumentKeepsTheFirstLanguage) {
  CAutoRefPtr<IResProvider> own = Provider(GetModuleHandleW(nullptr));
  app_->AddResProvider(own, nullptr);
  EXPECT_FALSE(SwitchUiLanguage(L"en", L"LANG", L"nosuch", L"LANG"));
  EXPECT_EQ(translator_->GetLanguage(), L"en");
  EXPECT_EQ(translator_->tr(L"确认", L"text"), L"OK");
  EXPECT_EQ(app_->GetHeadResProvider(), own.Get());
}

// Only the first document goes through the application's providers; the extra one may come from
// the program's own resources, added for the call.
TEST_F(UiLanguageTest, ExtraDocumentComesFromTheProgram) {
  CAutoRefPtr<IResProvider> empty = Provider(GetModuleHandleW(L"kernel32"));
  app_->AddResProvider(empty, nullptr);
  EXPECT_FALSE(SwitchUiLanguage(L"en", L"LANG", L"extra", L"LANG"));
  EXPECT_EQ(translator_->GetLanguage(), L"");
  EXPECT_EQ(translator_->tr(L"确认", L"text"), L"确认");
  EXPECT_EQ(translator_->tr(L"提示", L"text"), L"Notice");
  EXPECT_EQ(app_->GetHeadResProvider(), empty.Get());
}

TEST_F(UiLanguageTest, ModuleProviderReadsTheProgram) {
  CAutoRefPtr<IResProvider> p = CreateModuleResProvider();
  ASSERT_NE(p, nullptr);
  EXPECT_TRUE(p->HasResource(L"LANG", L"en"));
  EXPECT_EQ(p->GetRawBufferSize(L"RESDATA", L"#200"), 5000u);
}

}  // namespace
