// WvSetupLoading.exe: the loading splash. Opens the main program's pipe, greets it with "hello",
// shows the logo, the state text, a percentage bar and running dots from the toolkit resources in
// <program folder>\<resource dir>\, and ends on "exit:\n", a closed pipe or the main program's end
// (looked at every 500 ms). Every message is a line of the machine's out/splash.jsonl; the last
// frame is out/splash.png. A companion fault rule makes it misbehave.
//   WvSetupLoading.exe --pipename NAME --pid PID --resoure_dir DIR
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "SApp.h"
#include "SComMgr.h"
#include "SDriver.h"
#include "SHostWnd.h"
#include "SResProvider.h"
#include "qx/faults.h"
#include "qx/files.h"
#include "qx/machine.h"
#include "qx/utf8.h"
#include "qx/windowdir.h"

using namespace SOUI;

namespace {

const char kProgram[] = "WvSetupLoading.exe";
// Posted to the UI thread.
constexpr UINT kLinesWaiting = WM_APP + 1;
constexpr UINT kPipeClosed = WM_APP + 2;
constexpr UINT kMainGone = WM_APP + 3;
constexpr UINT kLeave = WM_APP + 4;
constexpr UINT_PTR kDotsTimer = 0x5D07;  // clear of the toolkit's own timer ids
constexpr DWORD kDotsMs = 400;
constexpr DWORD kPidPollMs = 500;
constexpr DWORD kPartPauseMs = 200;  // between the parts of a greeting in parts
constexpr int kOpenTries = 50;       // every 100 ms while another client has the pipe

struct Options {
  std::wstring pipe, resourceDir;
  unsigned long pid = 0;
};

bool Parse(int argc, char** argv, Options* o) {
  for (int i = 1; i + 1 < argc; i += 2) {
    std::string key = argv[i], value = argv[i + 1];
    if (key == "--pipename") {
      o->pipe = qx::utf8::Decode(value);
    } else if (key == "--resoure_dir") {
      o->resourceDir = qx::utf8::Decode(value);
    } else if (key == "--pid") {
      char* end = nullptr;
      o->pid = std::strtoul(value.c_str(), &end, 10);
      if (!end || *end) return false;
    } else {
      return false;
    }
  }
  return argc % 2 == 1 && !o->pipe.empty() && !o->resourceDir.empty();
}

std::optional<qx::faults::CompanionRule> Misbehaviour() {
  for (const auto& rule : qx::faults::CompanionRules())
    if (rule.companion == kProgram) return rule;
  return std::nullopt;
}

void Record(const char* key, const std::string& text) {
  qx::machine::RecordOut("splash.jsonl", {{"time", GetTickCount64()}, {key, text}});
}

// The server end takes one client; another client holding it answers busy for a while.
HANDLE OpenPipe(const std::wstring& name) {
  for (int i = 0;; ++i) {
    HANDLE h = CreateFileW(name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    if (h != INVALID_HANDLE_VALUE || GetLastError() != ERROR_PIPE_BUSY || i == kOpenTries) return h;
    Sleep(100);
  }
}

bool WriteAll(HANDLE pipe, const std::string& bytes) {
  DWORD n = 0;
  return bytes.empty() ||
         (WriteFile(pipe, bytes.data(), static_cast<DWORD>(bytes.size()), &n, nullptr) && n == bytes.size());
}

// The greeting in `parts` writes of nearly equal size, a pause between them.
void Greet(HANDLE pipe, const std::string& greeting, uint32_t parts) {
  size_t at = 0;
  for (uint32_t i = 0; i < parts; ++i) {
    size_t end = greeting.size() * (i + 1) / parts;
    if (i > 0) Sleep(kPartPauseMs);
    if (!WriteAll(pipe, greeting.substr(at, end - at))) return;
    at = end;
  }
  if (!greeting.empty()) Record("sent", greeting);
}

// Lines read from the pipe, handed from the reader thread to the UI thread.
class Inbox {
 public:
  void Push(std::string line) {
    std::lock_guard<std::mutex> lock(mutex_);
    lines_.push_back(std::move(line));
  }
  std::optional<std::string> Pop() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (lines_.empty()) return std::nullopt;
    std::string line = std::move(lines_.front());
    lines_.pop_front();
    return line;
  }

 private:
  std::mutex mutex_;
  std::deque<std::string> lines_;  // mutex_
};

void ReadPipe(HANDLE pipe, DWORD uiThread, Inbox* inbox) {
  std::string pending;
  char buf[1024];
  DWORD n = 0;
  while (ReadFile(pipe, buf, sizeof buf, &n, nullptr) && n > 0) {
    pending.append(buf, n);
    for (size_t nl; (nl = pending.find('\n')) != std::string::npos; pending.erase(0, nl + 1)) {
      inbox->Push(pending.substr(0, nl));
      PostThreadMessageW(uiThread, kLinesWaiting, 0, 0);
    }
  }
  PostThreadMessageW(uiThread, kPipeClosed, 0, 0);
}

void WatchMain(unsigned long pid, DWORD uiThread) {
  while (qx::windowdir::ProcessLives(static_cast<uint32_t>(pid), 0)) Sleep(kPidPollMs);
  PostThreadMessageW(uiThread, kMainGone, 0, 0);
}

SOUI::CAutoRefPtr<IRenderFactory> MakeRenderFactory() {
  SComMgr mgr;
  CAutoRefPtr<IRenderFactory> factory;
  CAutoRefPtr<IImgDecoderFactory> decoders;
  if (!mgr.CreateRender_Skia(reinterpret_cast<IObjRef**>(&factory)) ||
      !mgr.CreateImgDecoder(reinterpret_cast<IObjRef**>(&decoders)))
    return nullptr;
  factory->SetImgDecoderFactory(decoders);
  return factory;
}

// The splash window and what the messages do to it.
class Splash {
 public:
  explicit Splash(bool hang) : hang_(hang) {}

