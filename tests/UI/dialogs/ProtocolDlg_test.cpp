// The agreement dialog on the headless toolkit and the manual clock: its height and the numbers
// of the optional lines by machine, the countdown on the confirm button, the hint bubble's life,
// and the system's caption when WMI cannot be asked.
#include "ProtocolDlg.h"

#include <gtest/gtest.h>

#include "DlgOwnerStack.h"
#include "OsFacts.h"
#include "art_support.h"
#include "qx/faults.h"
#include "qx/utf8.h"

namespace uikittest {
namespace {

using qx::machine::Json;

class ProtocolDlgTest : public UiKitTest {
 protected:
  void TearDown() override {
    qx::faults::Clear();
    UiKitTest::TearDown();
  }
  static SWindow* W(const wchar_t* name) { return drv::Find(name); }
  static std::wstring Text(const wchar_t* name) { return std::wstring(W(name)->GetWindowText()); }
  static bool Shown(const wchar_t* name) { return W(name)->IsVisible(TRUE) != FALSE; }
  static int Height(const wchar_t* name) {
    RECT rc = W(name)->GetWindowRect();
    return rc.bottom - rc.top;
  }
  static std::wstring Number(const wchar_t* line) {
    return std::wstring(W(line)->FindChildByName(L"text_number")->GetWindowText());
  }
  // Runs the dialog over no owner; `inside` in its loop, which must end it.
  static INT_PTR Run(ProtocolDlg& dlg, const std::function<void()>& inside) {
    INT_PTR code = -1;
    drv::RunSteps({[&] { code = dlg.DoModal(nullptr); },
                   [&] {
                     drv::PumpUntilIdle();
                     inside();
                     drv::PumpUntilIdle();
                     if (CDlgOwnerStack::Instance().IsEmpty()) return;
                     ADD_FAILURE() << "the steps left the dialog open";
                     dlg.GetDialog()->EndDialog(-2);
                   }});
    drv::PumpUntilIdle();
    EXPECT_FALSE(drv::StepsPending());
    return code;
  }
  // The countdown's five ticks.
  static void CountDown() {
    for (int i = 0; i < 5; ++i) drv::Advance(1000);
  }
};

TEST_F(ProtocolDlgTest, TheHeightAndTheNumbersFollowTheNotebookAndTheEncryptedDrives) {
  struct Case {
    const char* what;
    const char* battery;
    bool c, d;  // encrypted
    bool powerFails;
    int height;
    const wchar_t *notebook, *bitlocker;  // the lines' numbers, null when hidden
    const wchar_t* letters;
  } cases[] = {
      {"a desktop", "none", false, false, false, 380, nullptr, nullptr, nullptr},
      {"a notebook", "present", false, false, false, 440, L"5", nullptr, nullptr},
      {"a desktop with an encrypted drive", "none", false, true, false, 455, nullptr, L"5", L"D盘、"},
      {"a notebook with encrypted C and D", "present", true, true, false, 515, L"5", L"6", L"C盘、D盘、"},
      {"a power status that cannot be read counts as a notebook", "none", false, false, true, 440, L"5", nullptr,
       nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    machine_.Set("drives.C.bitlocker", c.c);
    machine_.Set("drives.D.bitlocker", c.d);
    machine_.Set("power", {{"battery", c.battery}, {"ac", true}, {"percent", 80}});
    qx::faults::Clear();
    if (c.powerFails) qx::faults::Add({{"call", "GetSystemPowerStatus"}});
    ProtocolDlg dlg(L"Win 11 专业版 23H2 64位");
    INT_PTR code = Run(dlg, [&] {
      EXPECT_EQ(Height(L"dlg_main"), c.height);
      EXPECT_EQ(Height(L"dlg_main_shadow"), c.height + 10);
      EXPECT_EQ(Shown(L"text_notebook_tip"), c.notebook != nullptr);
      if (c.notebook) {
        EXPECT_EQ(Number(L"text_notebook_tip"), c.notebook);
      }
      EXPECT_EQ(Shown(L"text_bitlocker_tip"), c.bitlocker != nullptr);
      if (c.bitlocker) {
        EXPECT_EQ(Number(L"text_bitlocker_tip"), c.bitlocker);
        EXPECT_EQ(Text(L"text_bitlocker_letters"), c.letters);
      }
      for (const wchar_t* name : {L"text_sysdrive1", L"text_sysdrive2", L"text_sysdrive3", L"text_sysdrive4"})
        EXPECT_EQ(Text(name), L"C");
      EXPECT_EQ(Text(L"text_dst_sys_version"), L"Win 11 专业版 23H2 64位");
      EXPECT_EQ(Text(L"text_origin_sys_version"), GetOSCaption());
      EXPECT_TRUE(drv::Click(L"btn_close"));
    });
    EXPECT_EQ(code, 8);
  }
}

TEST_F(ProtocolDlgTest, TheConfirmButtonCountsFiveSecondsDownAndCancelAndCloseWorkMeanwhile) {
  ProtocolDlg dlg(L"Win 10");
  std::vector<std::wstring> texts;
  INT_PTR code = Run(dlg, [&] {
    texts.push_back(Text(L"btn_confirm"));
    EXPECT_TRUE(W(L"btn_confirm")->IsDisabled());
    drv::Click(L"btn_confirm");  // disabled: nothing
    for (int i = 0; i < 4; ++i) {
      drv::Advance(999);
      EXPECT_EQ(Text(L"btn_confirm"), texts.back()) << "before the tick";
      drv::Advance(1);
      texts.push_back(Text(L"btn_confirm"));
      EXPECT_TRUE(W(L"btn_confirm")->IsDisabled());
    }
    drv::Advance(1000);
    texts.push_back(Text(L"btn_confirm"));
    EXPECT_FALSE(W(L"btn_confirm")->IsDisabled());
    drv::Advance(3000);
    EXPECT_EQ(Text(L"btn_confirm"), L"继续重装") << "the timer is gone";
    EXPECT_TRUE(drv::Click(L"btn_cancel"));
  });
  EXPECT_EQ(code, 2);
  EXPECT_EQ(texts, (std::vector<std::wstring>{L"继续重装(5s)", L"继续重装(4s)", L"继续重装(3s)", L"继续重装(2s)",
                                              L"继续重装(1s)", L"继续重装"}));
  for (auto [button, want] : {std::pair{L"btn_cancel", INT_PTR{2}}, std::pair{L"btn_close", INT_PTR{8}}}) {
    SCOPED_TRACE(qx::utf8::Encode(button));
    ProtocolDlg during(L"Win 10");
    EXPECT_EQ(Run(during,
                  [&] {
                    drv::Advance(2000);
                    EXPECT_TRUE(drv::Click(button));
                  }),
              want);
  }
}

// The bubble shows from the first 100 ms tick after a refused confirm to the tick 2,100 ms after
// it, a second refusal starts the 2,000 ms again, and a ticked box hides it at the next tick.
TEST_F(ProtocolDlgTest, ARefusedConfirmShowsTheHintForTwoSecondsAndATickedBoxEndsWithOne) {
  ProtocolDlg dlg(L"Win 10");
  INT_PTR code = Run(dlg, [&] {
    CountDown();
    EXPECT_FALSE(Shown(L"window_tip"));
    EXPECT_TRUE(drv::Click(L"btn_confirm"));
    drv::Advance(99);
    EXPECT_FALSE(Shown(L"window_tip")) << "before the first tick";
    drv::Advance(1);
    EXPECT_TRUE(Shown(L"window_tip")) << "100 ms";
    drv::Advance(1900);
    EXPECT_TRUE(Shown(L"window_tip")) << "2,000 ms";
    drv::Advance(100);
    EXPECT_FALSE(Shown(L"window_tip")) << "2,100 ms";
    drv::Advance(1000);
    EXPECT_FALSE(Shown(L"window_tip")) << "the timer is gone";

    EXPECT_TRUE(drv::Click(L"btn_confirm"));
    drv::Advance(1500);
    EXPECT_TRUE(drv::Click(L"btn_confirm"));  // again while shown: 2,000 ms from here
    drv::Advance(2000);
    EXPECT_TRUE(Shown(L"window_tip"));
    drv::Advance(100);
    EXPECT_FALSE(Shown(L"window_tip"));

    EXPECT_TRUE(drv::Click(L"btn_confirm"));
    drv::Advance(300);
    EXPECT_TRUE(Shown(L"window_tip"));
    EXPECT_TRUE(drv::Click(L"chk_protocol"));
    EXPECT_TRUE(Shown(L"window_tip")) << "until the next tick";
    drv::Advance(100);
    EXPECT_FALSE(Shown(L"window_tip"));
    EXPECT_TRUE(drv::Click(L"btn_confirm"));
  });
  EXPECT_EQ(code, 1);
}

// Its own suite, so its own process: the caption, once read, is kept for the process.
class ProtocolDlgWmiTest : public ProtocolDlgTest {};

TEST_F(ProtocolDlgWmiTest, TheSystemIsUnidentifiedWhenWmiCannotBeAsked) {
  qx::faults::Add({{"call", "ExecQuery"}, {"error", 0x80041001u}});
  ProtocolDlg dlg(L"Win 10");
  Run(dlg, [&] {
    EXPECT_EQ(Text(L"text_origin_sys_version"), L"未识别");
    EXPECT_TRUE(drv::Click(L"btn_close"));
  });
  qx::faults::Clear();
  ProtocolDlg again(L"Win 10");
  Run(again, [&] {
    EXPECT_EQ(Text(L"text_origin_sys_version"), GetOSCaption());
    EXPECT_NE(Text(L"text_origin_sys_version"), L"未识别");
    EXPECT_TRUE(drv::Click(L"btn_close"));
  });
}

}  // namespace
}  // namespace uikittest
