// Modal dialogs: every way they end, what happens to their owner, nested loops serving other
// threads; the driver's clock stepping, waits, steps inside dialogs and message-box answers.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "host_support.h"
#include "qx/testing.h"

namespace toolkittest {
namespace {

TEST_F(HostTest, ModalEndings) {
  struct Case {
    const char* what;
    const wchar_t* layout;  // null: Dialog::Layout
    bool ownerDisabled;     // before DoModal
    std::function<void(Dialog*, std::thread*)> init;
    INT_PTR code;
    bool shown;
    int quit;  // the WM_QUIT code posted again; -1: none
  };
  const Case cases[] = {
      {"EndDialog in WM_INITDIALOG", nullptr, false, [](Dialog* d, std::thread*) { d->EndDialog(7); }, 7, false, -1},
      {"EndDialog from another thread's send", nullptr, false,
       [](Dialog* d, std::thread* t) {
         HWND h = d->m_hWnd;
         *t = std::thread([h] { SendMessageW(h, WM_APP + 1, 9, 0); });
       },
       9, true, -1},
      {"WM_CLOSE, SC_CLOSE, Esc and Enter do not end it", nullptr, false,
       [](Dialog* d, std::thread*) {
         PostMessageW(d->m_hWnd, WM_CLOSE, 0, 0);
         PostMessageW(d->m_hWnd, WM_SYSCOMMAND, SC_CLOSE, 0);
         PostMessageW(d->m_hWnd, WM_KEYDOWN, VK_ESCAPE, 0);
         PostMessageW(d->m_hWnd, WM_KEYDOWN, VK_RETURN, 0);
         PostMessageW(d->m_hWnd, WM_APP + 1, 4, 0);
       },
       4, true, -1},
      {"destroyed without EndDialog", nullptr, false,
       [](Dialog* d, std::thread*) { PostMessageW(d->m_hWnd, WM_APP + 2, 0, 0); }, 0, true, -1},
      {"WM_QUIT of the thread", nullptr, false, [](Dialog*, std::thread*) { PostQuitMessage(5); }, 0, true, 5},
      {"WM_QUIT posted to the dialog", nullptr, false,
       [](Dialog* d, std::thread*) { PostMessageW(d->m_hWnd, WM_QUIT, 6, 0); }, 0, true, 6},
      {"a layout that does not load", L"LAYOUT:no_such_layout", false, nullptr, 0, false, -1},
      {"an owner disabled before stays disabled", nullptr, true, [](Dialog* d, std::thread*) { d->EndDialog(3); }, 3,
       false, -1},
  };
  SHostWnd owner;
  Show(owner, "");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EnableWindow(owner.m_hWnd, c.ownerDisabled ? FALSE : TRUE);
    Dialog dlg(c.layout);
    if (!c.layout) dlg.Layout();
    std::thread worker;
    bool initRan = false, ownerEnabledInside = true;
    HWND ownerOfDialog = nullptr;
    dlg.onInit = [&](Dialog* d) {
      initRan = true;
      ownerEnabledInside = IsWindowEnabled(owner.m_hWnd);
      ownerOfDialog = GetWindow(d->m_hWnd, GW_OWNER);
      if (c.init) c.init(d, &worker);
    };
    EXPECT_EQ(dlg.DoModal(owner.m_hWnd), c.code);
    if (worker.joinable()) worker.join();
    EXPECT_EQ(initRan, c.layout == nullptr);
    if (initRan) {  // once, with the dialog's own handle, owned by the parent
      EXPECT_EQ(dlg.inits, 1);
      EXPECT_EQ(dlg.initParam, dlg.hwnd);
      EXPECT_EQ(ownerOfDialog, owner.m_hWnd);
    }
    EXPECT_EQ(ownerEnabledInside, !initRan);
    EXPECT_EQ(dlg.shown, c.shown);
    EXPECT_EQ(IsWindowEnabled(owner.m_hWnd), c.ownerDisabled ? FALSE : TRUE);
    EXPECT_FALSE(dlg.hwnd && IsWindow(dlg.hwnd));
    EXPECT_EQ(dlg.m_hWnd, nullptr);
    MSG m{};
    if (c.quit >= 0) {
      ASSERT_TRUE(PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE));
      EXPECT_EQ(m.message, static_cast<UINT>(WM_QUIT));
      EXPECT_EQ(m.wParam, static_cast<WPARAM>(c.quit));
    }
    EXPECT_FALSE(PeekMessageW(&m, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE));
  }
  EnableWindow(owner.m_hWnd, TRUE);
}

