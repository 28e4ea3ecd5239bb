// The network drivers the PE needs: for each network adapter, the maker's package that fits its
// hardware ids and the chosen Windows, as a zip in the work folder's driver\Network\ (the PE side
// unpacks it). Nothing here stops the PE preparation, except a stop request.
#pragma once
#include <memory>
#include <string>
#include <vector>

#include "SelectedSystem.h"
#include "TaskScheduler.h"

// The ids the driver service is asked for: each id, then its first three and first two
// "&"-pieces, in order and without repeats.
std::vector<std::wstring> NetworkDriverCandidates(const std::vector<std::wstring>& hardwareIds);
// "6.1" for Windows 7, else "10.0"; then "x86" for a 32-bit image, else "x64".
std::wstring NetworkDriverOsTag(const SelectedSystemImageInfo& system);
// Downloads into driverDir\Network\ (made anew). False only when the context asked to stop.
bool DownloadNetworkDrivers(const std::wstring& driverDir, const SelectedSystemImageInfo& system,
                            const std::shared_ptr<task_scheduler::Context>& context);
