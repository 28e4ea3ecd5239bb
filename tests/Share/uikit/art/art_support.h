// The UI kit on the headless toolkit, over its own bundle (tests/fixtures/uikit): the kit
// registered before the UI definition is read (as at start-up), GDI+ started, the manual clock.
#pragma once
#include <gdiplus.h>

#include "SHostWnd.h"
#include "host_support.h"
#include "qx/testing.h"
#include "uikit/UiKit.h"

namespace uikittest {

using namespace toolkittest;
using namespace SOUI;

class UiKitTest : public HostTest {
 protected:
  void SetUp() override {
    HostTest::SetUp();
    Gdiplus::GdiplusStartupInput in;
    ASSERT_EQ(Gdiplus::GdiplusStartup(&gdiplus_, &in, nullptr), Gdiplus::Ok);
    RegisterUiKit(app_.get());
    pugi::xml_document doc;
    ASSERT_TRUE(app_->LoadXmlDocument(doc, L"UIDEF:XML_INIT"));
    ASSERT_TRUE(SUiDef::getSingleton().Init(doc.child("UIDEF")));
  }
  void TearDown() override {
    HostTest::TearDown();
    Gdiplus::GdiplusShutdown(gdiplus_);
  }
  template <class T>
  static T* Child(SHostWnd& host, const wchar_t* name) {
    return sobj_cast<T>(host.FindChildByName(name));
  }

  qx::test::TempMachine machine_{qx::machine::Json{{"clock", {{"mode", "manual"}}}}};
  ULONG_PTR gdiplus_ = 0;
};

}  // namespace uikittest