// A WM_QUIT met inside a dialog inside a dialog ends both, then the application loop with its code.
TEST_F(HostTest, QuitInsideNestedDialogsEndsRunWithItsCode) {
  SHostWnd owner;
  Show(owner, "");
  INT_PTR outerResult = -1, innerResult = -1;
  drv::RunSteps({[&] {
    Dialog outer;
    outer.Layout();
    outer.onInit = [](Dialog* d) { PostMessageW(d->m_hWnd, WM_APP + 4, 0, 0); };
    outer.onApp4 = [&](Dialog* o) {
      Dialog inner;
      inner.Layout();
      inner.onInit = [](Dialog*) { PostQuitMessage(11); };
      innerResult = inner.DoModal(o->m_hWnd);
    };
    outerResult = outer.DoModal(owner.m_hWnd);
  }});
  EXPECT_EQ(app_->Run(owner.m_hWnd), 11);
  EXPECT_EQ(innerResult, 0);
  EXPECT_EQ(outerResult, 0);
  EXPECT_TRUE(IsWindowEnabled(owner.m_hWnd));
}

// A dialog opened from a dialog: the worker's sends to the first one are served by the second
// one's loop while it runs. The worker ends the first one, then the second: the first one's code
// comes back once the second one's loop is over.
TEST_F(HostTest, NestedDialogServesAWorkersSends) {
  SHostWnd owner;
  Show(owner, "");
  std::atomic<int> served{0};
  int servedInsideInner = -1;
  INT_PTR innerCode = -1;
  bool outerEnabledInside = true;
  std::thread worker;
  Dialog outer;
  outer.Layout();
  outer.onApp3 = [&](Dialog*) { ++served; };
  outer.onInit = [](Dialog* d) { PostMessageW(d->m_hWnd, WM_APP + 4, 0, 0); };
  outer.onApp4 = [&](Dialog* o) {
    Dialog inner;
    inner.Layout();
    HWND outerHwnd = o->m_hWnd;
    inner.onInit = [&](Dialog* i) {
      outerEnabledInside = IsWindowEnabled(outerHwnd);
      HWND innerHwnd = i->m_hWnd;
      worker = std::thread([outerHwnd, innerHwnd] {
        for (int n = 0; n < 3; ++n) SendMessageW(outerHwnd, WM_APP + 3, 0, 0);
        SendMessageW(outerHwnd, WM_APP + 1, 5, 0);
        SendMessageW(innerHwnd, WM_APP + 1, 100, 0);
      });
    };
    innerCode = inner.DoModal(outerHwnd);
    servedInsideInner = served;
    o->EndDialog(served);  // too late: it has ended
  };
  EXPECT_EQ(outer.DoModal(owner.m_hWnd), 5);
  worker.join();
  EXPECT_EQ(innerCode, 100);
  EXPECT_EQ(servedInsideInner, 3);
  EXPECT_FALSE(outerEnabledInside);
  EXPECT_TRUE(IsWindowEnabled(owner.m_hWnd));
}

class TimerHost : public SHostWnd {
 public:
  std::function<void(UINT_PTR)> onTimer;
  BEGIN_MSG_MAP_EX(TimerHost)
  if (uMsg == WM_TIMER && onTimer) onTimer(wParam);
  CHAIN_MSG_MAP(SHostWnd)
  END_MSG_MAP()
};

