// The dialog bases on the headless toolkit: the global theme style of theme "default" loaded as
// at start-up, owners and dialogs from layout texts, modal runs whose inside is a driver step.
#pragma once
#include <functional>
#include <string>

#include "art_support.h"
#include "qx/ui.h"
#include "uikit/SDlgBase.h"

namespace uikittest {

// An owner that may answer the mask's geometry query.
class Owner : public SHostWnd {
 public:
  std::function<void(BYTE* handled, MaskGeometryQuery* query)> onQuery;
  BOOL ProcessWindowMessage(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lResult,
                            DWORD dwMsgMapID = 0) override {
    if (uMsg == WM_MASK_GEOMETRY_QUERY && onQuery) {
      onQuery(reinterpret_cast<BYTE*>(wParam), reinterpret_cast<MaskGeometryQuery*>(lParam));
      lResult = 0;
      return TRUE;
    }
    return SHostWnd::ProcessWindowMessage(hWnd, uMsg, wParam, lParam, lResult, dwMsgMapID);
  }
};

class DlgBaseTest : public UiKitTest {
 protected:
  void SetUp() override {
    UiKitTest::SetUp();
    pugi::xml_document doc;
    ASSERT_TRUE(app_->LoadXmlDocument(doc, L"UIDEFGLOBAL:global_theme_style"));
    ASSERT_EQ(SDlgBase::LoadThemeStyle(doc.child("themeStyle"), L"default", nullptr), 0);
  }
  void TearDown() override {
    UiKitTest::TearDown();
    EXPECT_TRUE(CDlgOwnerStack::Instance().IsEmpty());
  }
  // A 200 x 100 dialog with a button "btn_ok", its tree given before DoModal.
  static void Init(SDlgBase& dlg, const std::string& extra = "") {
    pugi::xml_document doc;
    std::string xml = "<SOUI title='dlg' width='200' height='100'" + extra +
                      "><root><button name='btn_ok' pos='10,10' size='60,30'>OK</button></root></SOUI>";
    ASSERT_TRUE(doc.load_string(xml.c_str()));
    ASSERT_TRUE(dlg.InitFromXml(doc.child("SOUI")));
  }
  // Runs the dialog over the parent; inside runs in its loop and must end it.
  static INT_PTR RunModal(SDlgBase& dlg, HWND parent, const std::function<void()>& inside) {
    INT_PTR code = -1;
    drv::RunSteps({[&] { code = dlg.DoModal(parent); }, inside});
    drv::PumpUntilIdle();
    EXPECT_FALSE(drv::StepsPending());
    return code;
  }
  static RECT WndRect(HWND h) {
    RECT rc{};
    GetWindowRect(h, &rc);
    return rc;
  }
  // 0xAARRGGBB of the composed screen at a screen point.
  static uint32_t ScreenPixel(int x, int y) {
    qx::ui::Screen s = qx::ui::ComposeScreen();
    return s.pixels.at(static_cast<size_t>(y - s.top) * s.width + (x - s.left));
  }
};

// "left,top,right,bottom".
inline std::string R(const RECT& r) {
  return std::to_string(r.left) + "," + std::to_string(r.top) + "," + std::to_string(r.right) + "," +
         std::to_string(r.bottom);
}

}  // namespace uikittest
