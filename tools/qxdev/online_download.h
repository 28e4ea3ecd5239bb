// qxdev online run's download page: its line per count change and the --kill-on-log step.
#pragma once
#include <string>
#include <vector>

#include "SSteps.h"

class OnlineRenewHandler;

namespace qxdev::online {

// "download file=P files=N system=P images=N" once the work tab is past the test and the file or
// image count changed since the last line.
void WatchDownload(OnlineRenewHandler* online);
// "bcd LINE" per command of the boot entry, in order; called as the restart page shows.
void PrintBcdCommands(OnlineRenewHandler* online);
// --kill-on-log TEXT at words[*i]: from that step on, the first log line holding TEXT is written
// out and the process kills itself (SIGKILL). False when words[*i] is another step; *refused when
// it is this one without its text.
bool ParseDownloadStep(const std::vector<std::string>& words, size_t* i, SOUI::testing::StepBuilder& steps,
                       bool* refused);

}  // namespace qxdev::online
