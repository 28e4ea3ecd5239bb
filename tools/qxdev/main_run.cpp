// qxdev main: the program's start-up and main window inside this process.
#include <windows.h>

#include <string>
#include <vector>

#include "MainDlg.h"
#include "MainWindowForTools.h"
#include "SDriver.h"
#include "SSteps.h"
#include "qxdev.h"

namespace {

using namespace SOUI;

const char kFamily[] = "main";

// run [--flag T] [--tab N] [STEP...]: "ready" once the main window is ready (the first dialog
// confirmed, the page clicked), the steps in its loop, then the loop ended and "end N" with its
// code. A failed step drops the ones after it and makes the exit code 1.
int Run(const std::vector<std::string>& args) {
  MainWindowToolOptions options;
  int rc = 0;
  testing::StepBuilder steps{testing::StepReport{[](const std::wstring& line) { qxdev::Out(line); },
                                                 [&rc](const std::wstring& why) {
                                                   qxdev::Err(why);
                                                   rc = 1;
                                                   testing::ClearSteps();
                                                   PostQuitMessage(1);
                                                 },
                                                 nullptr}};
  for (size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--flag" && i + 1 < args.size()) {
      options.flag = qxdev::Wide(args[++i]);
    } else if (args[i] == "--tab" && i + 1 < args.size()) {
      auto tab = qxdev::Number("the --tab page", args[++i], 2);
      if (!tab) return qxdev::kRefused;
      options.tab = static_cast<int>(*tab);
    } else {
      std::string why;
      auto parsed = steps.Parse(args, &i, &why);
      if (parsed == testing::StepBuilder::Parsed::kRefused) return qxdev::Refuse(qxdev::Wide(why));
      if (parsed == testing::StepBuilder::Parsed::kNotAStep) return qxdev::Usage(kFamily);
    }
  }
  // Done with the steps, the user closes the program.
  steps.Add([] { PostQuitMessage(0); });
  options.onReady = [&steps](CMainDlg& main) {
    steps.SetShotHost(&main);
    qxdev::Out(L"ready");
  };
  options.steps = steps.Take();
  int code = RunMainWindowForTools(options);
  qxdev::Out(L"end " + std::to_wstring(code));
  return rc;
}

int Main(const std::string& command, const std::vector<std::string>& args) {
  if (command == "run") return Run(args);
  if (command == "dialog") return qxdev::MainDialog(args);
  return qxdev::Usage(kFamily);
}

}  // namespace

QXDEV_FAMILY(
    kFamily, Main,
    "run [--flag TEXT] [--tab 0|1|2] [STEP]... with the steps of soui run (--click NAME, --shot PNG of the "
    "main window, --advance MS, --text NAME, --screen PNG, ...): \"ready\", the steps, then the window closed and "
    "\"end CODE\" (with --flag /success the steps run in the result dialog's loop, before its button; a desktop "
    "is made for the run where none runs) | dialog custom|agreement|result|network-error|"
    "welcome|bootkeys|bcdmenu|clean [--title T --ok T --cancel T --size WxH --line TEXT... (custom) | --system "
    "TEXT (agreement) | --hold PATH... (clean: held open without delete sharing)] "
    "[STEP]...: the dialog over a plain host, the steps in its loop (--shot shoots the innermost dialog), "
    "\"end CODE\" (result: \"ad shown|hidden\" before it; bootkeys: \"tab N\" first, \"RunListKeyIndex=TEXT\" "
    "after it; clean: \"text TIP\" first, \"end 1 freed=N SIZE\"); a dialog still open after the steps is "
    "closed by its btn_close (clean ends itself)");
