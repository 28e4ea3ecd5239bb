#include "OnlineRenewEnvTestHandler.h"

#include <shlobj.h>

#include <algorithm>
#include <cctype>

#include <rapidjson/document.h>

#include <fmt/xchar.h>

#include "BLLRegedit.h"
#include "ByteSizeTime.h"
#include "CpuFeatureInfo.h"
#include "DownloadTransfer.h"
#include "DriverListRequest.h"
#include "FileUtility.h"
#include "GlobalParamsMgr.h"
#include "MachineFacts.h"
#include "MainDlg.h"
#include "OnlineRenewHandler.h"
#include "OnlineRenewSelectWorkHandler.h"
#include "OsFacts.h"
#include "PageContainer.h"
#include "ProtocolDlg.h"
#include "QXLog.h"
#include "RequestSign.h"
#include "SCtrls.h"
#include "ServiceSettings.h"
#include "StatEvents.h"
#include "StopServingSends.h"
#include "StringConvert.h"
#include "StringHelper.h"
#include "ToolList.h"
#include "Utility.h"
#include "WinUtil.h"
#include "WindowsUtility.h"
#include "drive/describe.h"
#include "drive/identify.h"
#include "drive/usb.h"
#include "http/HttpClient.h"

namespace {

using SOUI::SWindow;

constexpr UINT_PTR kAnimationTimer = 50;
constexpr UINT kFirstTickMs = 150;
constexpr uint64_t kSysDriveMinFree = 1073741824ull;
constexpr uint64_t kWorkSpaceNeed = 8589934592ull;
constexpr int64_t kSse42Build = 26100;

const wchar_t kRequestFailed[] = L"请求网络数据失败";
const wchar_t kParseFailed[] = L"解析网络数据失败";

struct Row {
  const wchar_t* status;
  const wchar_t* progress;
  const wchar_t* loading;
  const wchar_t* success;
  std::vector<const wchar_t*> items;
  int minDelay;
  int maxDelay;
};

const Row kRows[] = {
    {L"text_env_one_status",
     L"pg_env_one",
     L"textanimate_env_one",
     L"icon_success_env_one",
     {L"检测是否管理员权限运行",
      L"检测是否运行在Windows 7及以上系统",
      L"检测是否正常工作在兼容模式",
      L"检测系统恢复环境是否被禁用",
      L"检测系统盘压缩状态",
      L"检测文件完整性",
      L"检测硬件兼容性",
      L"检测MBR是否正常",
      L"检测动态硬盘",
      L"检测屏幕分辨率",
      L"检测系统语言版本",
      L"检测系统安装目录是否标准",
      L"检测系统盘根目录的权限",
      L"获得系统产品ID",
      L"检测工作目录",
      L"检测工作目录是否正常工作",
      L"检测网络连接环境",
      L"检测操作系统版本",
      L"检测是否多系统",
      L"检测产品序列号",
      L"检测Windows激活状态",
      L"检测成功"},
     188,
     587},
    {L"text_env_two_status",
     L"pg_env_two",
     L"textanimate_env_two",
     L"icon_success_env_two",
     {L"检测BitLocker状态", L"检测用户名是否满足重装条件", L"检测成功"},
     688,
     1687},
    {L"text_env_three_status",
     L"pg_env_three",
     L"textanimate_env_three",
     L"icon_success_env_three",
     {L"检测不兼容软件", L"检测移动硬盘/U盘", L"检测成功"},
     888,
     1887},
    {L"text_env_four_status",
     L"pg_env_four",
     L"textanimate_env_four",
     L"icon_success_env_four",
     {L"正在下载云端文件列表", L"检测成功"},
     888,
     1887},
};
constexpr int kRowCount = 4;

// A uniform draw from [low, high - 1].
int RandomInRange(int low, int high) { return WinUtil::RandomInt(low, high - 1); }

std::wstring Wide(const std::string& utf8) { return Utf8ToUnicode(utf8); }

// Every key a run of this image requests, in request order.
const char* const kWin7Patches[2][4] = {
    {"win7-fix-KB4490628-x86", "Windows6.1-KB2990941-v3-x86", "Windows6.1-KB3087873-v2-x86",
     "win7-fix-KB4474419-v3-x86"},
    {"win7-fix-KB4490628-x64", "Windows6.1-KB2990941-v3-x64", "Windows6.1-KB3087873-v2-x64",
     "win7-fix-KB4474419-v3-x64"},
};

bool IsWebUrl(const std::string& url) {
  std::string lower = StrToLowerA(url);
  return lower.rfind("http://", 0) == 0 || lower.rfind("https://", 0) == 0;
}

void ReadText(const rapidjson::Value& object, const char* name, std::string* field) {
  auto it = object.FindMember(name);
  if (it != object.MemberEnd() && it->value.IsString())
    field->assign(it->value.GetString(), it->value.GetStringLength());
}

std::wstring PathOf(const wchar_t* folder, const wchar_t* sub) { return std::wstring(folder) + L"\\" + sub; }

void LogCreateFailure(const std::wstring& path, DWORD error) {
  QXLOG_ERROR(L"目录：{} 创建失败！Error: {}", path, error);
}

// Creates the folder unless it exists; false (logged) when it cannot be made.
bool EnsureFolder(const std::wstring& path) {
  if (Utility::IsDirectoryNoRedirect(path)) return true;
  if (CreateDirectoryW(path.c_str(), nullptr)) return true;
  LogCreateFailure(path, GetLastError());
  return false;
}

}  // namespace

