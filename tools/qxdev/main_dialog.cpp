// qxdev main dialog: one of the main window's dialogs run modally over a plain host, the steps
// inside its loop (a notice it opens first takes the first steps), then its end code.
#include <windows.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <UserModule.h>

#include "BLLUserMgr.h"
#include "BcdMenuDlg.h"
#include "ByteSizeTime.h"
#include "CleanCacheDlg.h"
#include "CustomTextDlg.h"
#include "DlgOwnerStack.h"
#include "ProtocolDlg.h"
#include "SDlgErrorNetwork.h"
#include "SDlgRunListKey.h"
#include "SDlgSuccess.h"
#include "SDriver.h"
#include "SSteps.h"
#include "WelcomeDlg.h"
#include "qxdev.h"
#include "soui_base.h"
#include "uikit/UiKit.h"

namespace qxdev {
namespace {

using namespace SOUI;

const char kFamily[] = "main";
// How long the boot menu's list may take to load: bcdedit runs once per entry.
constexpr UINT kListLoadMs = 120000;

struct DialogArgs {
  std::string kind;
  std::wstring title = L"提示", ok = L"确定", cancel = L"取消", system = L"Win 10 家庭版 22H2 64位";
  int width = 320, height = 204;
  std::vector<std::wstring> lines;
  std::vector<std::wstring> holds;  // clean: files held open, without delete sharing, while it runs
};

// The dialog's own options; false when refused (printed).
bool ParseOption(const std::vector<std::string>& args, size_t* i, DialogArgs* d, bool* known) {
  const std::string& a = args[*i];
  const bool custom = d->kind == "custom", more = *i + 1 < args.size();
  *known = more && ((custom && (a == "--title" || a == "--ok" || a == "--cancel" || a == "--size" || a == "--line")) ||
                    (d->kind == "agreement" && a == "--system") || (d->kind == "clean" && a == "--hold"));
  if (!*known) return true;
  const std::wstring value = Wide(args[++*i]);
  if (a == "--title") d->title = value;
  if (a == "--ok") d->ok = value;
  if (a == "--cancel") d->cancel = value;
  if (a == "--line") d->lines.push_back(value);
  if (a == "--system") d->system = value;
  if (a == "--hold") d->holds.push_back(value);
  return a != "--size" || ParseSize(args[*i], &d->width, &d->height);
}

// The dialog of the kind as one modal run: its window and its end code.
struct Dialog {
  std::function<INT_PTR(HWND)> run = {};
  std::function<HWND()> window = {};
  std::function<void()> after = {};            // lines it prints once it has ended
  std::function<void()> first = {};            // lines it prints inside its loop before the steps
  std::function<void()> last = {};             // lines it prints after the end code
  std::function<std::wstring()> endNote = {};  // what follows the end code
  bool endsItself = false;                     // no btn_close: the steps left wait for its end
};

// The cleaner, printing its first tip text once it has started.
class PrintedCleanCacheDlg : public CleanCacheDlg {
 public:
  int OnInitDialog(SDlgBase* dialog, HWND wnd, LPARAM param) override {
    const int result = CleanCacheDlg::OnInitDialog(dialog, wnd, param);
    if (SWindow* tip = dialog->FindChildByName(L"text_show_tip")) Out(L"text " + std::wstring(tip->GetWindowText()));
    return result;
  }
};

Dialog Make(const DialogArgs& d, std::vector<std::shared_ptr<void>>* keep) {
  auto easy = [keep](std::shared_ptr<EasyDlgBase> dlg) {
    keep->push_back(dlg);
    return Dialog{.run = [dlg](HWND owner) { return dlg->DoModal(owner); },
                  .window = [dlg] { return dlg->GetDialog()->m_hWnd; }};
  };
  if (d.kind == "custom") {
    auto dlg = std::make_shared<CustomTextDlg>(d.title, d.ok, d.cancel, d.width, d.height);
    for (const std::wstring& line : d.lines) dlg->AddLine(line);
    return easy(dlg);
  }
  if (d.kind == "agreement") return easy(std::make_shared<ProtocolDlg>(d.system));
  if (d.kind == "welcome") return easy(std::make_shared<WelcomeDlg>());
  if (d.kind == "bcdmenu") {
    auto dlg = std::make_shared<BcdMenuDlg>();
    Dialog shown = easy(dlg);
    // The steps find the list loaded: its delivery, posted before the refresh ends, runs ahead of them.
    shown.first = [dlg] {
      testing::WaitStep([dlg] { return !dlg->IsRefreshing(); }, kListLoadMs,
                        [](bool loaded) {
                          if (!loaded) Err(L"main dialog: the boot menu's list did not load");
                        });
    };
    return shown;
  }
  if (d.kind == "bootkeys") {
    auto dlg = std::make_shared<SDlgRunListKey>();
    keep->push_back(dlg);
    Dialog shown{.run = [dlg](HWND owner) { return dlg->DoModal(owner); }, .window = [dlg] { return dlg->m_hWnd; }};
    shown.first = [dlg] {
      auto* tab = dlg->FindChildByName2<STabCtrl>(L"tab_moudle");
      Out(L"tab " + std::to_wstring(tab ? tab->GetCurSel() : -1));
    };
    shown.last = [] {
      ISettingStore* store = CBLLUserMgr::Instance()->GetSettingStore();
      const wchar_t* stored = store ? store->GetValue(L"RunListKeyIndex") : nullptr;
      Out(std::wstring(L"RunListKeyIndex=") + (stored ? stored : L""));
    };
    return shown;
  }
  if (d.kind == "clean") {
    auto dlg = std::make_shared<PrintedCleanCacheDlg>();
    Dialog dialog = easy(dlg);
    dialog.endsItself = true;
    dialog.endNote = [dlg] {
      const int64_t freed = dlg->GetFreedBytes();
      return L" freed=" + std::to_wstring(freed) + L" " +
             ByteSize::AutoScale(ByteSize::FromBytes(static_cast<uint64_t>(freed))).ToString(2);
    };
    return dialog;
  }
  if (d.kind == "network-error") {
    auto dlg = std::make_shared<SDlgErrorNetwork>();
    keep->push_back(dlg);
    return Dialog{.run = [dlg](HWND owner) { return dlg->DoModal(owner); }, .window = [dlg] { return dlg->m_hWnd; }};
  }
  auto dlg = std::make_shared<SDlgSuccess>();
  keep->push_back(dlg);
  return Dialog{.run = [dlg](HWND owner) { return dlg->DoModal(owner); },
                .window = [dlg] { return dlg->m_hWnd; },
                .after = [dlg] { Out(std::wstring(L"ad ") + (dlg->IsAdShown() ? L"shown" : L"hidden")); }};
}

// Closes whatever dialog is still open once the steps are done, a notice first, one per loop.
void CloseRemaining() {
  if (CDlgOwnerStack::Instance().IsEmpty()) return;
  if (!testing::Click(L"btn_close")) return Err(L"main dialog: a dialog without a visible btn_close stays open");
  testing::PumpUntilIdle();
  testing::RunSteps({CloseRemaining});
}

}  // namespace

int MainDialog(const std::vector<std::string>& args) {
  if (args.empty()) return Usage(kFamily);
  DialogArgs d;
  d.kind = args[0];
  if (d.kind != "custom" && d.kind != "agreement" && d.kind != "result" && d.kind != "network-error" &&
      d.kind != "welcome" && d.kind != "bootkeys" && d.kind != "bcdmenu" && d.kind != "clean")
    return Refuse(L"no dialog " + Shown(d.kind));
  int rc = 0;
  // A failed step drops the steps left; whatever dialog is open is closed all the same.
  testing::StepBuilder steps{testing::StepReport{[](const std::wstring& line) { Out(line); },
                                                 [&rc](const std::wstring& why) {
                                                   Err(why);
                                                   rc = 1;
                                                   testing::ClearSteps();
                                                   testing::RunSteps({CloseRemaining});
                                                 },
                                                 nullptr}};
  for (size_t i = 1; i < args.size(); ++i) {
    bool known = false;
    if (!ParseOption(args, &i, &d, &known)) return kRefused;
    if (known) continue;
    std::string why;
    switch (steps.Parse(args, &i, &why)) {
      case testing::StepBuilder::Parsed::kStep:
        continue;
      case testing::StepBuilder::Parsed::kRefused:
        return Refuse(Wide(why));
      case testing::StepBuilder::Parsed::kNotAStep:
        return Usage(kFamily);
    }
  }
  const int hostRc = soui_base::RunOverPlainHost(L"main dialog", d.kind == "result", [&](HWND host) {
    std::vector<std::unique_ptr<void, decltype(&CloseHandle)>> held;
    for (const std::wstring& path : d.holds) {
      HANDLE h = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0,
                             nullptr);
      if (h == INVALID_HANDLE_VALUE) return Err(L"main dialog: cannot hold " + path), 1;
      held.emplace_back(h, &CloseHandle);
    }
    std::vector<std::shared_ptr<void>> keep;
    Dialog dialog = Make(d, &keep);
    INT_PTR code = 0;
    std::vector<std::function<void()>> run{[&] { code = dialog.run(host); }};
    if (dialog.first) run.push_back(dialog.first);
    for (auto& step : steps.Take()) run.push_back(std::move(step));
    if (!dialog.endsItself) run.push_back(CloseRemaining);
    steps.WatchMessages();
    testing::RunSteps(std::move(run));
    while (testing::StepsPending()) testing::PumpUntilIdle();
    if (dialog.after) dialog.after();
    Out(L"end " + std::to_wstring(code) + (dialog.endNote ? dialog.endNote() : L""));
    if (dialog.last) dialog.last();
    return 0;
  });
  return hostRc != 0 ? hostRc : rc;
}

}  // namespace qxdev
