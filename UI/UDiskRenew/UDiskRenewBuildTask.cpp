// The boot stick's build on the page's worker: the data partition's folders, the program, its
// settings, the Windows 7 patches, the drivers and the GUID file, then the PE step, then the system
// image; every step ends in a view of the page, none once a stop is requested.
#include "UDiskRenewBuildTask.h"

#include <shlobj.h>

#include <exception>
#include <string>

#include "CommandInteraction.h"
#include "DownloadTransfer.h"
#include "DriverListRequest.h"
#include "FileHelper.h"
#include "FileUtility.h"
#include "FirstStart.h"
#include "QXLog.h"
#include "StringConvert.h"
#include "TaskScheduler.h"
#include "TextUtility.h"
#include "UDiskRenewBuild.h"
#include "Utility.h"

namespace {

constexpr int kAnimationCounts = 100;
constexpr DWORD kAnimationStepMs = 200;
constexpr DWORD kAnimationRunOutMs = 50;

// The four patch keys by architecture code: 2 x64, 1 x86.
const char* const kPatchesX64[] = {"win7-fix-KB4490628-x64", "win7-fix-KB4474419-v3-x64", "Windows6.1-KB2990941-v3-x64",
                                   "Windows6.1-KB3087873-v2-x64"};
const char* const kPatchesX86[] = {"win7-fix-KB4490628-x86", "win7-fix-KB4474419-v3-x86", "Windows6.1-KB2990941-v3-x86",
                                   "Windows6.1-KB3087873-v2-x86"};

// The build ended early: by a stop (silent) or with its view already shown.
struct Ended {};

const wchar_t kDiskFull[] = L"U盘主数据分区空间不足";

bool IsDiskFull(DWORD code) { return code == ERROR_DISK_FULL || code == ERROR_HANDLE_DISK_FULL; }

// Stage 1's progress while the program is copied, which tells nothing of its own: a scheduler
// task that walks the stage from 0 to 24 and, once stopped, runs out its counts quickly. It lives
// exactly as long as this object, so no count lands after the build left the stage.
class Animation {
 public:
  explicit Animation(const UDiskBuildRun& run) : scheduler_(run.scheduler) {
    if (!scheduler_) return;
    id_ = task_scheduler::NewTaskId();
    std::atomic<int32_t>* progress = run.buildProgress;
    const StageProgress stage = run.stage;
    const std::function<void(DWORD)> pause = run.pause;
    scheduler_->AddTopTask(id_, [progress, stage, pause](std::shared_ptr<task_scheduler::Context> context) {
      for (int i = 0; i < kAnimationCounts; ++i) {
        const bool stopping = context->GetState() == 1;
        if (progress) progress->store(stage.Value(i));
        pause(stopping ? kAnimationRunOutMs : kAnimationStepMs);
      }
      return 0;
    });
  }
  ~Animation() { Finish(); }
  Animation(const Animation&) = delete;
  Animation& operator=(const Animation&) = delete;

  void Finish() {
    if (!scheduler_) return;
    scheduler_->StopTask(id_);
    scheduler_->WaitTask(id_);
    scheduler_ = nullptr;
  }

 private:
  task_scheduler::Scheduler* scheduler_;
  std::string id_;
};

class Build {
 public:
  explicit Build(UDiskBuildRun& run)
      : run_(run),
        main_(Utility::PathJoin(run.stickFolder, L"main")),
        config_(Utility::PathJoin(run.stickFolder, L"config")),
        driver_(Utility::PathJoin(run.stickFolder, L"driver")),
        upgrades_(Utility::PathJoin(run.stickFolder, L"upgrades")),
        guid_(Utility::PathJoin(run.stickFolder, L"guid")),
        image_(Utility::PathJoin(run.stickFolder, L"image")) {}

  void Run() {
    MakeStickFolders();
    CopyProgram();
    CopyConfig();
    CopyPatches();
    CopyDrivers();
    MakeGuidFile();
    if (!run_.peStep || !run_.peStep(run_)) throw Ended{};
    AfterPe();
    CopyImage();
  }