OnlineRenewEnvTestHandler::OnlineRenewEnvTestHandler(OnlineRenewHandler* owner)
    : owner_(owner), scheduler_(MakeTaskScheduler()) {
  wcscpy_s(workDir_, L"#:\\$$QXReNewSystem$$");
  wcscpy_s(peDir_, L"#:\\$$QXReNewSystemPE$$");
}

OnlineRenewEnvTestHandler::~OnlineRenewEnvTestHandler() {
  // Nothing is sent once the pauses end: the tasks find the flag first.
  closing_ = true;
  pause_.Close();
  if (scheduler_) StopAllServingSends(*scheduler_, closing_);
  scheduler_.reset();
}

BOOL OnlineRenewEnvTestHandler::_HandleEvent(SOUI::EventArgs* pEvt) {
  (void)pEvt;
  return FALSE;
}

BOOL OnlineRenewEnvTestHandler::ProcessWindowMessage(HWND, UINT uMsg, WPARAM wParam, LPARAM, LRESULT& lResult) {
  if (uMsg != WM_TIMER) return FALSE;
  return PageContainer::DispatchTimer(msgHandled_, wParam, lResult,
                                      [this](WPARAM id) { OnTimer(static_cast<UINT_PTR>(id)); });
}

void OnlineRenewEnvTestHandler::OnInitPage(SWindow* root) {
  row_ = 0;
  host_ = root;
  page_ = root->FindChildByName(L"page_online_renew_env_test");
  workTab_ = root->FindChildByName2<SOUI::STabCtrl>(L"tabctrl_page_online_renew_work");
  statusTab_ = root->FindChildByName2<SOUI::STabCtrl>(L"tabctrl_page_online_renew_status");
  if (workTab_)
    workTab_->subscribeEvent(SOUI::EVT_TAB_SELCHANGED,
                             SOUI::Subscriber(&OnlineRenewEnvTestHandler::OnWorkTabSelChanged, this));
}

bool OnlineRenewEnvTestHandler::OnWorkTabSelChanged(SOUI::EventArgs* pEvt) {
  if (static_cast<SOUI::EventTabSelChanged*>(pEvt)->uNewSel != 1) {
    msgHandled_ = 0;
    return false;
  }
  if (statusTab_) statusTab_->SetCurSel(1);
  OnStart();
  return false;
}

HWND OnlineRenewEnvTestHandler::HostWindow() const {
  return host_ && host_->GetContainer() ? host_->GetContainer()->GetHostHwnd() : nullptr;
}

SWindow* OnlineRenewEnvTestHandler::Child(const wchar_t* name) const {
  return page_ ? page_->FindChildByName(name) : nullptr;
}

void OnlineRenewEnvTestHandler::SetVisible(const wchar_t* name, bool visible) {
  if (SWindow* w = Child(name)) w->SetAttribute(L"visible", visible ? L"1" : L"0", FALSE);
}

