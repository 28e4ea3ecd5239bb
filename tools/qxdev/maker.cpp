// qxdev maker: the maker's services as the program calls them, with the machine's service settings.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <latch>
#include <map>
#include <stdexcept>
#include <thread>
#include <string>
#include <vector>

#include "BLLDumpCatchUpload.h"
#include "BLLUserMgr.h"
#include "DownloadLogHelper.h"
#include "DriverListRequest.h"
#include "HotPlug.h"
#include "ProductConfig.h"
#include "RequestSign.h"
#include "ServiceSettings.h"
#include "SrvProduct.h"
#include "StatEvents.h"
#include "maker_qqlogin.h"
#include "qxdev.h"

namespace qxdev {
int MakerAdv(const std::vector<std::string>& args);  // maker_adv.cpp
}  // namespace qxdev

namespace {

const char kFamily[] = "maker";

int Mid() {
  qxdev::Out(GetMachineCode());
  return 0;
}

int Sign(const std::vector<std::string>& args) {
  SignParams params;
  for (const std::string& pair : args) {
    size_t eq = pair.find('=');
    if (eq == std::string::npos || eq == 0) return qxdev::Refuse(L"not K=V: " + qxdev::Shown(pair));
    params[pair.substr(0, eq)] = pair.substr(eq + 1);
  }
  SignParams signedParams = SignRequestParams(params);
  if (signedParams["sign"].empty()) return qxdev::Err(L"maker sign: no signing key in service.ini"), 1;
  qxdev::Out(qxdev::Wide(BuildQueryString(signedParams)));
  return 0;
}

int Catalogue() {
  std::vector<std::string> problems;
  std::vector<SystemImageInfo> catalogue = CSrvProduct::FetchMirrorList(&problems);
  // An answer that could not be read has one problem; a readable one a line per system left out.
  for (size_t i = 0; i < problems.size(); ++i)
    qxdev::Out(qxdev::Wide((catalogue.empty() && i == 0 ? "catalogue: empty: " : "catalogue: ") + problems[i]));
  if (catalogue.empty()) {
    if (problems.empty()) qxdev::Out(L"catalogue: empty");
    return 1;
  }
  for (const SystemImageInfo& s : catalogue) {
    qxdev::Out(
        qxdev::Wide("system " + s.system_val + " \"" + s.system_name + "\" images=" + std::to_string(s.data.size())));
    for (const MirrorInfo& m : s.data)
      qxdev::Out(qxdev::Wide("  " + m.mirror_val + " " + m.arch + " " + std::to_string(m.mirror_version) + " " +
                             std::to_string(m.mirror_size) + " " + m.mirror_md5));
  }
  std::optional<DefaultImageChoice> choice = CSrvProduct::BuildImageLists(catalogue);
  if (!choice) return qxdev::Out(L"default: none"), 0;
  qxdev::Out(qxdev::Wide("default: " + choice->selected.system_val + " " + choice->selected.mirror.mirror_val + " " +
                         choice->image_key));
  return 0;
}

int Drivers(const std::vector<std::string>& args) {
  std::string os, arch;
  std::vector<std::wstring> ids;
  for (size_t i = 0; i < args.size(); ++i) {
    if ((args[i] == "--os" || args[i] == "--arch") && i + 1 < args.size()) {
      std::string& word = args[i] == "--os" ? os : arch;
      word = args[++i];
    } else {
      ids.push_back(qxdev::Wide(args[i]));
    }
  }
  if (os.empty() || arch.empty() || ids.empty()) return qxdev::Usage(kFamily);
  DriverListRequest request(GetMachineCode(), GetVersionText());
  request.SetHardwareIds(ids);
  request.SetOsTag(std::wstring(OsNameToCode(os) == 1 ? L"6.1" : L"10.0") +
                   (ArchNameToCode(arch) == 1 ? L"x86" : L"x64"));
  DriverMap found;
  int32_t code = request.Perform(found);
  const std::string detail = request.GetDetail();
  qxdev::Out(L"code=" + std::to_wstring(code) + (code ? L" " + request.GetError() : L"") +
             (detail.empty() ? L"" : qxdev::Wide(" (" + detail + ")")));
  for (const std::wstring& id : ids) {
    auto it = found.find(id);
    if (it == found.end()) continue;
    for (const DriverInfo& d : it->second)
      qxdev::Out(id + L" " + d.name + L" " + d.version + L" " + std::to_wstring(d.size) + L" " + d.md5 + L" " + d.url);
  }
  return code == 0 ? 0 : 1;
}

// The user module started as the caption bar starts it; false (with a line) when it cannot be.
bool StartUserModule() {
  CBLLUserMgr* mgr = CBLLUserMgr::Instance();
  if (mgr->Start(nullptr, mgr->Texts(), false, false)) return true;
  qxdev::Err(L"maker: the user module did not load the server configuration");
  return false;
}

int Urls() {
  if (!StartUserModule()) return 1;
  CBLLUserMgr* mgr = CBLLUserMgr::Instance();
  qxdev::Out(L"notification " + mgr->GetServiceNotificationUrl());
  qxdev::Out(L"feedback " + mgr->GetFeedbackUrl());
  qxdev::Out(L"about " + mgr->GetAboutUrl());
  qxdev::Out(L"usercenter " + mgr->GetUserCenterUrl());
  for (int kind = 1; kind <= 4; ++kind)
    qxdev::Out(L"merge" + std::to_wstring(kind) + L" " + mgr->GetMergeLoginUrl(kind));
  return 0;
}

int Stat(const std::vector<std::string>& args) {
  if (args.empty()) return qxdev::Usage(kFamily);
  std::map<std::wstring, std::wstring> params;
  for (size_t i = 1; i < args.size(); ++i) {
    size_t eq = args[i].find('=');
    if (eq == std::string::npos || eq == 0) return qxdev::Refuse(L"not K=V: " + qxdev::Shown(args[i]));
    params[qxdev::Wide(args[i].substr(0, eq))] = qxdev::Wide(args[i].substr(eq + 1));
  }
  if (!StartUserModule()) return 1;
  SendStatEvent(L"MainWnd", L"", qxdev::Wide(args[0]), params, L"parameter");
  CBLLUserMgr::Release();  // the sender posts what it holds before it stops
  qxdev::Out(L"stat: sent");
  return 0;
}

int DownloadLog(const std::vector<std::string>& args) {
  if (args.size() != 7) return qxdev::Usage(kFamily);
  auto size = qxdev::Number("SIZE", args[2], UINT64_MAX), start = qxdev::Number("START", args[3], INT64_MAX),
       end = qxdev::Number("END", args[4], INT64_MAX), got = qxdev::Number("DOWNLOADED", args[5], UINT64_MAX),
       status = qxdev::Number("STATUS", args[6], INT32_MAX);
  if (!size || !start || !end || !got || !status) return qxdev::kRefused;
  if (!StartUserModule()) return 1;
  DownloadLogHelper::UploadDownloadLog(args[0], args[1], *size, static_cast<int64_t>(*start),
                                       static_cast<int64_t>(*end), *got, static_cast<int32_t>(*status));
  qxdev::Out(L"downloadlog: posted");
  return 0;
}

// The caption bar's use: start, event 0, and at the end the teardown (out/hotplug.jsonl).
int Plugin() {
  if (!StartUserModule()) return 1;
  auto& slot = WvHotPlugExportHolder::Instance();
  StartHotPlugModuleWithConfig(slot);
  WvHotPlugExportHolder::Notify(slot, 0, nullptr);
  bool started = slot != nullptr;
  WvHotPlugExportHolder::Reset(slot);
  qxdev::Out(started ? L"plugin: started and released" : L"plugin: skipped");
  return started ? 0 : 1;
}

// Faults on purpose, each its own way; never inlined, so a debugger names the frame. The
// undefined-behaviour checker would stop the process before the fault it is meant to show.
__attribute__((noinline, no_sanitize("undefined"))) int CrashOnPurpose(const std::string& how) {
  if (how == "fpe") {
    // Both read at run time: a constant 1 lets the compiler divide without the instruction.
    volatile int zero = 0, number = 12345;
    return number / zero;
  }
  // On a thread of its own: qxdev's main would catch it, and nothing catches it there.
  if (how == "throw") std::thread([] { throw std::runtime_error("thrown on purpose"); }).join();
  volatile int* nowhere = nullptr;
  return *nowhere;
}

// Two threads that fault together, each once both have started.
int CrashOnTwoThreads() {
  std::latch ready(2);
  auto fault = [&ready] {
    ready.arrive_and_wait();
    CrashOnPurpose("segv");
  };
  std::thread first(fault), second(fault);
  first.join();
  second.join();
  return 0;
}

// Start-up's wiring (3 messages boxes at most when the module is missing), then the fault.
// "unregistered" unregisters the observer first, as the end of main does: the fault posts nothing.
int Crash(const std::vector<std::string>& args) {
  const std::vector<std::string> kinds = {"segv", "fpe", "throw", "twice", "unregistered"};
  if (args.size() != 1 || std::find(kinds.begin(), kinds.end(), args[0]) == kinds.end()) return qxdev::Usage(kFamily);
  auto* reporting = new CrashReporting();
  if (!reporting->Registered()) return qxdev::Err(L"maker crash: no crash module"), 1;
  StartUserModule();
  if (args[0] == "unregistered") delete reporting;
  if (args[0] == "twice") return CrashOnTwoThreads();
  return CrashOnPurpose(args[0] == "unregistered" ? "segv" : args[0]);
}

int Maker(const std::string& command, const std::vector<std::string>& args) {
  InitUserMgrFromSettings();
  if (command == "mid" && args.empty()) return Mid();
  if (command == "sign") return Sign(args);
  if (command == "catalogue" && args.empty()) return Catalogue();
  if (command == "drivers") return Drivers(args);
  if (command == "urls" && args.empty()) return Urls();
  if (command == "stat") return Stat(args);
  if (command == "plugin" && args.empty()) return Plugin();
  if (command == "crash") return Crash(args);
  if (command == "downloadlog") return DownloadLog(args);
  if (command == "adv") return qxdev::MakerAdv(args);
  if (command == "qqlogin") return qxdev::MakerQQLogin(args);
  return qxdev::Usage(kFamily);
}

}  // namespace

QXDEV_FAMILY(kFamily, Maker,
             "mid | sign K=V... | catalogue | drivers --os W --arch W HWID... | urls | stat TYPE [K=V...] | plugin | "
             "crash segv|fpe|throw|twice|unregistered | "
             "downloadlog URL MODE SIZE START END DOWNLOADED STATUS | "
             "adv panel|bar [--click N]... [--btn LINK] [--shot PNG] (in order; --btn: panel only) | "
             "qqlogin URL [--wait-load] [--click NAME] [--advance MS] [--dpi N] [--shot PNG]... (steps in order)");