 private:
  bool Stopping() const { return run_.StopRequested(); }
  bool Attached() const { return run_.driveAttached && run_.driveAttached(); }
  void CheckStop() const {
    if (Stopping()) throw Ended{};
  }
  void Status(const wchar_t* text) const {
    if (!Stopping() && run_.showStatus) run_.showStatus(text);
  }
  [[noreturn]] void Fail(const std::wstring& reason) const {
    if (!Stopping() && run_.showError) run_.showError(reason);
    throw Ended{};
  }
  [[noreturn]] void Missing() const {
    if (run_.showMissing) run_.showMissing();
    throw Ended{};
  }
  // After a step's error line: on while stopping or while the stick is there.
  void GoOn() const {
    if (!run_.GoOn()) throw Ended{};
  }
  // A stop passes over a failure; otherwise the stick must still be there.
  void EnsureAttached() const {
    if (!Stopping() && !Attached()) Missing();
  }
  // A copy the finished stick needs failed, its line logged: a stick without it installs nothing,
  // so the build ends on the copy's reason, or on the full data partition's.
  [[noreturn]] void CopyFailed(const wchar_t* reason, DWORD code) const {
    EnsureAttached();
    Fail(IsDiskFull(code) ? kDiskFull : reason);
  }
  void MakeFolder(const std::wstring& folder) const {
    if (Utility::IsDirectoryNoRedirect(folder) || CreateDirectoryW(folder.c_str(), nullptr)) return;
    QXLOG_ERROR(L"目录：{} 创建失败！Error: {}", folder, GetLastError());
    GoOn();
  }
  // `what` names the copy in its failure line ("文件", "主程序目录"...).
  void Copy(const std::wstring& source, const std::wstring& target, const wchar_t* what, const wchar_t* reason) const {
    const int result = Utility::ShellCopyResult(source, target);
    if (result == 0) return;
    QXLOG_ERROR(L"拷贝{}：{} 到 {} 失败", what, source, target);
    CopyFailed(reason, static_cast<DWORD>(result));
  }

  void MakeStickFolders() const;
  void CopyProgram() const;
  void CopyConfig() const;
  void CopyPatches() const;
  void CopyDrivers() const;
  void MakeGuidFile();
  void AfterPe() const;
  void CopyImage() const;

