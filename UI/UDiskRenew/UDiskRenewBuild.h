// One build of the boot stick as its steps see it: the inputs copied on the UI thread when the
// build page starts it, the page's hooks, and the rules every failed step ends by.
#pragma once
#include <windows.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "OnlineRenew/ResourceFileInfo.h"
#include "SrvProduct.h"

namespace command_interaction {
class CommandInteractor;
}
namespace task_scheduler {
class Context;
class Scheduler;
}  // namespace task_scheduler

// The build's overall progress: a step's percent within the current of four stages.
struct StageProgress {
  uint64_t stages = 4;
  uint64_t stage = 1;  // 1 to stages
  int32_t Value(double percent) const {
    return static_cast<int32_t>(percent / static_cast<double>(stages) +
                                100.0 / static_cast<double>(stages) * static_cast<double>(stage - 1));
  }
};

struct UDiskBuildRun;
struct UDiskBuildRun;
// Puts the customised PE onto the stick's PE partition; false when it ended the build.
bool RunUDiskPeStep(UDiskBuildRun& run);

struct UDiskBuildRun {
  std::wstring downloadFolder;  // the computer's "#:\$$QXReNewSystem$$", letter filled
  std::wstring stickFolder;     // the stick's data partition's "#:\$$QXReNewSystem$$"
  std::wstring peRoot;          // the stick's PE partition's "#:\"
  std::wstring appDir;          // the program folder
  ResourceMap resources;
  SelectedSystemInfo system;
  std::wstring guid;  // the GUID file's name, braced, once the build made it

  StageProgress stage;
  command_interaction::CommandInteractor* interactor = nullptr;
  std::shared_ptr<task_scheduler::Context> context;  // state 1: a stop is requested
  task_scheduler::Scheduler* scheduler = nullptr;    // the page's, for the build's own helper tasks
  std::atomic<int32_t>* buildProgress = nullptr;
  std::atomic<int32_t>* copyProgress = nullptr;

  // The page's updates: each runs on the UI thread and returns once it ran. Callers test the stop
  // state first where the build's rules say so.
  std::function<void(const std::wstring&)> showStatus;
  std::function<void(const std::wstring&)> showError;      // the error view with its reason
  std::function<void()> showMissing;                       // the missing-drive view
  std::function<void()> showFinish;                        // the finish view and its statistics
  std::function<void(const std::wstring&)> showErrorPage;  // the USB error page's text view
  // The drive check, on the worker: the chosen stick is still attached.
  std::function<bool()> driveAttached;
  // The PE step the build calls (tests put their own).
  std::function<bool(UDiskBuildRun&)> peStep = RunUDiskPeStep;
  // The build's pauses; the page's end them when it goes (a plain Sleep waits on the process
  // clock, which a test may hold while the closing page waits for the build).
  std::function<void(DWORD)> pause = [](DWORD ms) { Sleep(ms); };

  bool StopRequested() const;
  // Sets the page's build progress to the current stage's value of a step percent.
  void Progress(double percent) const;
  // After a step logged its error line: true to go on (a stop is requested or the drive is still
  // there); false when the missing-drive view ended the build.
  bool GoOn() const;
  // Ends the build after a failed step: the missing-drive view when no stop is requested and the
  // drive is gone; otherwise the error line is logged and, unless a stop is requested, the error
  // view shows the reason.
  void End(const std::wstring& errorLine, const std::wstring& reason) const;
};

// The build task's body on the worker thread: every step, each ending in a view; returns 0.
int32_t RunUDiskBuild(UDiskBuildRun& run);