// A dialog opened from a one-shot start-up timer: the owner's periodic timer goes on inside it.
TEST_F(HostTest, DialogOpenedFromATimerKeepsTheOwnersTimersRunning) {
  qx::test::TempMachine machine{qx::machine::Json{{"clock", {{"mode", "manual"}}}}};
  TimerHost host;
  Show(host, "");
  int progress = 0, progressInside = -1;
  INT_PTR result = -1;
  host.onTimer = [&](UINT_PTR id) {
    if (id == 59) ++progress;
    if (id != 60) return;
    KillTimer(host.m_hWnd, 60);
    Dialog dlg;
    dlg.Layout("Welcome");
    dlg.onOk = [&](Dialog* d) {
      progressInside = progress;
      d->EndDialog(1);
    };
    result = dlg.DoModal(host.m_hWnd);
  };
  SetTimer(host.m_hWnd, 59, 50, nullptr);
  SetTimer(host.m_hWnd, 60, 0, nullptr);  // the shortest period
  drv::OnModal(L"Welcome", {[] { drv::Advance(200); }, [] { EXPECT_TRUE(drv::Click(L"btn_ok")); }});
  drv::Advance(10);
  EXPECT_EQ(result, 1);
  EXPECT_EQ(progressInside, 4);
  KillTimer(host.m_hWnd, 59);
}

// The product's class name: FindWindowW finds its hosts by class and title.
TEST_F(HostTest, ApplicationClassFindsHosts) {
  app_.reset();
  app_ = std::make_unique<SApplication>(factory_.render, GetModuleHandleW(nullptr), L"MainClsQXSysReNew");
  ASSERT_TRUE(app_->AddResProvider(provider_, L"uidef:xml_init"));
  SHostWnd host;
  pugi::xml_document doc;
  ASSERT_TRUE(doc.load_string("<SOUI title='栖云重装助手' width='100' height='50'><root/></SOUI>"));
  ASSERT_TRUE(host.InitFromXml(doc.child("SOUI")));
  ASSERT_NE(host.Create(nullptr), nullptr);
  EXPECT_EQ(FindWindowW(L"MainClsQXSysReNew", nullptr), host.m_hWnd);
  EXPECT_EQ(FindWindowW(L"MainClsQXSysReNew", L"栖云重装助手"), host.m_hWnd);
  EXPECT_EQ(FindWindowW(nullptr, L"栖云重装助手"), host.m_hWnd);
  EXPECT_EQ(FindWindowW(L"MainClsQXSysReNew", L"other"), nullptr);
  EXPECT_EQ(FindWindowW(L"TestHost", nullptr), nullptr);
}

TEST_F(HostTest, FindPrefersTheActiveHostThenAShownOneAndClickNeedsAVisibleWidget) {
  SHostWnd a, b;
  Show(a,
       "<button name='btn_ok' pos='0,0' size='50,20'/><button name='btn_hidden' visible='0' pos='0,30' size='50,20'/>",
       0, 0);
  Show(b, "<button name='btn_ok' pos='0,0' size='50,20'/>", 500, 0);
  SetActiveWindow(a.m_hWnd);
  EXPECT_EQ(drv::HostOf(drv::Find(L"btn_ok")), &a);
  SetActiveWindow(b.m_hWnd);
  EXPECT_EQ(drv::HostOf(drv::Find(L"btn_ok")), &b);
  EXPECT_EQ(drv::Find(L"nope"), nullptr);
  EXPECT_FALSE(drv::Click(L"nope"));
  EXPECT_FALSE(drv::Click(L"btn_hidden"));
  EXPECT_TRUE(drv::Click(L"btn_ok"));
  drv::PumpUntilIdle();
  EXPECT_EQ(Fired(), (Ev{{L"btn_ok", 8107}, {L"btn_ok", 10000}}));
  // The newest host hidden and none active (under a window manager the keyboard may be anywhere
  // but ours): the shown host's widget of that name, not the hidden one's.
  ShowWindow(b.m_hWnd, SW_HIDE);
  ASSERT_EQ(GetActiveWindow(), nullptr);
  EXPECT_EQ(drv::HostOf(drv::Find(L"btn_ok")), &a);
  EXPECT_TRUE(drv::Click(L"btn_ok"));
}

std::vector<std::pair<UINT_PTR, uint64_t>> g_fired;
void CALLBACK Record(HWND, UINT, UINT_PTR id, DWORD) { g_fired.emplace_back(id, GetTickCount64()); }

