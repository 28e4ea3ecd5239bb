// bench-online-download: the online reinstall's download page, one step at a time, on the machine
// of QX_MACHINE (installed against the server, with the program folder):
//   resource URL NAME SIZE MD5   one resource file ("boot") into D:\$$QXReNewSystem$$\pe the way the
//                                pipeline fetches it: skip, resume, digest, download log, Wi-Fi backup
//   repack IMAGE MOUNT           the PE preparation's two 7-Zip runs adding MOUNT's trees to IMAGE
// Prints the step's seconds (the process's start and set-up left out: the program is running
// already when its pipeline gets here); exit 0 when the step succeeded (bench/online_download.sh
// runs it).
#include <windows.h>

#include <curl/curl.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>

#include "BLLUserMgr.h"
#include "OnlineRenew/OnlineRenewDownloadRun.h"
#include "OnlineRenew/OnlineRenewPreparePe.h"
#include "StringConvert.h"

const char kUsage[] = "usage: bench-online-download resource URL NAME SIZE MD5 | repack IMAGE MOUNT\n";

// The handler's resource stage, outside a window: it reports nothing on success.
struct DownloadProbe {
  static bool Resource(const ResourceFileInfo& file) {
    OnlineRenewDownloadHandler handler(nullptr);
    OnlineRenewDownloadHandler::Run run;
    run.context = std::make_shared<task_scheduler::Context>(nullptr);
    run.work = L"D:\\$$QXReNewSystem$$";
    run.pe = L"C:\\$$QXReNewSystemPE$$";
    run.FormFolders();
    run.resources[file.name] = file;
    run.counter = {1, 0};
    return handler.DownloadResource(run, file);
  }
};

// Runs the step and prints its wall time in seconds.
template <class F>
bool Timed(F step) {
  const auto start = std::chrono::steady_clock::now();
  const bool ok = step();
  std::printf("%.3f\n", std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  return ok;
}

int main(int argc, char** argv) {
  const std::string_view step = argc > 1 ? argv[1] : "";
  if (step == "--help" || step == "-h") {
    std::printf("%sbench/online_download.sh runs it against the maker's server.\n", kUsage);
    return 0;
  }
  if (step == "resource" && argc == 6) {
    curl_global_init(CURL_GLOBAL_ALL);
    InitUserMgrFromSettings();
    CBLLUserMgr::Instance()->Start(nullptr, CBLLUserMgr::Instance()->Texts(), false, false);
    for (const wchar_t* folder :
         {L"D:\\$$QXReNewSystem$$", L"D:\\$$QXReNewSystem$$\\pe", L"D:\\$$QXReNewSystem$$\\wifi_backup"})
      CreateDirectoryW(folder, nullptr);
    const ResourceFileInfo file{"boot", argv[2], argv[3], std::strtoull(argv[4], nullptr, 10), argv[5]};
    return Timed([&file] { return DownloadProbe::Resource(file); }) ? 0 : 1;
  }
  if (step == "repack" && argc == 4) {
    const std::wstring image = Utf8ToUnicode(argv[2]), mount = Utf8ToUnicode(argv[3]);
    return Timed([&] { return AddTreesToPeImage(image, mount); }) ? 0 : 1;
  }
  std::fputs(kUsage, stderr);
  return 2;
}