void OnlineRenewEnvTestHandler::OnStart() {
  passed_ = false;
  workFound_ = false;
  item_ = 0;
  row_ = 0;
  for (const Row& r : kRows)
    if (SWindow* w = Child(r.status)) w->SetWindowText(L"等待检测");
  SetVisible(L"text_tip1", true);
  SetVisible(L"text_tip2", false);
  for (const Row& r : kRows) SetVisible(r.loading, false);
  for (const Row& r : kRows) SetVisible(r.success, false);
  for (const Row& r : kRows)
    if (auto* bar = SOUI::sobj_cast<SOUI::SProgress>(Child(r.progress))) bar->SetValue(0);
  SetTimer(HostWindow(), kAnimationTimer, kFirstTickMs, nullptr);
  resources_.clear();
  // The task works on its own copy: the selection page may change its record meanwhile.
  system_ = owner_->GetSelectWorkHandler()->GetSelectedSystem();
  scheduler_->AddTaskNewId([this](std::shared_ptr<task_scheduler::Context> context) { return TestTask(context); });
}

void OnlineRenewEnvTestHandler::OnTimer(UINT_PTR id) {
  if (id != kAnimationTimer) {
    msgHandled_ = 0;
    return;
  }
  if (GlobalParamsMgr::GetInstance().IsPaused()) return;
  if (row_ < 0 || row_ >= kRowCount) return;
  const Row& row = kRows[row_];
  SetVisible(row.loading, true);
  if (row_ == kRowCount - 1 && !passed_.load() && item_ + 1 >= 2) return;
  const int count = static_cast<int>(row.items.size());
  if (SWindow* w = Child(row.status)) w->SetWindowText(row.items[static_cast<size_t>(item_)]);
  ++item_;
  if (auto* bar = SOUI::sobj_cast<SOUI::SProgress>(Child(row.progress))) {
    const int value = bar->GetValue();
    bar->SetRange(0, count);
    bar->SetValue(value + 1);
  }
  HWND host = HostWindow();
  KillTimer(host, kAnimationTimer);
  SetTimer(host, kAnimationTimer, static_cast<UINT>(RandomInRange(row.minDelay, row.maxDelay)), nullptr);
  if (item_ < count) return;
  item_ = 0;
  const bool last = row_ == kRowCount - 1;
  row_ = last ? 0 : row_ + 1;
  if (last) {
    SetVisible(L"text_tip1", false);
    SetVisible(L"text_tip2", true);
  }
  SetVisible(row.loading, false);
  SetVisible(row.success, true);
  if (!last) return;
  KillTimer(host, kAnimationTimer);
  OnCompleted();
}

void OnlineRenewEnvTestHandler::OnCompleted() {
  SendMessageW(HostWindow(), WM_MAIN_TASK_ENDED, 0, 0);
  const std::wstring title = Wide(system_.system_name + " " + system_.mirror.mirror_name);
  ProtocolDlg dialog(title);
  const INT_PTR result = dialog.DoModal(HostWindow());
  if (result == 1) {
    SendStatEvent(L"MainWnd", L"", L"process",
                  {{L"event_type", L"parameter"}, {L"condition_result", L"1"}, {L"condition_cause", L""}},
                  L"parameter");
    if (workTab_) workTab_->SetCurSel(2);
  } else if (result == 2 || result == 8) {
    owner_->ShowError(7);
  }
}

void OnlineRenewEnvTestHandler::Report(const std::shared_ptr<task_scheduler::Context>& context,
                                       std::function<void()> step) {
  if (context->GetState() == 1 || closing_.load()) return;
  PostCallbackToUi(HostWindow(), [this, step] {
    if (closing_.load()) return;
    // Here rather than on the task: a retry started meanwhile keeps its own timer.
    KillTimer(HostWindow(), kAnimationTimer);
    if (step) step();
  });
}

void OnlineRenewEnvTestHandler::ReportError(const std::shared_ptr<task_scheduler::Context>& context,
                                            const CheckFailure& failure) {
  switch (failure.kind) {
    case 9:
      Report(context, [this, text = failure.text] { owner_->ShowEnvErrorText(text); });
      break;
    case 8:
      Report(context, [this, text = failure.text, need = failure.need] { owner_->ShowErrorTotalSpace(text, need); });
      break;
    default:
      Report(context, [this, kind = failure.kind] { owner_->ShowError(kind); });
  }
}

void OnlineRenewEnvTestHandler::ReportEnvText(const std::shared_ptr<task_scheduler::Context>& context,
                                              const std::wstring& text) {
  ReportError(context, CheckFailure{L"", L"", 9, text, L""});
}