TEST_F(HostTest, AdvanceFiresEachTimerAtItsDeadlines) {
  qx::test::TempMachine machine{qx::machine::Json{{"clock", {{"mode", "manual"}}}}};
  g_fired.clear();
  const uint64_t t0 = GetTickCount64();
  UINT_PTR a = SetTimer(nullptr, 0, 25, Record), b = SetTimer(nullptr, 0, 40, Record);
  drv::Advance(100);
  KillTimer(nullptr, a);
  KillTimer(nullptr, b);
  EXPECT_EQ(GetTickCount64() - t0, 100u);
  const std::vector<std::pair<UINT_PTR, uint64_t>> want = {{a, t0 + 25}, {b, t0 + 40}, {a, t0 + 50},
                                                           {a, t0 + 75}, {b, t0 + 80}, {a, t0 + 100}};
  EXPECT_EQ(g_fired, want);
}

// Filters see a loop's messages newest first; TRUE skips the rest, translation and dispatch.
class NamedFilter : public IMessageFilter {
 public:
  NamedFilter(std::string name, UINT swallow, std::vector<std::string>* log)
      : name_(std::move(name)), swallow_(swallow), log_(log) {}
  BOOL PreTranslateMessage(MSG* pMsg) override {
    if (pMsg->message < WM_APP) return FALSE;
    log_->push_back(name_ + " " + std::to_string(pMsg->message - WM_APP));
    return pMsg->message == swallow_;
  }

 private:
  std::string name_;
  UINT swallow_;
  std::vector<std::string>* log_;
};

TEST_F(HostTest, LoopFiltersNewestFirstAndSwallow) {
  std::vector<std::string> log;
  NamedFilter a("a", 0, &log), b("b", WM_APP + 6, &log);
  SMessageLoop loop;
  EXPECT_FALSE(loop.AddMessageFilter(nullptr));
  ASSERT_TRUE(loop.AddMessageFilter(&a));
  ASSERT_TRUE(loop.AddMessageFilter(&b));
  MsgCounter host(WM_APP + 5);
  Show(host, "");
  MSG five{host.m_hWnd, WM_APP + 5, 0, 0, 0, {}}, six{host.m_hWnd, WM_APP + 6, 0, 0, 0, {}};
  loop.HandleMessage(&five);
  loop.HandleMessage(&six);
  EXPECT_EQ(log, (std::vector<std::string>{"b 5", "a 5", "b 6"}));
  EXPECT_EQ(host.count.load(), 1);
  EXPECT_TRUE(loop.RemoveMessageFilter(&b));
  EXPECT_FALSE(loop.RemoveMessageFilter(&b));
  log.clear();
  loop.HandleMessage(&six);
  EXPECT_EQ(log, std::vector<std::string>{"a 6"});
  // A dialog's loop runs its own filters.
  log.clear();
  Dialog dlg;
  dlg.Layout();
  dlg.GetMsgLoop()->AddMessageFilter(&a);
  dlg.onInit = [](Dialog* d) { PostMessageW(d->m_hWnd, WM_APP + 1, 1, 0); };
  EXPECT_EQ(dlg.DoModal(host.m_hWnd), 1);
  EXPECT_EQ(log, std::vector<std::string>{"a 1"});
  // The driver pumps inside a dialog through the dialog's loop.
  log.clear();
  Dialog filtered;
  filtered.Layout("Filtered");
  filtered.GetMsgLoop()->AddMessageFilter(&a);
  drv::OnModal(L"Filtered", {[] {
                 PostMessageW(GetActiveWindow(), WM_APP + 3, 0, 0);
                 drv::PumpUntilIdle();
                 PostMessageW(GetActiveWindow(), WM_APP + 1, 2, 0);
               }});
  EXPECT_EQ(filtered.DoModal(host.m_hWnd), 2);
  EXPECT_EQ(log, (std::vector<std::string>{"a 3", "a 1"}));
}

// A filter that takes another one out of the loop (a drop-down closing takes its tool tip, which
// is deleted): the one taken out is not asked any more, even for the message under way.
TEST_F(HostTest, AFilterTakenOutByAnotherIsNotAskedAgain) {
  std::vector<std::string> log;
  SMessageLoop loop;
  auto* taken = new NamedFilter("taken", 0, &log);
  struct Closer : IMessageFilter {
    SMessageLoop* loop;
    NamedFilter** victim;
    BOOL PreTranslateMessage(MSG*) override {
      if (!*victim) return FALSE;
      loop->RemoveMessageFilter(*victim);
      delete *victim;
      *victim = nullptr;
      return FALSE;
    }
  } closer;
  closer.loop = &loop, closer.victim = &taken;
  NamedFilter last("last", 0, &log);
  loop.AddMessageFilter(&last);
  loop.AddMessageFilter(taken);
  loop.AddMessageFilter(&closer);  // newest: asked first
  MSG msg{nullptr, WM_APP + 1, 0, 0, 0, {}};
  EXPECT_FALSE(loop.PreTranslateMessage(&msg));
  EXPECT_EQ(log, std::vector<std::string>{"last 1"});
}

