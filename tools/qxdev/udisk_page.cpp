// qxdev udisk page: the USB page in the main window, with sticks plugged in and pulled out while
// the steps run.
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <string>
#include <vector>

#include "MainDlg.h"
#include "MainWindowForTools.h"
#include "SDriver.h"
#include "SSteps.h"
#include "qx/disks.h"
#include "qx/machine.h"
#include "qxdev.h"

extern char** environ;

namespace {

struct PageRun {
  int rc = 0;
  void Fail(const std::wstring& why) {
    qxdev::Err(why);
    rc = 1;
    SOUI::testing::ClearSteps();
    PostQuitMessage(1);
  }
};

// "16008609792", "4G": bytes, or K, M, G, T of 1024.
std::optional<uint64_t> StickSize(const std::string& text) {
  static const std::string kUnits = "KMGT";
  const char last = text.empty() ? '\0' : static_cast<char>(std::toupper(static_cast<unsigned char>(text.back())));
  const size_t unit = kUnits.find(last);
  const int shift = unit == std::string::npos || last == '\0' ? 0 : 10 * static_cast<int>(unit + 1);
  auto n = qxdev::Number("the stick size", shift ? text.substr(0, text.size() - 1) : text, UINT64_MAX >> shift, 1);
  if (!n) return std::nullopt;
  return *n << shift;
}

// qxmachine beside this program takes the stick out, as a user pulls it.
bool Unplug(uint64_t number, std::wstring* why) {
  char self[4096] = {};
  const ssize_t n = readlink("/proc/self/exe", self, sizeof(self) - 1);
  std::string dir(self, n > 0 ? static_cast<size_t>(n) : 0);
  dir = dir.substr(0, dir.rfind('/') + 1);
  std::string tool = dir + "qxmachine", root = qx::machine::Root(), disk = std::to_string(number);
  std::vector<char*> argv{tool.data(), const_cast<char*>("disk"), const_cast<char*>("remove"), root.data(), disk.data(),
                          nullptr};
  pid_t pid = 0;
  int status = 0;
  if (posix_spawn(&pid, tool.c_str(), nullptr, nullptr, argv.data(), environ) != 0 || waitpid(pid, &status, 0) < 0 ||
      !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    *why = L"udisk page: qxmachine disk remove " + qxdev::Wide(disk) + L" failed";
    return false;
  }
  return true;
}

// Reads --plug SIZE, --unplug N and --wait-text NAME MS at words[*i]; false for any other word
// (a refusal sets *refused).
bool ParseStickStep(const std::vector<std::string>& words, size_t* i, PageRun& run, SOUI::testing::StepBuilder& steps,
                    bool* refused) {
  const std::string& a = words[*i];
  const size_t need = a == "--wait-text" ? 2 : a == "--plug" || a == "--unplug" ? 1 : 0;
  if (need == 0 || *i + need >= words.size()) return false;
  if (a == "--plug") {
    auto size = StickSize(words[*i + 1]);
    if (!size) return *refused = true;
    steps.Add([&run, size = *size] {
      qx::disks::NewDisk spec;
      spec.size = size;
      spec.removable = true;
      spec.bus = "usb";
      uint32_t number = 0;
      std::string error;
      if (!qx::disks::AddDisk(qx::machine::Root(), spec, &number, &error))
        return run.Fail(L"udisk page: " + qxdev::Wide(error));
      qxdev::Out(L"plugged PhysicalDrive" + std::to_wstring(number));
    });
  } else if (a == "--unplug") {
    auto number = qxdev::Number("the disk number", words[*i + 1], 63);
    if (!number) return *refused = true;
    steps.Add([&run, n = *number] {
      std::wstring why;
      if (!Unplug(n, &why)) run.Fail(why);
    });
  } else {
    std::wstring name = qxdev::Wide(words[*i + 1]);
    if (!qxdev::Given("the widget name", words[*i + 1])) return *refused = true;
    auto ms = qxdev::Number("the --wait-text milliseconds", words[*i + 2], 3600000);
    if (!ms) return *refused = true;
    steps.Add([&run, name, ms = static_cast<UINT>(*ms)] {
      // The online page has widgets of the same names (text_select_system): the USB page's first.
      auto text = [name] {
        SOUI::SWindow* page = SOUI::testing::Find(L"page_udisk_renew");
        SOUI::SWindow* w = page ? page->FindChildByName(name.c_str()) : nullptr;
        if (!w) w = SOUI::testing::Find(name.c_str());
        return w ? std::wstring(w->GetWindowText().c_str()) : std::wstring();
      };
      SOUI::testing::WaitStep([text] { return !text().empty(); }, ms,
                              [&run, name, text](bool met) {
                                if (!met) return run.Fail(L"udisk page: no text in " + name);
                                qxdev::Out(L"text " + name + L" " + text());
                              });
    });
  }
  *i += need;
  return true;
}

// Reads --error KIND [TEXT...] at words[*i]: the error page as the download and build steps open
// it (1 and 3 alone, 2 with the drive and the needed size, 4 with the reason); false for any other
// word (a refusal sets *refused).
bool ParseErrorStep(const std::vector<std::string>& words, size_t* i, CMainDlg** main,
                    SOUI::testing::StepBuilder& steps, bool* refused) {
  if (words[*i] != "--error" || *i + 1 >= words.size()) return false;
  auto kind = qxdev::Number("the error kind", words[*i + 1], 4, 1);
  if (!kind) return *refused = true;
  const size_t texts = *kind == 2 ? 2 : *kind == 4 ? 1 : 0;
  if (*i + 1 + texts >= words.size()) return false;
  std::vector<std::wstring> t;
  for (size_t k = 0; k < texts; ++k) t.push_back(qxdev::Wide(words[*i + 2 + k]));
  steps.Add([main, kind = static_cast<int>(*kind), t] {
    UDiskRenewHandler& page = (*main)->GetUDiskRenewHandler();
    if (kind == 2)
      page.ShowNeedSpaceError(t[0], t[1]);
    else if (kind == 4)
      page.ShowErrorText(t[0]);
    else
      page.ShowError(kind);
    SOUI::testing::PumpUntilIdle();
  });
  *i += 1 + texts;
  return true;
}

}  // namespace