int32_t OnlineRenewEnvTestHandler::TestTask(const std::shared_ptr<task_scheduler::Context>& context) {
  QXLOG_TRACE(L"===BEGIN===  在线重装 环境检测 开始 ===BEGIN=== ");
  try {
    if (RequestResources(context)) {
      pause_.Pause(1000);
      std::map<std::wstring, std::wstring> params = {{L"event_type", L"parameter"}, {L"condition_result", L"0"}};
      CheckFailure failure = RunChecks();
      if (failure.kind != 0) {
        params[L"condition_cause"] = failure.cause;
        QXLOG_ERROR(L"{}", failure.log);
        ReportError(context, failure);
      } else {
        passed_ = true;
      }
      if (!passed_.load()) SendStatEvent(L"MainWnd", L"", L"process", params, L"parameter");
    }
  } catch (const std::exception& e) {
    QXLOG_ERROR("环境检测异常: {}", e.what());
    if (!passed_.load()) Report(context, nullptr);
  } catch (...) {
    QXLOG_ERROR(L"环境检测未知异常");
    if (!passed_.load()) Report(context, nullptr);
  }
  QXLOG_TRACE(L"===END===  在线重装 环境检测 结束 ===END=== ");
  return 0;
}

std::vector<std::string> OnlineRenewEnvTestHandler::ResourceKeys(const SelectedSystemInfo& system, bool pePlus) {
  std::vector<std::string> keys = {"boot", pePlus ? "QXWinPE_Plus_online" : "QXWinPE_v2.3_online"};
  const int family = OsNameToCode(system.system_val);
  const int arch = ArchNameToCode(system.mirror.arch);
  if (arch == 1 || arch == 2) {
    const bool x64 = arch == 2;
    if (family == 1) {
      for (const char* patch : kWin7Patches[x64 ? 1 : 0]) keys.push_back(patch);
      keys.push_back(x64 ? "Devices_Win7x64_db" : "Devices_Win7x86_db");
      keys.push_back(x64 ? "Devices_Win7x64_7z" : "Devices_Win7x86_7z");
    } else {
      keys.push_back(x64 ? "Devices_Win10x64_db" : "Devices_Win10x86_db");
      keys.push_back(x64 ? "Devices_Win10x64_7z" : "Devices_Win10x86_7z");
    }
  }
  keys.push_back("DaemonX64_v1.1");
  keys.push_back("DaemonX86_v1.1");
  return keys;
}

bool OnlineRenewEnvTestHandler::ParseResourceReply(const std::string& key, const std::string& body,
                                                   ResourceFileInfo* record, std::wstring* error) {
  rapidjson::Document document;
  document.Parse(body.c_str(), body.size());
  if (document.HasParseError() || !document.IsObject()) {
    QXLOG_ERROR(L"解析JSON错误");
    *error = kParseFailed;
    return false;
  }
  auto code = document.FindMember("code");
  if (code == document.MemberEnd() || !code->value.IsInt() || code->value.GetInt() != 200) {
    QXLOG_ERROR("获取资源信息失败：{}，code不是200", key);
    *error = kRequestFailed;
    return false;
  }
  auto result = document.FindMember("result");
  if (result == document.MemberEnd() || !result->value.IsObject()) {
    QXLOG_ERROR(L"解析JSON错误");
    *error = kParseFailed;
    return false;
  }
  ResourceFileInfo file;
  file.name = key;
  const rapidjson::Value& r = result->value;
  ReadText(r, "file_name", &file.file_name);
  ReadText(r, "file_md5", &file.file_md5);
  ReadText(r, "url", &file.url);
  auto size = r.FindMember("file_size");
  if (size != r.MemberEnd() && size->value.IsUint64()) file.file_size = size->value.GetUint64();
  // A server's file name is joined to a folder and put into command lines: one plain name only.
  if (!DownloadTransfer::IsPlainFileName(file.file_name) || (!file.url.empty() && !IsWebUrl(file.url))) {
    QXLOG_ERROR(L"解析JSON错误");
    QXLOG_ERROR("资源{}的文件名或地址不可用", key);
    *error = kParseFailed;
    return false;
  }
  *record = std::move(file);
  return true;
}

