// qx-winhost: a small Windows program for the layer's tests of a program's start and of its
// windows: it starts at wWinMain, records how it was started in the machine's out/winhost.jsonl
// ({"cmdline", "show", "module", "prev", "driver_in_env"}), and then, by its command tail:
//   --exit N         returns N at once
//   --spawn          starts "qx-winhost --exit 0" as its child, waits for it and returns its code
//   (nothing)        shows the window "Win Host" ("btn_dialog" opens the modal dialog "Host Dialog"
//                    whose "btn_ok" ends it with IDOK, "btn_quit" posts WM_QUIT 3) until WM_QUIT;
//                    each dialog's end code is a line {"dialog": CODE}; returns the quit's code
#include <windows.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>

#include "SApp.h"
#include "SComMgr.h"
#include "SHostWnd.h"
#include "qx/machine.h"
#include "qx/process.h"
#include "qx/utf8.h"

using namespace SOUI;

namespace {

const char kUsage[] = "usage: qx-winhost [--exit N | --spawn]";

const char kHostLayout[] =
    "<SOUI title='Win Host' width='400' height='300'><root colorBkgnd='#FFFFFF'>"
    "<button name='btn_dialog' pos='20,20,@120,@30'>dialog</button>"
    "<button name='btn_quit' pos='20,70,@120,@30'>quit</button>"
    "</root></SOUI>";
const char kDialogLayout[] =
    "<SOUI title='Host Dialog' width='200' height='120'><root colorBkgnd='#E0E0E0'>"
    "<button name='btn_ok' pos='20,20,@80,@30'>ok</button>"
    "</root></SOUI>";

void Record(const qx::machine::Json& line) { qx::machine::RecordOut("winhost.jsonl", line); }

// The process's own start environment, as its parent gave it (unsetenv does not change it).
bool DriverInStartEnvironment() {
  std::ifstream in("/proc/self/environ", std::ios::binary);
  const std::string env((std::istreambuf_iterator<char>(in)), {});
  return env.rfind("QX_DRIVER=", 0) == 0 || env.find(std::string("\0QX_DRIVER=", 11)) != std::string::npos;
}

class HostDialog : public SHostDialog {
 public:
  EVENT_MAP_BEGIN()
  EVENT_NAME_COMMAND(L"btn_ok", OnOk)
  EVENT_MAP_END()

 private:
  void OnOk() { EndDialog(IDOK); }
};

class MainHost : public SHostWnd {
 public:
  EVENT_MAP_BEGIN()
  EVENT_NAME_COMMAND(L"btn_dialog", OnDialog)
  EVENT_NAME_COMMAND(L"btn_quit", OnQuit)
  EVENT_MAP_END()

 private:
  void OnDialog() {
    HostDialog dialog;
    pugi::xml_document doc;
    doc.load_string(kDialogLayout);
    dialog.InitFromXml(doc.child("SOUI"));
    Record({{"dialog", dialog.DoModal(m_hWnd)}});
  }
  void OnQuit() { PostQuitMessage(3); }
};

int ShowWindowAndLoop() {
  SComMgr mgr;
  CAutoRefPtr<IRenderFactory> factory;
  CAutoRefPtr<IImgDecoderFactory> decoders;
  if (!mgr.CreateRender_Skia(reinterpret_cast<IObjRef**>(&factory)) ||
      !mgr.CreateImgDecoder(reinterpret_cast<IObjRef**>(&decoders)))
    return 1;
  factory->SetImgDecoderFactory(decoders);
  SApplication app(factory, GetModuleHandleW(nullptr), L"QxWinHost");
  MainHost host;
  pugi::xml_document doc;
  doc.load_string(kHostLayout);
  if (!host.InitFromXml(doc.child("SOUI")) || !host.Create(nullptr)) return 1;
  ShowWindow(host.m_hWnd, SW_SHOW);
  return app.Run(host.m_hWnd);
}

int Spawn() {
  std::wstring line = L"qx-winhost --exit 0";
  STARTUPINFOW si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi{};
  if (!CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi)) return 1;
  WaitForSingleObject(pi.hProcess, INFINITE);
  DWORD code = 1;
  GetExitCodeProcess(pi.hProcess, &code);
  CloseHandle(pi.hThread);
  CloseHandle(pi.hProcess);
  return static_cast<int>(code);
}

}  // namespace

int WINAPI wWinMain(HINSTANCE hInstance, HINSTANCE hPrevInstance, LPWSTR lpCmdLine, int nShowCmd) {
  const std::wstring tail = lpCmdLine;
  if (tail == L"--help" || tail == L"-h") {
    std::printf("%s\nA Windows program for the layer's tests: records its start in out/winhost.jsonl.\n", kUsage);
    return 0;
  }
  Record({{"cmdline", qx::utf8::Encode(tail)},
          {"show", nShowCmd},
          {"module", hInstance == GetModuleHandleW(nullptr)},
          {"prev", hPrevInstance == nullptr ? "null" : "set"},
          {"driver_in_env", DriverInStartEnvironment()}});
  const std::vector<std::wstring> args = qx::process::SplitCommandLine(L"x " + tail);
  if (args.size() == 3 && args[1] == L"--exit") return std::stoi(args[2]);
  if (args.size() == 2 && args[1] == L"--spawn") return Spawn();
  if (args.size() == 1) return ShowWindowAndLoop();
  std::fprintf(stderr, "%s\n", kUsage);
  return 2;
}