  UDiskBuildRun& run_;
  const std::wstring main_, config_, driver_, upgrades_, guid_, image_;
};

void Build::MakeStickFolders() const {
  const std::wstring& stick = run_.stickFolder;
  if (!Utility::IsDirectoryNoRedirect(stick) && !CreateDirectoryW(stick.c_str(), nullptr)) {
    QXLOG_ERROR(L"创建U盘根目录：{} 失败！Error: {}", stick, GetLastError());
    Fail(L"创建U盘根目录失败！");
  }
  if (Utility::IsDirectoryNoRedirect(main_)) DeletePath(main_);
  for (const std::wstring* folder : {&config_, &driver_, &upgrades_, &image_}) MakeFolder(*folder);
}

void Build::CopyProgram() const {
  Animation animation(run_);
  QXLOG_TRACE("拷贝主程序...");
  Status(L"拷贝主程序中");
  Copy(run_.appDir, main_, L"主程序目录", L"拷贝主程序到U盘失败");
  CheckStop();
  animation.Finish();
  // Without a scheduler nothing walked the stage: it ends where the walk would have.
  if (!run_.scheduler) run_.Progress(kAnimationCounts - 1);
}

void Build::CopyConfig() const {
  const std::wstring target = Utility::PathJoin(config_, L"config.ini");
  if (Utility::FileExistsNoRedirect(target)) Utility::DeletePath(target);
  const std::wstring source = Utility::GetSpecialFolder(CSIDL_COMMON_APPDATA) + L"QXReNewSystem\\config.ini";
  Copy(source, target, L"文件", L"拷贝配置文件到U盘失败");
  CheckStop();
  // The stick must not carry this computer's user and machine ids.
  if (!BLLWin::GetMachineMid(target, 2)) EnsureAttached();
}

void Build::CopyPatches() const {
  if (OsNameToCode(run_.system.system_val) != 1) return;
  QXLOG_TRACE("拷贝系统补丁...");
  Status(L"加载系统补丁中");
  const int arch = ArchNameToCode(run_.system.mirror.arch);
  const std::wstring from = Utility::PathJoin(run_.downloadFolder, L"upgrades");
  const wchar_t kPatchesFailed[] = L"拷贝系统补丁到U盘失败";
  for (int i = 0; i < 4; ++i) {
    std::string name;
    std::wstring source, target;
    if (arch == 1 || arch == 2) {
      auto found = run_.resources.find(arch == 2 ? kPatchesX64[i] : kPatchesX86[i]);
      if (found != run_.resources.end()) name = found->second.file_name;
      source = Utility::PathJoin(from, Utf8ToUnicodeStr(name));
      target = Utility::PathJoin(upgrades_, Utf8ToUnicodeStr(name));
    }
    // A name from the server stays inside both folders; a missing or other one is a failed copy.
    if (DownloadTransfer::IsPlainFileName(name)) {
      Copy(source, target, L"文件", kPatchesFailed);
      continue;
    }
    QXLOG_ERROR(L"拷贝文件：{} 到 {} 失败", source, target);
    // No patch was fetched for another architecture: the stick lacks nothing then.
    if (arch == 1 || arch == 2) CopyFailed(kPatchesFailed, 0);
    GoOn();
  }
}

void Build::CopyDrivers() const {
  QXLOG_TRACE("拷贝网卡驱动文件...");
  Status(L"拷贝网卡驱动中");
  const std::wstring drivers = Utility::PathJoin(run_.downloadFolder, L"driver");
  if (Utility::IsDirectoryNoRedirect(drivers)) Copy(drivers, driver_, L"驱动目录", L"拷贝网卡驱动到U盘失败");
}

void Build::MakeGuidFile() {
  QXLOG_TRACE("生成GUID...");
  Status(L"生成GUID中");
  const wchar_t kFailed[] = L"创建工作目录GUID文件失败！";
  if (Utility::IsDirectoryNoRedirect(guid_)) DeletePath(guid_);
  if (!CreateDirectoryW(guid_.c_str(), nullptr)) {
    run_.End(kFailed, kFailed);
    throw Ended{};
  }
  CheckStop();
  run_.stage.stage = 2;
  run_.guid = Utility::NewGuidBraced();
  const std::wstring file = Utility::PathJoin(guid_, run_.guid);
  HANDLE h = CreateFileW(file.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  // The PE finds the stick's work folder by this file alone: a stick without it is no boot drive.
  if (h == INVALID_HANDLE_VALUE) {
    run_.End(kFailed, kFailed);
    throw Ended{};
  }
  CloseHandle(h);
}

void Build::AfterPe() const {
  run_.Progress(100);
  EnsureAttached();
  if (run_.buildProgress) run_.buildProgress->store(100);
}

void Build::CopyImage() const {
  QXLOG_TRACE("复制系统镜像...");
  Status(L"复制系统镜像中");
  const MirrorInfo& mirror = run_.system.mirror;
  const std::wstring name = Utf8ToUnicodeStr(mirror.mirror_md5 + "." + mirror.mirror_suffix);
  const std::wstring source = Utility::PathJoin(Utility::PathJoin(run_.downloadFolder, L"image"), name);
  const std::wstring target = Utility::PathJoin(image_, name);
  // The name becomes a path on the stick: one that is no image name is not copied (and fails the check).
  if (DownloadTransfer::IsImageFileName(mirror.mirror_md5, mirror.mirror_suffix) &&
      !CopyFileExW(source.c_str(), target.c_str(), ImageCopyProgressRoutine, &run_, nullptr, COPY_FILE_NO_BUFFERING)) {
    const DWORD error = GetLastError();
    EnsureAttached();
    if (error == ERROR_DISK_FULL) Fail(kDiskFull);
  }
  if (!Utility::FileExistsNoRedirect(target) || Utility::GetFileSize(target) < mirror.mirror_size)
    Fail(L"拷贝镜像到U盘失败");
  if (run_.copyProgress) run_.copyProgress->store(100);
  if (run_.buildProgress) run_.buildProgress->store(100);
  run_.pause(1000);
  if (!Stopping() && run_.showFinish) run_.showFinish();
}

// Logs the build's end line however the build is left.
struct EndLine {
  ~EndLine() { QXLOG_TRACE("===END===  U盘重装 开始制作 结束 ===END==="); }
};

}  // namespace

DWORD CALLBACK ImageCopyProgressRoutine(LARGE_INTEGER TotalFileSize, LARGE_INTEGER TotalBytesTransferred, LARGE_INTEGER,
                                        LARGE_INTEGER, DWORD, DWORD dwCallbackReason, HANDLE, HANDLE, LPVOID lpData) {
  const auto* run = static_cast<const UDiskBuildRun*>(lpData);
  if (!run) return PROGRESS_CONTINUE;
  if (dwCallbackReason == CALLBACK_CHUNK_FINISHED && run->copyProgress) {
    // An empty image is whole after its one chunk; 0 / 0 has no percent.
    const double total = static_cast<double>(TotalFileSize.QuadPart);
    const double percent = total > 0 ? static_cast<double>(TotalBytesTransferred.QuadPart) / total * 100.0 : 100.0;
    run->copyProgress->store(static_cast<int32_t>(percent));
  }
  return run->StopRequested() ? PROGRESS_CANCEL : PROGRESS_CONTINUE;
}

int32_t RunUDiskBuild(UDiskBuildRun& run) {
  QXLOG_TRACE("===BEGIN===  U盘重装 开始制作 开始 ===BEGIN===");
  EndLine endLine;
  try {
    run.pause(1000);
    command_interaction::CommandInteractor interactor;
    run.interactor = &interactor;
    struct Release {
      UDiskBuildRun& run;
      ~Release() { run.interactor = nullptr; }
    } release{run};
    run.stage = StageProgress{};
    Build(run).Run();
  } catch (const Ended&) {
  } catch (const std::exception& e) {
    QXLOG_ERROR("发生未知异常: {}", e.what());
    if (!run.StopRequested() && run.showError) run.showError(L"U盘启动盘制作失败！");
  } catch (...) {
    QXLOG_ERROR(L"发生未知异常");
    if (!run.StopRequested() && run.showError) run.showError(L"U盘启动盘制作失败！");
  }
  return 0;
}