bool OnlineRenewEnvTestHandler::RequestResources(const std::shared_ptr<task_scheduler::Context>& context) {
  // The image's local name is its digest, a dot and its suffix: both must stay one plain name.
  if (!DownloadTransfer::IsImageFileName(system_.mirror.mirror_md5, system_.mirror.mirror_suffix)) {
    QXLOG_ERROR("镜像的MD5或后缀不可用: {}", system_.mirror.mirror_val);
    ReportEnvText(context, kParseFailed);
    return false;
  }
  const std::string address = ServiceSettings::Load().api_base + "Index/Winre/getOtherSourceV2";
  for (const std::string& key : ResourceKeys(system_, CBLLRegedit::IsEnablePePlus())) {
    QXLOG_TRACE("正在获取资源信息：{}", key);
    try {
      SignParams params = {{"val", key}};
      SignRequestParamsFromModule(params);
      async_http_client::HttpClient client(address);
      client.SetConnectTimeout(4000);
      async_http_client::ResponseResult reply =
          client.Get(params, ToolRequestHeaders(), async_http_client::ProgressCallback());
      if (!reply || reply->status != 200) {
        const int status = reply ? reply->status : -1;
        if (context->GetState() == 1) {
          QXLOG_ERROR("获取资源信息失败：{}，状态码：{}，任务已停止", key, status);
        } else if (!IsNetworkAvailable()) {
          QXLOG_ERROR("获取资源信息失败：{}，本地网络不可用", key);
          ReportError(context, CheckFailure{L"", L"", 5, L"", L""});
        } else {
          QXLOG_ERROR("获取资源信息失败：{}，状态码：{}", key, status);
          ReportEnvText(context, kRequestFailed);
        }
        return false;
      }
      ResourceFileInfo record;
      std::wstring error;
      if (!ParseResourceReply(key, reply->body, &record, &error)) {
        ReportEnvText(context, error);
        return false;
      }
      resources_[key] = std::move(record);
    } catch (const std::exception& e) {
      QXLOG_ERROR("获取资源信息异常（标准异常）：{}，{}", key, e.what());
      ReportEnvText(context, kRequestFailed);
      return false;
    } catch (...) {
      QXLOG_ERROR("获取资源信息异常（未知异常）：{}", key);
      ReportEnvText(context, kRequestFailed);
      return false;
    }
  }
  return true;
}

OnlineRenewEnvTestHandler::CheckFailure OnlineRenewEnvTestHandler::RunChecks() {
  if (GetWow64Machine())
    return {L"当前CPU为ARM架构，无法进行系统重装", L"CPU为ARM架构", 9, L"当前CPU为ARM架构，无法进行系统重装!", L""};
  if (IsAppleMachine())
    return {L"当前系统安装在苹果电脑中，无法进行系统重装", L"当前系统安装在苹果电脑", 9,
            L"当前系统安装在苹果电脑中，无法进行系统重装!", L""};
  if (!IsAdmin()) return {L"不是管理员运行程序", L"不是管理员", 9, L"不是管理员，请以管理员身份运行此程序!", L""};
  if (!IsSysDriveNotBitLocker())
    return {L"系统分区被BitLocker加密", L"系统分区被BitLocker加密", 9, L"系统分区被BitLocker加密，请解密后重试!", L""};
  if (!TestSysDriveFreeSpace()) return {L"系统分区可用空间不足", L"系统分区可用空间不足", 2, L"", L""};
  if (!TestWorkSpaceAvailable()) return {L"没有找到工作目录", L"没有找到工作目录", 1, L"", L""};
  if (!HasSystemTools()) return {L"缺少必要的系统工具", L"缺少必要的系统工具", 4, L"", L""};
  if (!IsNetworkAvailable()) return {L"本地网络不可用", L"本地网络不可用", 5, L"", L""};
  const int family = OsNameToCode(system_.system_val);
  if (family == 3) return RunWin11Checks();
  if (family == 1 || system_.mirror.arch == "x86") {
    if (IsSystemDiskGpt()) {
      const wchar_t* m13 = L"当前系统所在硬盘是GPT，无法安装32位系统和win7系统";
      return {m13, m13, 9, m13, L""};
    }
  }
  if (family == 1 && !GetCpuGeneration(GetCpuBrandName())) {
    const wchar_t* m14 = L"检测到当前电脑CPU大于Intel 6th，无法安装win7系统";
    return {m14, m14, 9, m14, L""};
  }
  return {};
}