TEST_F(HostTest, WaitForServesWorkersAndStepsTheClock) {
  qx::test::TempMachine machine{qx::machine::Json{{"clock", {{"mode", "manual"}}}}};
  MsgCounter host(WM_APP + 5);
  Show(host, "");
  HWND h = host.m_hWnd;
  uint64_t t0 = GetTickCount64();
  std::thread worker([h] {
    Sleep(300);
    SendMessageW(h, WM_APP + 5, 0, 0);
  });
  EXPECT_TRUE(drv::WaitFor([&] { return host.count == 1; }, 5000));
  worker.join();
  const uint64_t took = GetTickCount64() - t0;
  EXPECT_GE(took, 300u);
  EXPECT_LT(took, 5000u);
  // Never true: false once the clock has moved by exactly the limit.
  t0 = GetTickCount64();
  EXPECT_FALSE(drv::WaitFor([] { return false; }, 30));
  EXPECT_EQ(GetTickCount64() - t0, 30u);
}

// On a scaled clock its milliseconds are also real ones: a worker that a loaded machine runs late
// still counts, though the clock has run past the limit.
TEST_F(HostTest, WaitForOnAScaledClockGivesWorkersTheLimitInRealTime) {
  qx::test::TempMachine machine{qx::machine::Json{{"clock", {{"mode", "scaled"}, {"factor", 20}}}}};
  MsgCounter host(WM_APP + 5);
  Show(host, "");
  HWND h = host.m_hWnd;
  std::thread worker([h] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));  // 6 s of the clock
    PostMessageW(h, WM_APP + 5, 0, 0);
  });
  EXPECT_TRUE(drv::WaitFor([&] { return host.count == 1; }, 1000));
  worker.join();
}

// On the real clock it waits for the queue: a worker's post wakes it.
TEST_F(HostTest, WaitForOnTheRealClockWakesOnInput) {
  MsgCounter host(WM_APP + 5);
  Show(host, "");
  HWND h = host.m_hWnd;
  std::thread worker([h] { PostMessageW(h, WM_APP + 5, 0, 0); });
  EXPECT_TRUE(drv::WaitFor([&] { return host.count == 1; }, 60000));
  worker.join();
}

// OnModal by layout name and by title: its steps run inside the dialog, the outer steps after it.
// The disabled owner takes no click meanwhile.
TEST_F(HostTest, OnModalStepsRunInsideTheMatchingDialog) {
  struct Case {
    const wchar_t* layout;  // null: Dialog::Layout with the title
    const wchar_t* match;
  } cases[] = {{L"LAYOUT:sample", L"LAYOUT:sample"}, {nullptr, L"Confirm"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(std::wstring(c.match)));
    Owner owner;
    // The dialog opens over the owner's middle: the button is clear of it.
    ShowXml(owner,
            "<SOUI width='900' height='700'><root><button name='btn_open' pos='10,10' size='80,30'/></root></SOUI>",
            100, 100);
    SetActiveWindow(owner.m_hWnd);
    std::vector<std::string> log;
    INT_PTR result = -1;
    owner.onOpen = [&] {
      Dialog dlg(c.layout);
      if (!c.layout) dlg.Layout("Confirm");
      dlg.onOk = [&](Dialog* d) {
        log.push_back("ok");
        d->EndDialog(1);
      };
      log.push_back("open");
      result = dlg.DoModal(owner.m_hWnd);
      log.push_back("closed");
    };
    drv::OnModal(c.match, {[&] {
                             // Shown and active over a disabled owner.
                             HWND active = GetActiveWindow();
                             bool inside = active != owner.m_hWnd && IsWindowVisible(active) &&
                                           GetWindow(active, GW_OWNER) == owner.m_hWnd &&
                                           !IsWindowEnabled(owner.m_hWnd);
                             log.push_back(inside ? "inside" : "not inside");
                           },
                           [] { EXPECT_TRUE(drv::Click(L"btn_open")); }, [] { EXPECT_TRUE(drv::Click(L"btn_ok")); }});
    drv::RunSteps({[] { drv::Click(L"btn_open"); }, [&] { log.push_back("after"); }});
    drv::PumpUntilIdle();
    EXPECT_FALSE(drv::StepsPending());
    EXPECT_EQ(result, 1);
    EXPECT_EQ(log, (std::vector<std::string>{"open", "inside", "ok", "closed", "after"}));
    EXPECT_EQ(Fired(), (Ev{{L"btn_open", 8107}, {L"btn_open", 10000}, {L"btn_ok", 8107}, {L"btn_ok", 10000}}));
  }
}

