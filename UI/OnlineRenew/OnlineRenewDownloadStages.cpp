// The download page's two outside stages as the program runs them: the PE preparation and the
// one-time boot entry.
#include "OnlineRenewBootEntry.h"
#include "OnlineRenewDownloadHandler.h"
#include "OnlineRenewNetworkDrivers.h"
#include "OnlineRenewPreparePe.h"

namespace {

int32_t RunPreparePe(const OnlineRenewDownloadHandler::PeLaunch& launch) {
  PreparePeContext context;
  context.resultFlag = launch.resultFlag;
  context.mainDir = launch.mainDir;
  context.taskContext = launch.taskContext;
  context.configDir = launch.configDir;
  context.driverDir = launch.driverDir;
  context.selectedSystem = launch.selectedSystem;
  context.guidDir = launch.guidDir;
  context.peGuidDir = launch.peGuidDir;
  context.peStageDir = launch.peStageDir;
  context.resources = launch.resources;
  context.peDir = launch.peDir;
  context.bootStore = CurrentBcdStore();
  OnlineRenewDownloadHandler* handler = launch.handler;
  context.showError = [handler](const std::wstring& text) { handler->ShowFailure(text); };
  context.networkDrivers = [driverDir = launch.driverDir, system = launch.selectedSystem,
                            taskContext = launch.taskContext] {
    return DownloadNetworkDrivers(driverDir, system, taskContext);
  };
  context.filesDone = [handler](int files) {
    handler->Progress(OnlineRenewDownloadHandler::kFilePercent) = 100;
    handler->Progress(OnlineRenewDownloadHandler::kFileCount) = files;
  };
  return PreparePe(std::move(context));
}

bool RunBootEntry(const ResourceMap& resources, std::vector<std::string>* lines, std::wstring* error) {
  return AddRamdiskBootEntry(resources, CurrentBcdStore(), lines, error);
}

}  // namespace

OnlineRenewDownloadHandler::Stages OnlineRenewDownloadHandler::DefaultStages() { return {RunPreparePe, RunBootEntry}; }
