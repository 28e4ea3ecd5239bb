// The download page's two outside stages as the program runs them: the PE preparation and the
// one-time boot entry. Not joined yet: each stage fails with a log line, and the page shows the
// common failure.
#include "OnlineRenewDownloadHandler.h"
#include "QXLog.h"

namespace {

int32_t RunPreparePe(const OnlineRenewDownloadHandler::PeLaunch& launch) {
  (void)launch;
  QXLOG_ERROR(L"PE preparation unavailable in this build");
  return 0;
}

bool RunBootEntry(const ResourceMap& resources, std::vector<std::string>* lines, std::wstring* error) {
  (void)resources, (void)lines, (void)error;
  QXLOG_ERROR(L"boot entry unavailable in this build");
  return false;
}

}  // namespace

OnlineRenewDownloadHandler::Stages OnlineRenewDownloadHandler::DefaultStages() { return {RunPreparePe, RunBootEntry}; }