// A step that opens a dialog has the next ones run in its loop; one that pumps does not.
TEST_F(HostTest, StepsRunInsideADialogAStepOpens) {
  SHostWnd owner;
  Show(owner, "");
  std::vector<std::string> log;
  INT_PTR result = -1;
  drv::RunSteps({[&] {
                   Dialog dlg;
                   dlg.Layout();
                   dlg.onOk = [](Dialog* d) { d->EndDialog(1); };
                   log.push_back("open");
                   result = dlg.DoModal(owner.m_hWnd);
                   log.push_back("closed");
                 },
                 [&] {
                   log.push_back("inside");
                   EXPECT_TRUE(drv::Click(L"btn_ok"));
                 },
                 [&] {
                   log.push_back("pump");
                   drv::Advance(20);
                   log.push_back("pumped");
                 },
                 [&] { log.push_back("last"); }});
  drv::PumpUntilIdle();
  EXPECT_EQ(result, 1);
  EXPECT_EQ(log, (std::vector<std::string>{"open", "inside", "closed", "pump", "pumped", "last"}));
}

// Over the owner, over a given window, else over the work area of the window's monitor; always
// inside that monitor's work area, its top-left corner first when it is larger.
TEST_F(HostTest, CenterWindowPlacesTheHost) {
  SHostWnd owner, other, left, corner;
  Show(owner, "", 100, 100);  // 400 x 300
  Show(other, "", 1000, 500);
  Show(left, "", -150, 400);
  Show(corner, "", 1700, 900);
  struct Case {
    const char* what;
    HWND owner, centre;
    SIZE size;
    POINT at;
  } cases[] = {{"over the owner", owner.m_hWnd, nullptr, {200, 100}, {200, 200}},
               {"over another window", owner.m_hWnd, other.m_hWnd, {200, 100}, {1100, 600}},
               {"over the work area", nullptr, nullptr, {200, 100}, {860, 470}},  // 1920 x 1040
               {"past the left edge", left.m_hWnd, nullptr, {200, 100}, {0, 500}},
               {"past the bottom right", corner.m_hWnd, nullptr, {200, 100}, {1720, 940}},
               {"larger than the work area", nullptr, nullptr, {2000, 1200}, {0, 0}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Dialog dlg;
    dlg.Layout();  // 200 x 100
    ASSERT_NE(dlg.Create(c.owner), nullptr);
    SetWindowPos(dlg.m_hWnd, nullptr, 0, 0, c.size.cx, c.size.cy, SWP_NOMOVE | SWP_NOZORDER);
    dlg.CenterWindow(c.centre);
    RECT rc{};
    GetWindowRect(dlg.m_hWnd, &rc);
    EXPECT_EQ(rc.left, c.at.x);
    EXPECT_EQ(rc.top, c.at.y);
    EXPECT_EQ(rc.right - rc.left, c.size.cx);
  }
}

TEST_F(HostTest, AnswerMessageBoxAnswersTheNextOne) {
  std::vector<int> answers;
  drv::AnswerMessageBox(IDNO);
  drv::RunSteps({[&] { answers.push_back(MessageBoxW(nullptr, L"Go on?", L"Q", MB_YESNO)); },
                 [&] { answers.push_back(MessageBoxW(nullptr, L"Go on?", L"Q", MB_YESNO)); }});
  drv::PumpUntilIdle();
  EXPECT_EQ(answers, (std::vector<int>{IDNO, IDYES}));
}

}  // namespace
}  // namespace toolkittest