OnlineRenewEnvTestHandler::CheckFailure OnlineRenewEnvTestHandler::RunWin11Checks() {
  const double memoryGb = GetTotalMemoryGB();
  const uint64_t diskGb = GetDiskSizeGB(Utility::GetSystemDriveLetter());
  bool x64 = false;
  int cores = 0;
  DWORD mhz = 0;
  GetCpuInfo(x64, cores, mhz);
  std::map<std::wstring, bool> features;
  GetCpuFeatureNames(features);
  if (system_.mirror.mirror_version >= kSse42Build && !features[L"SSE4.2"]) {
    const wchar_t* m9 = L"检测到当前电脑缺少必要指令集，无法安装win11 24h2系统";
    return {m9, m9, 9, m9, L""};
  }
  if (memoryGb < 3.5) {
    std::wstring m10 = StrFormatW(L"当前内存容量为: %.2f GB，无法进行系统重装，最小内存需求为 4GB", memoryGb);
    return {m10, L"内存不足4GB", 9, m10, L""};
  }
  if (diskGb < 48) {
    std::wstring m11 =
        StrFormatW(L"当前系统盘容量为: %llu GB，无法进行系统重装，最小系统盘需求为 49GB", (unsigned long long)diskGb);
    const std::wstring current = ByteSize::AutoScale({uint64_t{1} << 30, diskGb}).ToString(2);
    return {m11, L"系统盘不足49GB", 8, current, L"49GB"};
  }
  if (!x64 || cores < 2 || mhz < 1000) {
    std::wstring log = fmt::format(L"CPU架构: {}, 核心数量: {}个, 主频: {}Mhz", x64 ? L"64位" : L"32位", cores, mhz);
    return {L"当前CPU不满足最低要求", log, 9, L"当前CPU不满足最低要求", L""};
  }
  return {};
}

bool OnlineRenewEnvTestHandler::IsAdmin() { return IsUserAnAdmin() != FALSE; }

bool OnlineRenewEnvTestHandler::IsSysDriveNotBitLocker() {
  const std::wstring volume = StrFormatW(L"\\\\?\\%c:", Utility::GetWindowsDir()[0]);
  return IsBitLockerVolume(volume.c_str()) != 1;
}

bool OnlineRenewEnvTestHandler::HasSystemTools() {
  const wchar_t letter = static_cast<wchar_t>(Utility::GetSystemDriveLetter());
  auto exists = [letter](std::wstring path) {
    path[0] = letter;
    return Utility::FileExistsNoRedirect(path);
  };
  return (exists(L"X:\\Windows\\System32\\dism.exe") || exists(L"X:\\Windows\\SysWOW64\\dism.exe")) &&
         exists(L"X:\\Windows\\System32\\bcdedit.exe");
}

bool OnlineRenewEnvTestHandler::IsNetworkAvailable() { return WinUtil::IsNetworkAvailable(); }

bool OnlineRenewEnvTestHandler::NoRemovableDrive() {
  UsbDeviceList list;
  EnumUsbDevices(&list);
  return list.empty();
}

std::wstring OnlineRenewEnvTestHandler::ErrorTypeText(int type) {
  (void)type;
  return L"未知错误类型";
}

bool OnlineRenewEnvTestHandler::TestSysDriveFreeSpace() {
  std::vector<FixedDriveInfo> drives;
  EnumFixedDrives(&drives);
  if (drives.empty()) {
    QXLOG_ERROR(L"没有可用分区");
    return false;
  }
  const char letter = Utility::GetSystemDriveLetter();
  for (const FixedDriveInfo& d : drives)
    if (d.Letter == letter) return d.FreeBytes > kSysDriveMinFree;
  return false;
}

uint64_t OnlineRenewEnvTestHandler::AlreadyDownloaded() const {
  uint64_t done = 0;
  auto count = [&done](const std::wstring& file) {
    done = SaturatingAdd(done, static_cast<uint64_t>(std::max<int64_t>(0, Utility::GetFileSize(file))));
  };
  const std::wstring image =
      PathOf(workDir_, L"image") + L"\\" + Wide(system_.mirror.mirror_md5 + "." + system_.mirror.mirror_suffix);
  if (Utility::FileExistsNoRedirect(image))
    count(image);
  else if (Utility::FileExistsNoRedirect(image + L".xltd"))
    count(image + L".xltd");
  const wchar_t* pe = CBLLRegedit::IsEnablePePlus() ? L"QXWinPE_Plus_online" : L"QXWinPE_v2.3_online";
  const std::wstring package = PathOf(workDir_, L"pe") + L"\\" + pe;
  if (Utility::FileExistsNoRedirect(package)) count(package);
  return done;
}

