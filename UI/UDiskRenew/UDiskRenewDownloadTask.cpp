// The download task: the work folders, the resource list, the resources, the image and the hand-over
// to the build page.
#include <rapidjson/document.h>

#include <algorithm>
#include <cctype>

#include "BLLRegedit.h"
#include "DownloadTransfer.h"
#include "FileUtility.h"
#include "OnlineRenew/OnlineRenewEnvTestHandler.h"
#include "QXLog.h"
#include "RequestSign.h"
#include "ServiceSettings.h"
#include "StringConvert.h"
#include "StringHelper.h"
#include "ToolList.h"
#include "UDiskRenewDownloadHandler.h"
#include "UDiskRenewHandler.h"
#include "WindowsUtility.h"
#include "http/HttpClient.h"

namespace {

constexpr uint64_t kWorkRequirement = 0x200000000ull;  // 8 GiB

std::wstring LetterPath(char letter, const wchar_t* rest) {
  return std::wstring(1, static_cast<wchar_t>(letter)) + rest;
}

const char* PeName(bool plus) { return plus ? "QXWinPE_Plus_udisk" : "QXWinPE_v2.3_udisk"; }

std::wstring ImageName(const SelectedSystemInfo& system) {
  return Utf82UnicodeStr(system.mirror.mirror_md5 + "." + system.mirror.mirror_suffix);
}

void ReadText(const rapidjson::Value& object, const char* name, std::string* field) {
  auto it = object.FindMember(name);
  if (it != object.MemberEnd() && it->value.IsString())
    field->assign(it->value.GetString(), it->value.GetStringLength());
}

// Creates the folder unless it exists; false (logged) when it cannot be made.
bool MakeFolder(const std::wstring& path) {
  if (Utility::IsDirectoryNoRedirect(path)) return true;
  if (CreateDirectoryW(path.c_str(), nullptr) || Utility::IsDirectoryNoRedirect(path)) return true;
  QXLOG_ERROR(L"目录：{} 创建失败！Error: {}", path, GetLastError());
  return false;
}

}  // namespace

bool UDiskRenewDownloadHandler::CompareWorkDrives(char systemDrive, const FixedDriveInfo& a, const FixedDriveInfo& b) {
  const int sys = std::toupper(static_cast<unsigned char>(systemDrive));
  const int x = std::toupper(static_cast<unsigned char>(a.Letter)),
            y = std::toupper(static_cast<unsigned char>(b.Letter));
  if ((x == sys) != (y == sys)) return y == sys;
  return x < y;
}

uint64_t UDiskRenewDownloadHandler::WorkFolderRequirement(const std::wstring& folder, const std::wstring& imageName,
                                                          const std::wstring& peName) {
  if (!Utility::IsDirectoryNoRedirect(folder)) return kWorkRequirement;
  const std::wstring image = folder + L"\\image\\" + imageName;
  uint64_t credit = Utility::FileExistsNoRedirect(image) ? SizeIfAny(image) : SizeIfAny(image + L".xltd");
  credit += SizeIfAny(folder + L"\\pe\\" + peName);
  // Downloads beyond 8 GiB already there: nothing more is needed (not a wrapped, huge requirement).
  return credit >= kWorkRequirement ? 0 : kWorkRequirement - credit;
}

int32_t UDiskRenewDownloadHandler::RunDownload(std::shared_ptr<task_scheduler::Context> context) {
  try {
    if (!PrepareFolders(context) || !RequestResources(context)) return 0;
    const int count = static_cast<int>(resources_.size());
    int position = 0;
    for (const auto& [name, entry] : resources_)
      if (!DownloadResource(context, entry, ++position, count)) return 0;
    if (!DownloadImage(context)) return 0;
    systemPercent_ = 99;
    systemPercent_ = 100;
    systemCount_ = 1;
    filePercent_ = 100;
    fileCount_ = count;
    if (!Pause(3000)) return 0;
    ToUi(context, [this] {
      if (workTab_) workTab_->SetCurSel(2);
    });
  } catch (const std::exception& e) {
    QXLOG_ERROR("发生未知异常: {}", e.what());
    ShowErrorText(context, L"资源下载失败，请重试！");
  } catch (...) {
    QXLOG_ERROR(L"发生未知异常");
    ShowErrorText(context, L"资源下载失败，请重试！");
  }
  return 0;
}

