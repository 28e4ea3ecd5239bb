// The simple dialog framework on the headless toolkit: buttons and their answers, the four
// messages, and callables run on the UI thread from the UI thread, from workers and from inside
// a dialog opened over it.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>

#include "EasyDlgBase.h"
#include "art_support.h"
#include "uikit/SDlgTipChina.h"

namespace uikittest {
namespace {

// A dialog of three buttons whose answers the test sets; it counts OnClose and notes timers.
class Simple : public EasyDlgBase {
 public:
  Simple() : EasyDlgBase(nullptr) {
    pugi::xml_document doc;
    doc.load_string(
        "<SOUI title='simple' width='300' height='200'><root>"
        "<button name='btn_close' pos='10,10' size='40,30'/><button name='btn_cancel' pos='60,10' size='40,30'/>"
        "<button name='btn_confirm' pos='110,10' size='40,30'/></root></SOUI>");
    GetDialog()->InitFromXml(doc.child("SOUI"));
  }
  int OnInitDialog(SDlgBase* dialog, HWND wnd, LPARAM) override {
    initDialog = dialog;
    initWnd = wnd;
    if (onInit) onInit();
    return initResult;
  }
  int OnClose() override { return ++closes, closeResult; }
  int OnConfirm() override { return confirmResult; }
  int OnCancel() override { return cancelResult; }
  void OnTimer(UINT_PTR id) override { timers.push_back(id); }
  void OnDestroy() override { ++destroys; }

  std::function<void()> onInit;
  int initResult = 0, closeResult = 1, confirmResult = 1, cancelResult = 1;
  int closes = 0, destroys = 0;
  SDlgBase* initDialog = nullptr;
  HWND initWnd = nullptr;
  std::vector<UINT_PTR> timers;
};

class EasyDlgTest : public UiKitTest {
 protected:
  // Runs the dialog over no owner; the steps run in its loop.
  static INT_PTR Run(Simple& dlg, std::vector<std::function<void()>> inside) {
    INT_PTR code = -1;
    inside.insert(inside.begin(), [&] { code = dlg.DoModal(nullptr); });
    drv::RunSteps(std::move(inside));
    drv::PumpUntilIdle();
    EXPECT_FALSE(drv::StepsPending());
    return code;
  }
};

TEST_F(EasyDlgTest, ButtonsEndWithTheirCodesWhenTheirAnswerAllowsIt) {
  struct Case {
    const char* what;
    const wchar_t* first;  // clicked first; btn_close follows when the dialog is still open
    int confirm, cancel, close;
    INT_PTR code;
    int closes;
  } cases[] = {
      {"confirm accepted", L"btn_confirm", 1, 1, 1, 1, 1},
      {"confirm refused", L"btn_confirm", 0, 1, 1, 8, 1},
      {"cancel accepted", L"btn_cancel", 1, 5, 1, 2, 1},
      {"cancel refused", L"btn_cancel", 1, 0, 1, 8, 1},
      {"close whatever OnClose says", L"btn_close", 1, 1, 0, 8, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Simple dlg;
    dlg.confirmResult = c.confirm, dlg.cancelResult = c.cancel, dlg.closeResult = c.close;
    int closesAfterFirst = -1;
    INT_PTR code = Run(dlg, {[&] { EXPECT_TRUE(drv::Click(c.first)); },
                             [&] {
                               closesAfterFirst = dlg.closes;
                               if (IsWindow(dlg.GetDialog()->m_hWnd)) drv::Click(L"btn_close");
                             }});
    EXPECT_EQ(code, c.code);
    EXPECT_EQ(dlg.closes, c.closes);
    EXPECT_EQ(closesAfterFirst, c.code == 8 && wcscmp(c.first, L"btn_close") != 0 ? 0 : 1);
    EXPECT_EQ(dlg.destroys, 1);
    EXPECT_EQ(dlg.initDialog, dlg.GetDialog());
    EXPECT_NE(dlg.initWnd, nullptr);
  }
}

TEST_F(EasyDlgTest, ATimerOnTheDialogReachesOnTimer) {
  Simple dlg;
  dlg.onInit = [&] { SetTimer(dlg.GetDialog()->m_hWnd, 1001, 100, nullptr); };
  Run(dlg, {[&] {
        drv::Advance(100);
        dlg.GetDialog()->EndDialog(3);
      }});
  EXPECT_EQ(std::count(dlg.timers.begin(), dlg.timers.end(), 1001u), 1);
}

TEST_F(EasyDlgTest, ANonZeroInitResultStopsTheBasesInit) {
  for (int result : {0, 1}) {
    SCOPED_TRACE(result);
    Simple dlg;
    dlg.initResult = result;
    int baseInits = 0;
    dlg.GetDialog()->SetMessageHandler(WM_INITDIALOG, [&](SDlgBase*, HWND, LPARAM) { return ++baseInits; });
    Run(dlg, {[&] { dlg.GetDialog()->EndDialog(3); }});
    EXPECT_EQ(baseInits, result == 0 ? 1 : 0);
  }
}

TEST_F(EasyDlgTest, CallablesRunOnTheUiThreadInlineOrForABlockedWorker) {
  Simple dlg;
  const DWORD ui = GetCurrentThreadId();
  std::vector<std::string> texts;
  std::atomic<int> stage{0};
  std::atomic<bool> tipShown{false};
  std::thread worker;
  bool inline_ = false;
  Run(dlg, {[&] {
              dlg.PostToUiThread("MSG_ID_LOADING", [&](std::string t) { texts.push_back(t); });
              inline_ = texts.size() == 1;  // ran inside the call
              dlg.PostToUiThread("", [&](std::string t) { texts.push_back(t); });
              worker = std::thread([&] {
                int seen = -1;
                dlg.RunOnUiThread([&] { seen = GetCurrentThreadId() == ui ? 1 : 0; });
                EXPECT_EQ(seen, 1);  // the call returned after the callable ran
                stage = 1;
                // Served by the loop of a tip dialog opened over it (not by the wait above).
                while (!tipShown) std::this_thread::sleep_for(std::chrono::milliseconds(1));
                dlg.PostToUiThread("MSG_ID_INSERT_ITEM", [&](std::string t) { texts.push_back(t); });
                stage = 2;
              });
              EXPECT_TRUE(drv::WaitFor([&] { return stage == 1; }, 5000));
            },
            [&] {
              SDlgTipChina tip(L"t", L"OK", L"");
              drv::OnModal(L"LAYOUTGLOBAL:XML_TIP", {[&] {
                             tipShown = true;
                             EXPECT_TRUE(drv::WaitFor([&] { return stage == 2; }, 5000));
                             tip.EndDialog(1);
                           }});
              EXPECT_EQ(tip.DoModal(dlg.GetDialog()->m_hWnd), 1);
            },
            [&] { dlg.GetDialog()->EndDialog(3); }});
  worker.join();
  EXPECT_TRUE(inline_);
  EXPECT_EQ(texts, (std::vector<std::string>{"MSG_ID_LOADING", "", "MSG_ID_INSERT_ITEM"}));
}

TEST_F(EasyDlgTest, WithoutAWindowNothingRunsAndThePayloadIsFreed) {
  Simple dlg;
  int ran = 0;
  dlg.RunOnUiThread([&] { ++ran; });
  dlg.PostToUiThread("x", [&](std::string) { ++ran; });
  std::thread([&] { dlg.RunOnUiThread([&] { ++ran; }); }).join();
  EXPECT_EQ(ran, 0);
}

}  // namespace
}  // namespace uikittest