bool OnlineRenewEnvTestHandler::MakeWorkSubfolders() {
  bool ok = true;
  for (const wchar_t* sub : {L"pe", L"image", L"main", L"config"}) ok = EnsureFolder(PathOf(workDir_, sub)) && ok;
  const std::wstring driver = PathOf(workDir_, L"driver");
  if (!Utility::IsDirectoryNoRedirect(driver)) {
    if (Utility::FileExistsNoRedirect(driver)) Utility::DeletePath(driver);
    ok = EnsureFolder(driver) && ok;
  }
  for (const wchar_t* sub : {L"guid", L"upgrades"}) ok = EnsureFolder(PathOf(workDir_, sub)) && ok;
  const std::wstring wifi = PathOf(workDir_, L"wifi_backup");
  if (Utility::FileExistsNoRedirect(wifi)) Utility::DeletePath(wifi);
  if (!EnsureFolder(wifi)) return false;
  // The exported profiles hold their keys in clear text.
  if (!Utility::SetFolderSystemAdminSecurity(wifi)) {
    QXLOG_ERROR(L"目录：{} 权限设置失败！Error: {}", wifi, GetLastError());
    return false;
  }
  return ok;
}

void OnlineRenewEnvTestHandler::PreparePeFolder(wchar_t systemLetter) {
  std::vector<FixedDriveInfo> drives;
  EnumFixedDrives(&drives);
  for (const FixedDriveInfo& d : drives) {
    if (static_cast<wchar_t>(d.Letter) != systemLetter) continue;
    PutDriveLetter(peDir_, systemLetter);
    if (!Utility::IsDirectoryNoRedirect(peDir_) && !CreateDirectoryW(peDir_, nullptr))
      LogCreateFailure(peDir_, GetLastError());
    SetFileAttributesW(peDir_, FILE_ATTRIBUTE_HIDDEN);
    if (!EnsureFolder(PathOf(peDir_, L"guid"))) workFound_ = false;
  }
}

bool OnlineRenewEnvTestHandler::TestWorkSpaceAvailable() {
  workFound_ = false;
  const wchar_t system = static_cast<wchar_t>(Utility::GetSystemDriveLetter());
  PutDriveLetter(workDir_, system);
  std::vector<FixedDriveInfo> drives;
  EnumFixedDrives(&drives);
  if (drives.empty()) {
    QXLOG_ERROR(L"没有可用分区");
    return false;
  }
  for (const FixedDriveInfo& d : drives) {
    const wchar_t letter = static_cast<wchar_t>(d.Letter);
    if (letter == system || StrToLowerA(d.FileSystem) != "ntfs") continue;
    const std::wstring volume = StrFormatW(L"\\\\?\\%c:", letter);
    const int locked = IsBitLockerVolume(volume.c_str());
    QXLOG_INFO(L"Drive[{}:] 加密状态：{}", letter, locked == 1 ? L"True" : locked == 2 ? L"False" : L"UnKnown");
    if (locked == 1) continue;
    uint64_t need = kWorkSpaceNeed;
    PutDriveLetter(workDir_, letter);
    if (Utility::IsDirectoryNoRedirect(workDir_)) need -= std::min(need, AlreadyDownloaded());
    if (d.FreeBytes <= need) continue;
    if (!Utility::IsDirectoryNoRedirect(workDir_) && !CreateDirectoryW(workDir_, nullptr))
      LogCreateFailure(workDir_, GetLastError());
    SetFileAttributesW(workDir_, FILE_ATTRIBUTE_HIDDEN);
    if (!Utility::IsDirectoryNoRedirect(workDir_)) continue;
    workFound_ = true;
    if (!MakeWorkSubfolders()) workFound_ = false;
    break;
  }
  PreparePeFolder(system);
  return workFound_;
}

const wchar_t* OnlineRenewEnvTestHandler::GetWorkDir() const { return workFound_ ? workDir_ : nullptr; }
