// The edit with an editing state: the state by focus, clicks outside and the accelerator; the
// dimmed cue text.
#include <gtest/gtest.h>

#include <algorithm>

#include "../../platform/soui/toolkit/host_support.h"
#include "uikit/SCtrlEditEx.h"
#include "uikit/UiKit.h"

namespace toolkittest {
namespace {

class EditExTest : public HostTest {
 protected:
  void SetUp() override {
    HostTest::SetUp();
    RegisterUiKit(app_.get());
  }
  void TearDown() override {
    host_.DestroyWindow();
    HostTest::TearDown();
  }
  SCtrlEditEx* ShowEdit(const std::string& attrs) {
    Show(host_, "<edit2 name='edt' pos='10,10' size='300,40' " + attrs +
                    "/><button name='btn' pos='10,100' size='80,30' text='ok'/>"
                    "<text name='txt' pos='10,200' size='80,30' text='plain'/>");
    return sobj_cast<SCtrlEditEx>(host_.FindChildByName(L"edt"));
  }
  // The editing states the edit announced since the last call.
  std::vector<bool> States() {
    std::vector<bool> out;
    out.swap(states_);
    return out;
  }
  void Watch(SCtrlEditEx* edit) {
    edit->subscribeEvent(SEvtEditStateChanged::EventID, StdFunctionSlot([this](EventArgs* e) {
                           states_.push_back(static_cast<SEvtEditStateChanged*>(e)->bEditing);
                           return true;
                         }));
  }
  SHostWnd host_;
  std::vector<bool> states_;
};

TEST_F(EditExTest, IsAnEditOfItsOwnName) {
  SCtrlEditEx* edit = ShowEdit("");
  ASSERT_NE(edit, nullptr);
  for (const wchar_t* name : {L"edit2", L"edit", L"richedit", L"window"}) EXPECT_TRUE(edit->IsClass(name)) << name;
}

TEST_F(EditExTest, ClickingInStartsEditingAndClickingOutsideEndsIt) {
  SCtrlEditEx* edit = ShowEdit("");
  Watch(edit);
  struct Step {
    const char* what;
    const wchar_t* click;
    std::vector<bool> states;
    bool editing;
  } steps[] = {
      {"into the edit", L"edt", {true}, true},
      {"into it again", L"edt", {}, true},
      {"on a text that takes no focus", L"txt", {false}, false},
      {"back in", L"edt", {true}, true},
      {"on a button", L"btn", {false}, false},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.what);
    ASSERT_TRUE(drv::Click(s.click));
    drv::PumpUntilIdle();
    EXPECT_EQ(States(), s.states);
    EXPECT_EQ(edit->IsEditing(), s.editing);
    EXPECT_EQ(edit->IsChecked(), s.editing) << "the check state shows it";
    EXPECT_EQ(edit->IsFocused(), s.editing);
  }
}

TEST_F(EditExTest, TheAcceleratorEndsEditingOnlyWhileEditing) {
  SCtrlEditEx* edit = ShowEdit("accel='enter'");
  Watch(edit);
  host_.FindChildByName(L"btn")->SetFocus();
  drv::Key(VK_RETURN);
  drv::PumpUntilIdle();
  EXPECT_EQ(States(), std::vector<bool>{}) << "not editing: the key is not registered";

  ASSERT_TRUE(drv::Click(L"edt"));
  drv::Type(L"Ann");
  drv::Key(VK_RETURN);
  drv::PumpUntilIdle();
  EXPECT_EQ(States(), (std::vector<bool>{true, false}));
  EXPECT_FALSE(edit->IsFocused());
  EXPECT_EQ(edit->GetWindowText(TRUE), L"Ann");

  // A new key while editing takes over at once.
  ASSERT_TRUE(drv::Click(L"edt"));
  drv::PumpUntilIdle();
  edit->SetAttribute(L"accel", L"esc", FALSE);
  drv::Key(VK_RETURN);
  drv::PumpUntilIdle();
  EXPECT_TRUE(edit->IsEditing()) << "the old key is gone";
  drv::Key(VK_ESCAPE);
  drv::PumpUntilIdle();
  EXPECT_EQ(States(), (std::vector<bool>{true, false}));
}

// The greenest value of the cue text's pixels: red text over white keeps 255 - alpha of green
// where a glyph covers a pixel whole.
int LeastGreen(SHostWnd& host, const RECT& rc) {
  int least = 255;
  for (int y = rc.top; y < rc.bottom; ++y)
    for (int x = rc.left; x < rc.right; ++x) least = std::min<int>(least, (drv::Pixel(host.m_hWnd, x, y) >> 8) & 0xFF);
  return least;
}

TEST_F(EditExTest, ADisabledEditDimsItsCueText) {
  SCtrlEditEx* edit = ShowEdit("cueText='WWW' cueColor='#FF0000FF' colorBkgnd='#FFFFFF' font='size:30,bold:1'");
  const RECT rc = edit->GetWindowRect();
  EXPECT_EQ(LeastGreen(host_, rc), 0) << "enabled: opaque";
  edit->EnableWindow(FALSE, TRUE);
  drv::PumpUntilIdle();
  EXPECT_NEAR(LeastGreen(host_, rc), 255 - 178, 1) << "disabled: alpha 255 x 0.7";
  EXPECT_EQ(edit->GetCueColor(), RGBA(0xFF, 0, 0, 0xFF)) << "for that paint only";
  edit->EnableWindow(TRUE, TRUE);
  drv::PumpUntilIdle();
  EXPECT_EQ(LeastGreen(host_, rc), 0);
}

}  // namespace
}  // namespace toolkittest