int qxdev::UDiskPage(const std::vector<std::string>& args) {
  PageRun run;
  SOUI::testing::StepBuilder steps{SOUI::testing::StepReport{
      [](const std::wstring& line) { qxdev::Out(line); }, [&run](const std::wstring& why) { run.Fail(why); }, nullptr}};
  CMainDlg* main = nullptr;
  for (size_t i = 0; i < args.size(); ++i) {
    bool refused = false;
    const bool ours =
        ParseStickStep(args, &i, run, steps, &refused) || ParseErrorStep(args, &i, &main, steps, &refused);
    if (refused) return qxdev::kRefused;
    if (ours) continue;
    std::string why;
    auto parsed = steps.Parse(args, &i, &why);
    if (parsed == SOUI::testing::StepBuilder::Parsed::kRefused) return qxdev::Refuse(qxdev::Wide(why));
    if (parsed == SOUI::testing::StepBuilder::Parsed::kNotAStep) return qxdev::Usage("udisk");
  }
  steps.Add([] {
    SOUI::testing::Click(L"btn_close");
    SOUI::testing::PumpUntilIdle();
  });
  // A busy page (a download after a make) asks before the window closes: the user quits.
  steps.Add([] {
    SOUI::SWindow* confirm = SOUI::testing::Find(L"btn_confirm");
    if (confirm && confirm->IsVisible(TRUE)) SOUI::testing::Click(confirm);
    SOUI::testing::PumpUntilIdle();
  });
  MainWindowToolOptions options;
  options.tab = CMainDlg::kPageUDisk;
  options.onReady = [&steps, &main](CMainDlg& dlg) {
    main = &dlg;
    steps.SetShotHost(&dlg);
  };
  options.steps = steps.Take();
  // A newer version on the server asks first; the user stays with this one.
  SOUI::testing::OnModal(L"LAYOUTGLOBAL:XML_TIP", {[] { SOUI::testing::Click(L"btn_no"); }});
  RunMainWindowForTools(options);
  SOUI::testing::DropModalWait(L"LAYOUTGLOBAL:XML_TIP");
  return run.rc;
}
