#include "OnlineRenewPreparePe.h"

#include <windows.h>

#include <exception>
#include <optional>

#include "DriverListRequest.h"
#include "FileIni.h"
#include "FirstStart.h"
#include "FileUtility.h"
#include "QXLog.h"
#include "StringConvert.h"
#include "TaskScheduler.h"
#include "TextUtility.h"
#include "ThemeRes.h"
#include "Utility.h"
#include "CommandInteraction.h"
#include "WinHelper.h"
#include "BLLUtil.h"
#include "pe/DismImage.h"

namespace {

const wchar_t kEditFailed[] = L"修改PE内部数据失败！";
const wchar_t kDownloadFailed[] = L"资源下载失败，请重试！";
constexpr size_t kSevenZipLineLimit = 647;  // the line's buffer holds 648 bytes
constexpr DWORD kSevenZipWarning = 1;       // 7-Zip: 1 warning, 2 and above errors
const struct {
  int id;
  const wchar_t* name;
} kWallpapers[] = {{201, L"img0.jpg"}, {202, L"img1.jpg"}};

// The preparation ended early: by a stop (silent) or a failure already shown.
struct Ended {};

std::wstring DataFolder() { return Utility::GetKnownFolder(FOLDERID_ProgramData, nullptr) + L"\\QXReNewSystem"; }

bool IsFile(const std::wstring& path) {
  DWORD attributes = GetFileAttributesW(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

// A name from the server stays inside its folder.
bool IsPlainName(const std::wstring& name) {
  return !name.empty() && name != L"." && name != L".." && name.find_first_of(L"\\/:") == std::wstring::npos;
}

class Preparation {
 public:
  explicit Preparation(PreparePeContext& c) : c_(c) {}
  ~Preparation() {
    if (mounted_) Unmount();
  }
  Preparation(const Preparation&) = delete;
  Preparation& operator=(const Preparation&) = delete;

  void Run();
  // Shows the text unless a stop is requested, then ends the run.
  [[noreturn]] void Fail(const std::wstring& text) {
    Report(text);
    throw Ended{};
  }
  void Report(const std::wstring& text) {
    if (!Stopping() && c_.showError) c_.showError(text);
  }
  bool Stopping() const { return c_.taskContext && c_.taskContext->GetState() == 1; }

 private:
  void CheckStop() {
    if (Stopping()) throw Ended{};
  }
  void CopyProgram();
  void CopyIni(const wchar_t* name, bool withMachineId);
  void MakeGuidFile(const std::wstring& folder, const char* logText, const wchar_t* message);
  void CopyPeFiles();
  void Mount();
  void MakeFolder(const std::wstring& path, const char* logText, const wchar_t* message);
  void WriteRunConfig();
  void CopyPeProgram();
  void WriteWallpapers();
  void Repack();
  uint32_t Unmount();

  PreparePeContext& c_;
  std::wstring guid_;
  std::wstring peFile_, bootFile_;  // PEDIR\N_PE, PEDIR\N_BOOT
  std::wstring mount_, peApp_, wallpaper_;
  bool sevenZip_ = false;
  bool mounted_ = false;
  int32_t arch_ = 0;
};

void Preparation::CopyProgram() {
  if (Utility::IsDirectoryNoRedirect(c_.mainDir)) Utility::DeletePath(c_.mainDir);
  CheckStop();
  const std::wstring program = GetAppDir();
  if (!Utility::ShellCopy(program, c_.mainDir)) QXLOG_ERROR(L"拷贝主程序目录：{} 到 {} 失败", program, c_.mainDir);
}

void Preparation::CopyIni(const wchar_t* name, bool withMachineId) {
  const std::wstring source = DataFolder() + L"\\" + name, target = c_.configDir + L"\\" + name;
  if (!CopyFileW(source.c_str(), target.c_str(), FALSE)) {
    QXLOG_ERROR(L"拷贝文件：{} 到 {} 失败", source, target);
    return;
  }
  if (withMachineId) BLLWin::GetMachineMid(target, 1);
}

void Preparation::MakeGuidFile(const std::wstring& folder, const char* logText, const wchar_t* message) {
  if (Utility::IsDirectoryNoRedirect(folder)) Utility::DeletePath(folder);
  if (!CreateDirectoryW(folder.c_str(), nullptr)) {
    QXLOG_ERROR("{}{}", logText, UnicodeToUtf8(folder));
    Fail(message);
  }
  if (folder == c_.peGuidDir) CheckStop();
  const std::wstring file = folder + L"\\" + guid_;
  HANDLE h = CreateFileW(file.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  // The PE finds the work folder by this file alone.
  if (h == INVALID_HANDLE_VALUE) {
    QXLOG_ERROR("{}{}", logText, UnicodeToUtf8(file));
    Fail(message);
  }
  CloseHandle(h);
  if (folder == c_.guidDir) CheckStop();
}

void Preparation::CopyPeFiles() {
  const std::wstring peName = Utf8ToUnicodeStr(c_.resources.at(PePackageKey()).file_name);
  const std::wstring bootName = Utf8ToUnicodeStr(c_.resources.at("boot").file_name);
  if (!IsPlainName(peName)) Fail(L"复制PE镜像到系统分区失败！");
  if (!IsPlainName(bootName)) Fail(L"复制Boot.sdi到系统分区失败！");
  // No entry of an earlier run may point at a file about to change.
  std::wstring bcdError;
  if (!DeleteOldRamdiskEntries(c_.bootStore, &bcdError)) Fail(bcdError);
  peFile_ = c_.peDir + L"\\" + peName;
  bootFile_ = c_.peDir + L"\\" + bootName;
  DeleteFileW(peFile_.c_str());
  DeleteFileW(bootFile_.c_str());
  CheckStop();
  const std::wstring peSource = c_.peStageDir + L"\\" + peName, bootSource = c_.peStageDir + L"\\" + bootName;
  if (!CopyFileW(peSource.c_str(), peFile_.c_str(), FALSE)) {
    QXLOG_ERROR(L"复制PE镜像失败：{} 到 {}", peSource, peFile_);
    Fail(L"复制PE镜像到系统分区失败！");
  }
  CheckStop();
  if (!CopyFileW(bootSource.c_str(), bootFile_.c_str(), FALSE)) {
    QXLOG_ERROR(L"复制Boot.sdi失败：{} 到 {}", bootSource, bootFile_);
    Fail(L"复制Boot.sdi到系统分区失败！");
  }
  CheckStop();
}

void Preparation::Mount() {
  QXLOG_INFO("正在挂载PE...");
  mount_ = c_.peStageDir + L"\\" + Utility::NewGuidBraced();
  CreateDirectoryW(mount_.c_str(), nullptr);
  sevenZip_ = IsFile(Utility::GetModuleDir() + L"\\7z.exe");
  if (sevenZip_) return;
  uint32_t code = DismMountImage(WideToAnsiString(peFile_), 1, WideToAnsiString(mount_), nullptr);
  if (code != 0) {
    QXLOG_ERROR(L"挂载PE失败：{} ({})", peFile_, code);
    Fail(kEditFailed);
  }
  mounted_ = true;
}

void Preparation::MakeFolder(const std::wstring& path, const char* logText, const wchar_t* message) {
  if (Utility::IsDirectoryNoRedirect(path)) return;
  if (MakeDirs(path.c_str()) != 0) {
    QXLOG_ERROR("{}{}", logText, UnicodeToUtf8(path));
    Fail(message);
  }
}

void Preparation::WriteRunConfig() {
  const WinPERunConfig config = MakePeRunConfig(c_.selectedSystem, guid_, 1);
  arch_ = config.ArchType;
  if (!BLLUtil::WriteIdentifierFile(peApp_ + L"\\identifier", config)) {
    QXLOG_ERROR(L"写入唯一资源标识符失败：{}", peApp_);
    Fail(kEditFailed);
  }
  CheckStop();
}

void Preparation::CopyPeProgram() {
  const std::wstring target = peApp_ + L"\\QXSysRenewPE.exe";
  if (IsFile(target)) DeleteFileW(target.c_str());
  const std::wstring source = GetAppDir() + (arch_ == 2 ? L"\\x64" : L"\\x86") + L"\\QXSysRenewPE.exe";
  if (!CopyFileW(source.c_str(), target.c_str(), FALSE)) {
    QXLOG_ERROR(L"复制PE程序失败：源路径：{} 目标路径：{}", source, target);
    Fail(L"复制PE程序失败！");
  }
  CheckStop();
}

void Preparation::WriteWallpapers() {
  for (const auto& w : kWallpapers) {
    if (!FindResourceW(nullptr, MAKEINTRESOURCEW(w.id), L"RESDATA")) continue;
    if (!Utility::ResourceToFile(L"RESDATA", w.id, wallpaper_ + L"\\" + w.name))
      QXLOG_ERROR("复制PE背景图片资源失败：{}", w.id);
  }
}

void Preparation::Repack() {
  QXLOG_INFO("正在取消挂载PE...");
  if (!sevenZip_) {
    if (Unmount() != 0) Fail(kEditFailed);
    return;
  }
  if (!AddTreesToPeImage(peFile_, mount_)) Fail(kEditFailed);
}

// Commit, as the preparation's work goes into the image; when that fails the mount is
// dropped all the same, so no mounted image outlives the run.
uint32_t Preparation::Unmount() {
  mounted_ = false;
  uint32_t code = 1;
  try {
    code = DismUnmountImage(WideToAnsiString(mount_), true, nullptr);
    if (code != 0) {
      QXLOG_ERROR(L"卸载PE失败：{} ({})", mount_, code);
      DismUnmountImage(WideToAnsiString(mount_), false, nullptr);
    }
  } catch (const std::exception& e) {
    QXLOG_ERROR("卸载PE失败：{}", e.what());
  }
  return code;
}

void Preparation::Run() {
  CopyProgram();
  CheckStop();
  CreateDirectoryW(c_.configDir.c_str(), nullptr);
  DeleteFileW((c_.configDir + L"\\config.ini").c_str());
  DeleteFileW((c_.configDir + L"\\appset.ini").c_str());
  CopyIni(L"config.ini", true);
  CopyIni(L"appset.ini", false);
  CheckStop();
  if (c_.networkDrivers && !c_.networkDrivers()) throw Ended{};
  guid_ = Utility::NewGuidBraced();
  MakeGuidFile(c_.guidDir, "创建工作目录GUID文件失败：", L"创建工作目录GUID文件失败！");
  MakeGuidFile(c_.peGuidDir, "创建系统分区GUID文件失败：", L"创建系统分区GUID文件失败！");
  CopyPeFiles();
  Mount();
  peApp_ = mount_ + L"\\Program Files\\QXPE";
  wallpaper_ = mount_ + L"\\Windows\\Web\\Wallpaper\\Windows";
  MakeFolder(peApp_, "创建唯一资源标识符目录失败：", L"创建唯一资源标识符目录失败！");
  MakeFolder(wallpaper_, "创建PE背景图片目录失败：", L"创建PE背景图片目录失败！");
  CheckStop();
  WriteRunConfig();
  CopyPeProgram();
  WriteWallpapers();
  Repack();
  if (c_.filesDone) c_.filesDone(static_cast<int>(c_.resources.size()));
  if (!Stopping() && c_.resultFlag) c_.resultFlag->store(true);
}

}  // namespace

bool AddTreesToPeImage(const std::wstring& peFile, const std::wstring& mount) {
  command_interaction::CommandInteractor interactor;
  for (const wchar_t* folder : {L"\\Program Files", L"\\Windows"}) {
    const std::string line =
        "7z.exe a \"" + WideToAnsiString(peFile) + "\" -o\\ \"" + WideToAnsiString(mount + folder) + "\"";
    command_interaction::CommandChannel* channel = line.size() > kSevenZipLineLimit ? nullptr : interactor.RunA(line);
    if (!channel) {
      QXLOG_ERROR("命令{}执行失败!", line);
      return false;
    }
    channel->WaitForExit(INFINITE);
    if (DWORD code = channel->GetExitCode(); code > kSevenZipWarning) {
      QXLOG_ERROR("命令{}执行失败! ({})", line, code);
      return false;
    }
  }
  return true;
}

int PreparePe(PreparePeContext context) {
  try {
    Preparation preparation(context);
    try {
      preparation.Run();
    } catch (const Ended&) {
    } catch (const std::exception& e) {
      QXLOG_ERROR("发生未知异常: {}", e.what());
      preparation.Report(kDownloadFailed);
    }
  } catch (...) {
    QXLOG_ERROR("发生未知异常");
  }
  return 0;
}

WinPERunConfig MakePeRunConfig(const SelectedSystemInfo& system, const std::wstring& guid, int32_t runType) {
  WinPERunConfig config;
  config.Guid = guid;
  config.ArchType = ArchNameToCode(system.mirror.arch);
  config.ImageIndex = system.mirror.mirror_index;
  config.SystemVersion = static_cast<uint32_t>(system.mirror.mirror_version);
  config.SystemFileType = ImageTypeToCode(system.mirror.mirror_suffix);
  config.InstallSystemType = OsNameToCode(system.system_val);
  config.WinPERunType = runType;
  config.SystemDisplayName = Utf8ToUnicodeStr(system.system_val);
  config.VersionDisplayName = Utf8ToUnicodeStr(system.mirror.mirror_name);
  config.ImagePath = Utf8ToUnicodeStr(system.mirror.mirror_md5 + "." + system.mirror.mirror_suffix);
  config.ProductSellID = L"001";
  const std::wstring ini = DataFolder() + L"\\config.ini";
  if (IsFile(ini)) {  // the reader would make a missing file
    CFileIni reader;
    reader.SetFilePath(ini.c_str());
    reader.SetSection(L"App");
    config.ProductSellID = reader.GetString(L"sid", L"001");
    if (config.ProductSellID.empty()) config.ProductSellID = L"001";
  }
  return config;
}