bool UDiskRenewDownloadHandler::PrepareFolders(const std::shared_ptr<task_scheduler::Context>& context) {
  resources_.clear();
  const SelectedSystemInfo& system = *system_;
  // The image's name becomes a path: a digest or suffix that is no plain name ends the run before
  // anything is written.
  if (!DownloadTransfer::IsImageFileName(system.mirror.mirror_md5, system.mirror.mirror_suffix)) {
    QXLOG_ERROR("[U盘系统镜像] 下载失败：镜像名不可用 md5={} 后缀={}", system.mirror.mirror_md5,
                system.mirror.mirror_suffix);
    ShowErrorText(context, L"系统镜像下载失败，请重试");
    return false;
  }
  const char noLetter = static_cast<char>(0xFF);
  stickFolder_ = LetterPath(dataLetter_, L":\\$$QXReNewSystem$$");
  peRoot_ = LetterPath(peLetter_ != noLetter ? peLetter_ : dataLetter_, L":\\");
  downloadFolder_ = L"#:\\$$QXReNewSystem$$";
  std::vector<FixedDriveInfo> drives;
  EnumFixedDrives(&drives);
  if (drives.empty()) {
    QXLOG_ERROR(L"没有可用分区");
    ShowError(context, 1);
    return false;
  }
  const char sys = Utility::GetSystemDriveLetter();
  std::sort(drives.begin(), drives.end(),
            [sys](const FixedDriveInfo& a, const FixedDriveInfo& b) { return CompareWorkDrives(sys, a, b); });
  const std::wstring image = ImageName(system);
  const std::wstring pe = Utf82UnicodeStr(PeName(CBLLRegedit::IsEnablePePlus()));
  for (const FixedDriveInfo& drive : drives) {
    if (Stopped(context)) return false;
    if (StrToLowerA(drive.FileSystem) != "ntfs") continue;
    downloadFolder_[0] = static_cast<wchar_t>(drive.Letter);
    if (drive.FreeBytes <= WorkFolderRequirement(downloadFolder_, image, pe)) continue;
    MakeFolder(downloadFolder_);
    SetFileAttributesW(downloadFolder_.c_str(), FILE_ATTRIBUTE_HIDDEN);
    if (!Utility::IsDirectoryNoRedirect(downloadFolder_)) continue;
    bool made = true;
    for (const wchar_t* sub : {L"\\pe", L"\\image", L"\\upgrades", L"\\driver"})
      made = MakeFolder(downloadFolder_ + sub) && made;
    if (made) return true;
    break;
  }
  ShowError(context, 1);
  return false;
}

bool UDiskRenewDownloadHandler::RequestResources(const std::shared_ptr<task_scheduler::Context>& context) {
  const bool plus = CBLLRegedit::IsEnablePePlus();
  std::vector<std::string> names = OnlineRenewEnvTestHandler::ResourceKeys(*system_, plus);
  names[1] = PeName(plus);  // the stick gets the USB variant of the PE package
  const std::string address = ServiceSettings::Load().api_base + "Index/Winre/getOtherSourceV2";
  for (const std::string& name : names) {
    if (Stopped(context)) return false;
    try {
      SignParams params = {{"val", name}};
      SignRequestParamsFromModule(params);
      async_http_client::HttpClient client(address);
      client.SetConnectTimeout(4000);
      async_http_client::ResponseResult reply =
          client.Get(params, ToolRequestHeaders(), async_http_client::ProgressCallback());
      if (!reply || reply->status != 200) {
        if (!Stopped(context) && !WinUtil::IsNetworkAvailable()) {
          QXLOG_ERROR("资源服务请求失败：{}，本地网络不可用", name);
          ShowError(context, 3);
        } else {
          QXLOG_ERROR("资源服务请求失败：{}，状态码：{}", name, reply ? reply->status : -1);
          ShowErrorText(context, L"请求网络数据失败");
        }
        return false;
      }
      rapidjson::Document document;
      document.Parse(reply->body.c_str(), reply->body.size());
      if (document.HasParseError() || !document.IsObject()) {
        QXLOG_ERROR(L"解析JSON错误");
        ShowErrorText(context, L"解析网络数据失败");
        return false;
      }
      const rapidjson::Value& root = document;
      auto code = root.FindMember("code");
      if (code == root.MemberEnd() || !code->value.IsInt() || code->value.GetInt() != 200) {
        QXLOG_ERROR("资源服务请求失败：{}，code不是200", name);
        ShowErrorText(context, L"请求网络数据失败");
        return false;
      }
      auto result = root.FindMember("result");
      if (result == root.MemberEnd() || !result->value.IsObject()) {
        QXLOG_ERROR(L"解析JSON错误");
        ShowErrorText(context, L"解析网络数据失败");
        return false;
      }
      ResourceFileInfo file;
      file.name = name;
      ReadText(result->value, "file_name", &file.file_name);
      ReadText(result->value, "file_md5", &file.file_md5);
      ReadText(result->value, "url", &file.url);
      auto size = result->value.FindMember("file_size");
      if (size != result->value.MemberEnd() && size->value.IsUint64()) file.file_size = size->value.GetUint64();
      resources_[name] = std::move(file);
    } catch (const std::exception& e) {
      QXLOG_ERROR("资源服务请求异常（标准异常）：{}，{}", name, e.what());
      ShowErrorText(context, L"请求网络数据失败");
      return false;
    } catch (...) {
      QXLOG_ERROR("资源服务请求异常（非标准异常）：{}", name);
      ShowErrorText(context, L"请求网络数据失败");
      return false;
    }
  }
  // Every name becomes a path: one that is no plain name ends the run before any file is written.
  for (const auto& [name, file] : resources_)
    if (!DownloadTransfer::IsPlainFileName(file.file_name)) {
      QXLOG_ERROR("[U盘资源] 下载失败：文件={} URL={} 原因=文件名不可用", file.file_name, file.url);
      ShowErrorText(context, L"必要文件下载失败，请重试");
      return false;
    }
  return true;
}