  bool Open(const std::wstring& resourceFolder) {
    factory_ = MakeRenderFactory();
    if (!factory_) return false;
    app_ = std::make_unique<SApplication>(factory_, GetModuleHandleW(nullptr), L"WvSetupLoading");
    CreateResProvider(RES_FILE, reinterpret_cast<IObjRef**>(&provider_));
    if (!provider_ || !provider_->Init(reinterpret_cast<WPARAM>(resourceFolder.c_str()), 0)) return false;
    pugi::xml_document doc;
    if (!app_->AddResProvider(provider_, L"UIDEF:XML_INIT") || !app_->LoadXmlDocument(doc, L"LAYOUT:XML_LOADING"))
      return false;
    if (!host_.InitFromXml(doc.child("SOUI")) || !host_.Create(nullptr)) return false;
    host_.CenterWindow();
    ShowWindow(host_.m_hWnd, SW_SHOWNORMAL);
    SetTimer(host_.m_hWnd, kDotsTimer, kDotsMs, nullptr);
    Shoot();
    return true;
  }

  // False once the splash is to end.
  bool OnLine(const std::string& line) {
    Record("got", line);
    if (line == "exit:") return hang_;
    if (line.rfind("state:", 0) == 0) SetText(L"txt_state", qx::utf8::Decode(line.substr(6)));
    if (line.rfind("progress:", 0) == 0) SetPercent(std::atoi(line.c_str() + 9));
    Shoot();
    return true;
  }

  void OnDots() {
    dots_ = (dots_ + 1) % 4;
    SetText(L"txt_dots", std::wstring(static_cast<size_t>(dots_), L'.'));
  }

  HWND Window() const { return host_.m_hWnd; }

  // The window as it is now, as out/splash.png (whole or not at all).
  void Shoot() {
    UpdateWindow(host_.m_hWnd);
    const std::string png = qx::machine::HostPath("out/splash.png");
    if (SOUI::testing::Shot(host_.m_hWnd, png + ".part")) std::rename((png + ".part").c_str(), png.c_str());
  }

 private:
  void SetText(const wchar_t* name, const std::wstring& text) {
    if (SWindow* w = host_.FindChildByName(name)) w->SetWindowText(text);
  }
  void SetPercent(int percent) {
    percent = percent < 0 ? 0 : percent > 100 ? 100 : percent;
    if (auto* bar = sobj_cast<SProgress>(host_.FindChildByName(L"progress_load"))) bar->SetValue(percent);
    SetText(L"txt_percent", std::to_wstring(percent) + L"%");
  }

  bool hang_;
  int dots_ = 0;
  CAutoRefPtr<IRenderFactory> factory_;
  std::unique_ptr<SApplication> app_;
  CAutoRefPtr<IResProvider> provider_;
  SHostWnd host_;
};

// False once a line has ended the splash.
bool Drain(Inbox* inbox, Splash* splash) {
  while (auto line = inbox->Pop())
    if (!splash->OnLine(*line)) return false;
  return true;
}

int Run(const Options& o) {
  const auto rule = Misbehaviour();
  HANDLE pipe = OpenPipe(o.pipe);
  if (pipe == INVALID_HANDLE_VALUE) {
    std::fprintf(stderr, "WvSetupLoading: the pipe cannot be opened (%u)\n", static_cast<unsigned>(GetLastError()));
    return 1;
  }
  Greet(pipe, rule && rule->greeting ? *rule->greeting : "hello", rule ? rule->greetingParts : 1);
  const DWORD uiThread = GetCurrentThreadId();
  MSG m;
  PeekMessageW(&m, nullptr, 0, 0, PM_NOREMOVE);  // the thread's queue, before anyone posts to it
  if (rule && rule->exitAfterMs) {
    if (*rule->exitAfterMs == 0) return 0;
    std::thread([ms = *rule->exitAfterMs, uiThread] {
      Sleep(static_cast<DWORD>(ms));
      PostThreadMessageW(uiThread, kLeave, 0, 0);
    }).detach();
  }
  Splash splash(rule && rule->hang);
  if (!splash.Open(qx::files::ProgramFolder() + L"\\" + o.resourceDir + L"\\")) {
    std::fprintf(stderr, "WvSetupLoading: the splash resources in %s cannot be read\n",
                 qx::utf8::Encode(o.resourceDir).c_str());
    return 1;
  }
  static Inbox inbox;  // the reader may outlive Run
  std::thread(ReadPipe, pipe, uiThread, &inbox).detach();
  if (o.pid) std::thread(WatchMain, o.pid, uiThread).detach();
  while (GetMessageW(&m, nullptr, 0, 0) > 0) {
    if (m.message == kLinesWaiting) {
      if (!Drain(&inbox, &splash)) break;
    } else if (m.message == kPipeClosed || m.message == kMainGone || m.message == kLeave) {
      break;
    } else if (m.message == WM_TIMER && m.hwnd == splash.Window() && m.wParam == kDotsTimer) {
      splash.OnDots();
    } else {
      DispatchMessageW(&m);
    }
  }
  splash.Shoot();
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  if (!Parse(argc, argv, &options)) {
    std::fprintf(stderr, "usage: WvSetupLoading.exe --pipename NAME --pid PID --resoure_dir DIR\n");
    return 2;
  }
  // The reader and the watcher may still be blocked: end the process as Windows would.
  ExitProcess(static_cast<UINT>(Run(options)));
}
