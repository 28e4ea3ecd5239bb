// The PE preparation of the online reinstall: the program and its settings copied into the work
// folder, the network drivers, the two GUID files, the PE image and its ramdisk file copied to
// the system partition, and the PE-side program, its run configuration and two wallpapers put
// into that image (with 7-Zip from the program folder, else by a DISM mount).
#pragma once
#include <atomic>
#include <functional>
#include <memory>
#include <string>

#include "OnlineRenewBootEntry.h"
#include "ResourceFileInfo.h"
#include "SelectedSystem.h"
#include "WinPERunConfig.h"

namespace task_scheduler {
class Context;
}

// Built by the pipeline by value, owned by the preparation's callable. Paths are wide, without a
// trailing separator.
struct PreparePeContext {
  std::shared_ptr<std::atomic<bool>> resultFlag;         // false at the start; true once the PE is ready
  std::wstring mainDir;                                  // WORK\main
  std::shared_ptr<task_scheduler::Context> taskContext;  // state 1: stop
  std::wstring configDir;                                // WORK\config
  std::wstring driverDir;                                // WORK\driver
  SelectedSystemImageInfo selectedSystem;
  std::wstring guidDir;     // WORK\guid
  std::wstring peGuidDir;   // PEDIR\guid
  std::wstring peStageDir;  // WORK\pe
  ResourceMap resources;
  std::wstring peDir;  // PEDIR, on the system partition
  // The store whose entries may name the PE folder's files (deleted before those files change).
  BcdStoreChoice bootStore;
  // The page's error panel with the text, run on the UI thread; returns after it was shown.
  std::function<void(const std::wstring&)> showError;
  // The network-driver step; false when a stop was requested there. Empty: no step.
  std::function<bool()> networkDrivers;
  // The page's file percent to 100 and its file count to the number given.
  std::function<void(int)> filesDone;
};

// The two 7-Zip runs (the program folder's 7z.exe, each waited for) that add MOUNT's "Program Files"
// and "Windows" trees to the root of the PE image; false, logged, when a line is too long, does
// not start or 7-Zip reports an error.
bool AddTreesToPeImage(const std::wstring& peFile, const std::wstring& mount);

// Runs the preparation to its end; always 0. Each failure shows one message (none when a stop
// is requested) and leaves the flag false; an exception is caught and shown as a failed download.
int PreparePe(PreparePeContext context);

// The PE run configuration of the chosen system for the PE-side installer, named by the GUID and
// of the run type (1 online, 2 USB); the sell id is "sid" of the product's config.ini, "001"
// when it has none.
WinPERunConfig MakePeRunConfig(const SelectedSystemInfo& system, const std::wstring& guid, int32_t runType);
