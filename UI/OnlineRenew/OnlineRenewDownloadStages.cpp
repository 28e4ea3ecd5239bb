// The download page's two outside stages as the program runs them: the PE preparation and the
// one-time boot entry, each from its own unit. Until a unit is part of the build its stage fails
// with a log line, and the page shows the common failure.
#include "OnlineRenewDownloadHandler.h"
#include "QXLog.h"

#if __has_include("OnlineRenewPreparePe.h")
#include "OnlineRenewPreparePe.h"
#define QX_HAS_PREPARE_PE 1
#endif
#if __has_include("OnlineRenewBootEntry.h")
#include "OnlineRenewBootEntry.h"
#define QX_HAS_BOOT_ENTRY 1
#endif

namespace {

int32_t RunPreparePe(const OnlineRenewDownloadHandler::PeLaunch& launch) {
#ifdef QX_HAS_PREPARE_PE
  PreparePeContext context{launch.resultFlag, launch.mainDir,        launch.taskContext, launch.configDir,
                           launch.driverDir,  launch.selectedSystem, launch.guidDir,     launch.handler,
                           launch.peGuidDir,  launch.peStageDir,     launch.resources,   launch.peDir};
  return OnlineRenewDownloadHandler::PreparePe(std::move(context));
#else
  (void)launch;
  QXLOG_ERROR(L"PE preparation unavailable in this build");
  return 0;
#endif
}

bool RunBootEntry(const ResourceMap& resources, std::vector<std::string>* lines, std::wstring* error) {
#ifdef QX_HAS_BOOT_ENTRY
  return AddRamdiskBootEntry(resources, lines, error);
#else
  (void)resources, (void)lines, (void)error;
  QXLOG_ERROR(L"boot entry unavailable in this build");
  return false;
#endif
}

}  // namespace

OnlineRenewDownloadHandler::Stages OnlineRenewDownloadHandler::DefaultStages() { return {RunPreparePe, RunBootEntry}; }
