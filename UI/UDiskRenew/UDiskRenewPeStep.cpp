// The build's PE step: the USB PE package unpacked, its image given the PE-side installer, the run
// configuration, the product name in its start-up script and two wallpapers, and the finished PE
// left on the stick's PE partition. With 7z.exe beside the program the image is edited by 7-Zip in
// the download folder and then moved onto the stick; without it the package is unpacked onto the
// stick and its image changed through a DISM mount.
#include <shlobj.h>
#include <windows.h>

#include <cerrno>
#include <cstdio>
#include <exception>
#include <optional>
#include <string>

#include "BLLRegedit.h"
#include "BLLUtil.h"
#include "CommandInteraction.h"
#include "DownloadTransfer.h"
#include "FileUtility.h"
#include "OnlineRenew/OnlineRenewPreparePe.h"
#include "QXLog.h"
#include "SevenZipExtract.h"
#include "StringConvert.h"
#include "TextUtility.h"
#include "ToolWatch.h"
#include "UDiskRenewBuild.h"
#include "Utility.h"
#include "pe/DismImage.h"
#include "pe/ToolLine.h"

namespace {

const wchar_t kNoPackage[] = L"无法找到PE镜像文件";
const wchar_t kEditFailed[] = L"修改PE内部数据失败！";
const wchar_t kPeProgramFailed[] = L"复制PE程序失败！";
constexpr size_t kSevenZipLineSize = 648;  // at most 647 characters: a cut line would name another file
constexpr DWORD kSevenZipWarning = 1;      // 7-Zip: 1 a warning, 2 and above errors
const wchar_t kProductLine[] = L"SET QxProductName=栖云重装助手\r\n";
const char kUtf16Mark[] = "\xFF\xFE";

// The folders the step makes inside the work folder, as they lie inside the image.
const wchar_t kPeAppFolder[] = L"Program Files\\QXPE";
const wchar_t kWallpaperFolder[] = L"Windows\\Web\\Wallpaper\\Windows";
const wchar_t kSystemFolder[] = L"Windows\\System32";
const struct {
  const wchar_t* folder;
  const wchar_t* line;
  const wchar_t* reason;
} kFolders[] = {
    {kPeAppFolder, L"创建唯一资源标识符目录失败：", L"创建唯一资源标识符失败！"},
    {kWallpaperFolder, L"创建PE背景图片目录失败：", L"创建PE背景图片目录失败！"},
    {kSystemFolder, L"创建PE系统System32目录失败：", L"创建PE系统System32目录失败！"},
};
const struct {
  int id;
  const wchar_t* name;
} kWallpapers[] = {{201, L"img0.jpg"}, {202, L"img1.jpg"}};

// The file's bytes; empty for a missing file, none when it is there but cannot be read.
std::optional<std::string> ReadBytes(const std::wstring& path) {
  FILE* file = nullptr;
  if (errno_t e = _wfopen_s(&file, path.c_str(), L"rb"); e != 0 || !file)
    return e == ENOENT ? std::optional<std::string>(std::string()) : std::nullopt;
  std::string bytes;
  char chunk[65536];
  size_t got = 0;
  while ((got = fread(chunk, 1, sizeof chunk, file)) > 0) bytes.append(chunk, got);
  const bool failed = ferror(file) != 0;
  fclose(file);
  if (failed) return std::nullopt;
  return bytes;
}

bool WriteBytes(const std::wstring& path, const std::string& bytes) {
  FILE* file = nullptr;
  if (_wfopen_s(&file, path.c_str(), L"wb") != 0 || !file) return false;
  const bool written = fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
  return (fclose(file) == 0) && written;
}

std::string Utf16LeBytes(const std::wstring& text) {
  std::string bytes;
  for (char16_t unit : WideToUtf16Units(text)) {
    bytes.push_back(static_cast<char>(unit & 0xFF));
    bytes.push_back(static_cast<char>(unit >> 8));
  }
  return bytes;
}

class PeStep {
 public:
  explicit PeStep(UDiskBuildRun& run) : run_(run) {}
  // An exception left the step: the image is still unmounted (with commit).
  ~PeStep() {
    if (mounted_) Unmount(false);
  }
  PeStep(const PeStep&) = delete;
  PeStep& operator=(const PeStep&) = delete;

