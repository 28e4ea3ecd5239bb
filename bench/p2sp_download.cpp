// bench-p2sp-download URL FOLDER NAME: one file through the P2SP downloader as a download step
// drives it (Init, GetTaskID, start), its state polled every 10 ms until it finished. Runs on the
// machine of QX_MACHINE, installed against the server.
#include <windows.h>

#include <curl/curl.h>

#include <cstdio>
#include <string_view>

#include "BLLUserMgr.h"
#include "XLDownloaderHelper.h"

const char kUsage[] = "usage: bench-p2sp-download URL FOLDER NAME\n";

int main(int argc, char** argv) {
  if (argc > 1 && (std::string_view(argv[1]) == "--help" || std::string_view(argv[1]) == "-h")) {
    std::printf(
        "%sDownloads URL into the machine's FOLDER\\NAME through the P2SP downloader "
        "(bench/p2sp-download.sh runs it).\n",
        kUsage);
    return 0;
  }
  if (argc != 4) {
    std::fputs(kUsage, stderr);
    return 2;
  }
  curl_global_init(CURL_GLOBAL_ALL);
  InitUserMgrFromSettings();
  CBLLUserMgr::Instance()->Start(nullptr, CBLLUserMgr::Instance()->Texts(), false, false);
  const XLSdkCalls* sdk = XLDownloaderHelper::Sdk();
  if (!XLDownloaderHelper::Init() || !sdk) return std::fputs("the SDK did not start\n", stderr), 1;
  const uint64_t id = XLDownloaderHelper::GetTaskID(argv[2], argv[3], argv[1]);
  if (!id || sdk->startTask(id) != 0) return std::fputs("no task\n", stderr), 1;
  XLTaskState state{};
  do {
    Sleep(10);
    state = XLTaskState{};
    sdk->getTaskState(id, &state);
  } while (state.status != kXLStatusFinished && state.status != kXLStatusFailed);
  std::unique_ptr<XLTaskDb> holder = XLDownloaderHelper::TaskDb();
  if (XLDownloaderHelper::OpenTaskDb(*holder)) XLDownloaderHelper::DeleteTaskRecord(*holder, static_cast<int64_t>(id));
  if (state.status != kXLStatusFinished) return std::fprintf(stderr, "status=%d\n", state.status), 1;
  return 0;
}
