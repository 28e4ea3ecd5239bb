#include "QXLog.h"
#include "TaskScheduler.h"
#include "UDiskRenewBuild.h"

bool UDiskBuildRun::StopRequested() const { return context && context->GetState() == 1; }

void UDiskBuildRun::Progress(double percent) const {
  if (buildProgress) buildProgress->store(stage.Value(percent));
}

bool UDiskBuildRun::GoOn() const {
  if (StopRequested() || (driveAttached && driveAttached())) return true;
  if (showMissing) showMissing();
  return false;
}

void UDiskBuildRun::End(const std::wstring& errorLine, const std::wstring& reason) const {
  if (!StopRequested() && driveAttached && !driveAttached()) {
    if (showMissing) showMissing();
    return;
  }
  QXLOG_ERROR(L"{}", errorLine);
  if (!StopRequested() && showError) showError(reason);
}