  // The steps up to the image's repacking; false once the build has ended.
  bool Run();
  // The way out of the step: a mounted image is unmounted with commit. goOn: the steps before
  // succeeded. The answer: the build goes on.
  bool Leave(bool goOn);

 private:
  bool Stopping() const { return run_.StopRequested(); }
  bool SevenZipMode() const { return Utility::FileExistsNoRedirect(Utility::PathJoin(run_.appDir, L"7z.exe")); }
  void Status(const wchar_t* text) const {
    if (!Stopping() && run_.showStatus) run_.showStatus(text);
  }
  void ErrorView(const std::wstring& reason) const {
    if (!Stopping() && run_.showError) run_.showError(reason);
  }
  // A DISM exception: logged, and its text on the USB error page.
  void DismException(const std::exception& e) const;
  std::wstring Work(const wchar_t* relative) const { return Utility::PathJoin(work_, relative); }

  bool Unpack();
  bool Mount();
  bool MakeFolders();
  bool WriteRunConfig();
  bool CopyPeProgram();
  bool TakeScript();
  bool WriteProductName();
  void WriteWallpapers();
  bool Repack();
  // Formats and runs one 7-Zip line on the build's interactor until it ends.
  bool RunSevenZipLine(const char* format, const std::string& first, const std::string& second,
                       const char* third = nullptr);
  bool Unmount(bool reportFailure);

  UDiskBuildRun& run_;
  std::wstring unpack_;  // E: where the package is unpacked
  std::wstring image_;   // I: E\pe\winpe.wim
  std::wstring work_;    // T: the staging or mount folder
  int32_t arch_ = 0;
  bool mounted_ = false;
  std::optional<command_interaction::CommandInteractor> ownInteractor_;  // when the build gave none
};

void PeStep::DismException(const std::exception& e) const {
  const std::wstring text = Utf8ToUnicodeStr(e.what());
  QXLOG_ERROR(L"Dism MountImage失败，原因：{}", text);
  if (!Stopping() && run_.showErrorPage) run_.showErrorPage(text);
}

bool PeStep::Unpack() {
  const char* key = CBLLRegedit::IsEnablePePlus() ? "QXWinPE_Plus_udisk" : "QXWinPE_v2.3_udisk";
  QXLOG_TRACE("提取WinPE压缩包...");
  Status(L"提取WinPE中");
  const auto entry = run_.resources.find(key);
  const std::string name = entry == run_.resources.end() ? std::string() : entry->second.file_name;
  const std::wstring peFolder = Utility::PathJoin(run_.downloadFolder, L"pe");
  // The name came from the server: it stays a plain name inside the download's folder.
  const std::wstring package = Utility::PathJoin(peFolder, Utf8ToUnicodeStr(name));
  if (!DownloadTransfer::IsPlainFileName(name) || !Utility::FileExistsNoRedirect(package)) {
    if (Stopping()) return false;
    QXLOG_ERROR(L"{}", kNoPackage);
    ErrorView(kNoPackage);
    return false;
  }
  unpack_ = run_.peRoot;
  if (SevenZipMode()) {
    unpack_ = Utility::PathJoin(peFolder, L"winpe");
    if (Utility::IsDirectoryNoRedirect(unpack_)) Utility::DeletePath(unpack_);
  }
  image_ = Utility::PathJoin(unpack_, L"pe\\winpe.wim");
  const int code = SevenZipExtract(package, unpack_, [this](int32_t percent) {
    run_.Progress(percent);
    return !Stopping();
  });
  if (code != 0) {
    run_.End(std::wstring(kNoPackage) + L" (" + std::to_wstring(code) + L")", L"解压PE镜像到U盘出错");
    return false;
  }
  if (!Utility::FileExistsNoRedirect(image_)) {
    run_.End(kNoPackage, kNoPackage);
    return false;
  }
  return true;
}

bool PeStep::Mount() {
  uint32_t code = 0;
  try {
    code = DismMountImage(WideToAnsiString(image_), 1, WideToAnsiString(work_),
                          [this](int percent) { run_.Progress(percent); });
  } catch (const std::exception& e) {
    DismException(e);
    return false;
  }
  // An image not mounted would leave the changes in a plain folder and a PE without its installer.
  if (code != 0) {
    run_.End(L"挂载PE失败：" + image_ + L" (" + std::to_wstring(code) + L")", kEditFailed);
    return false;
  }
  mounted_ = true;
  return true;
}

bool PeStep::MakeFolders() {
  for (const auto& f : kFolders) {
    const std::wstring folder = Work(f.folder);
    if (Utility::IsDirectoryNoRedirect(folder)) continue;
    if (SHCreateDirectoryExW(nullptr, folder.c_str(), nullptr) == ERROR_SUCCESS) continue;
    const std::wstring line = f.line + folder;
    // The folder's line comes first, also when the stick is gone.
    QXLOG_ERROR(L"{}", line);
    if (!Stopping() && run_.driveAttached && !run_.driveAttached()) {
      if (run_.showMissing) run_.showMissing();
    } else {
      ErrorView(f.reason);
    }
    return false;
  }
  return true;
}

bool PeStep::WriteRunConfig() {
  QXLOG_TRACE("创建资源标识符...");
  Status(L"生成标识符中");
  run_.pause(500);
  const WinPERunConfig config = MakePeRunConfig(run_.system, run_.guid, 2);
  arch_ = config.ArchType;
  const std::wstring file = Utility::PathJoin(Work(kPeAppFolder), L"identifier");
  // Without it the PE side cannot find the build: not a stick to call made.
  if (!BLLUtil::WriteIdentifierFile(file, config)) {
    run_.End(L"写入唯一资源标识符失败：" + file, kEditFailed);
    return false;
  }
  return !Stopping();
}

bool PeStep::CopyPeProgram() {
  QXLOG_TRACE("拷贝PE程序...");
  const std::wstring target = Utility::PathJoin(Work(kPeAppFolder), L"QXSysRenewPE.exe");
  if (Utility::FileExistsNoRedirect(target)) Utility::DeletePath(target);
  const std::wstring source =
      Utility::PathJoin(run_.appDir, arch_ == 2 ? L"x64\\QXSysRenewPE.exe" : L"x86\\QXSysRenewPE.exe");
  if (!Utility::ShellCopy(source, target)) {
    run_.End(kPeProgramFailed, kPeProgramFailed);
    return false;
  }
  return !Stopping();
}

bool PeStep::RunSevenZipLine(const char* format, const std::string& first, const std::string& second,
                             const char* third) {
  std::string line;
  if (!pe_tools::FormatLine(&line, kSevenZipLineSize, format, first.c_str(), second.c_str(), third)) {
    run_.End(L"命令行超过" + std::to_wstring(kSevenZipLineSize - 1) + L"个字符：" + Acsi2WideByteStr(first),
             kEditFailed);
    return false;
  }
  command_interaction::CommandInteractor* interactor = run_.interactor;
  if (!interactor) interactor = &ownInteractor_.emplace();
  command_interaction::CommandChannel* channel = pe_tools::Start(*interactor, line);
  if (!channel) {
    QXLOG_ERROR("命令{}执行失败!", Acsi2Utf8Str(line));
    ErrorView(kEditFailed);
    return false;
  }
  ToolWatch watch(channel);
  const DWORD code = watch.WaitForExit() ? channel->GetExitCode() : ToolWatch::kHungCode;
  if (code > kSevenZipWarning) {
    run_.End(L"命令" + Acsi2WideByteStr(line) + L"执行失败! (" + std::to_wstring(code) + L")", kEditFailed);
    return false;
  }
  return true;
}

bool PeStep::TakeScript() {
  return RunSevenZipLine("7z.exe x \"%s\" -o\"%s\" \"%s\" -aoa", WideToAnsiString(image_), WideToAnsiString(work_),
                         "Windows\\System32\\pecmd.ini");
}

bool PeStep::WriteProductName() {
  const std::wstring path = Utility::PathJoin(Work(kSystemFolder), L"pecmd.ini");
  std::optional<std::string> old = ReadBytes(path);
  // One byte-order mark, ours: the old one would be glued to the script's first command.
  if (old && old->compare(0, 2, kUtf16Mark) == 0) old->erase(0, 2);
  if (!old || !WriteBytes(path, kUtf16Mark + Utf16LeBytes(kProductLine) + *old)) {
    QXLOG_ERROR(L"写入产品名失败：{}", path);
    ErrorView(L"写入产品名失败！");
    return false;
  }
  return true;
}

void PeStep::WriteWallpapers() {
  for (const auto& w : kWallpapers) {
    if (!FindResourceW(nullptr, MAKEINTRESOURCEW(w.id), L"RESDATA")) continue;
    if (!Utility::ResourceToFile(L"RESDATA", w.id, Utility::PathJoin(Work(kWallpaperFolder), w.name)))
      QXLOG_ERROR("复制PE背景图片资源失败：{}", GetLastError());
  }
}

bool PeStep::Repack() {
  // The unpacked package and the staging folder go however this ends.
  struct Cleanup {
    const std::wstring& unpack;
    const std::wstring& work;
    ~Cleanup() {
      Utility::DeletePath(unpack);
      Utility::DeletePath(work);
    }
  } cleanup{unpack_, work_};
  if (!RunSevenZipLine("7z.exe a \"%s\" -o\\ \"%s\\*\"", WideToAnsiString(image_), WideToAnsiString(work_)))
    return false;
  if (!Utility::ShellMove(Utility::PathJoin(unpack_, L"*"), run_.peRoot)) {
    if (Utility::FileExistsNoRedirect(image_)) Utility::DeleteFileNoRedirect(image_);
    run_.End(kPeProgramFailed, kPeProgramFailed);
    return false;
  }
  return true;
}

bool PeStep::Run() {
  if (!Unpack()) return false;
  run_.stage.stage = 3;
  QXLOG_TRACE("挂载WinPE...");
  Status(L"挂载WinPE中");
  work_ = Utility::PathJoin(Utility::PathJoin(run_.downloadFolder, L"pe"), Utility::NewGuidBraced());
  CreateDirectoryW(work_.c_str(), nullptr);
  if (!SevenZipMode() && !Mount()) return false;
  run_.Progress(100);
  if (!MakeFolders() || !WriteRunConfig() || !CopyPeProgram()) return false;
  if (SevenZipMode() && !TakeScript()) return false;
  if (!WriteProductName()) return false;
  WriteWallpapers();
  run_.stage.stage = 4;
  QXLOG_INFO("正在取消挂载PE...");
  return !SevenZipMode() || Repack();
}

bool PeStep::Unmount(bool reportFailure) {
  mounted_ = false;
  uint32_t code = 0;
  try {
    code = DismUnmountImage(WideToAnsiString(work_), true, [this](int percent) { run_.Progress(percent); });
    if (code == 0) return true;
    // The commit failed: the mount is dropped all the same, so none outlives the build.
    DismUnmountImage(WideToAnsiString(work_), false, nullptr);
  } catch (const std::exception& e) {
    DismException(e);
    return false;
  }
  const std::wstring line = L"卸载PE失败：" + work_ + L" (" + std::to_wstring(code) + L")";
  if (reportFailure)
    run_.End(line, kEditFailed);
  else
    QXLOG_ERROR(L"{}", line);
  return false;
}

bool PeStep::Leave(bool goOn) {
  if (!mounted_) return goOn;
  return Unmount(goOn) && goOn;
}

}  // namespace

bool RunUDiskPeStep(UDiskBuildRun& run) {
  PeStep step(run);
  const bool goOn = step.Run();
  return step.Leave(goOn);
}
