#include "ToolboxHandler.h"

#include <shellapi.h>

#include <fmt/xchar.h>

#include "FileUtility.h"
#include "MainDlg.h"
#include "QXLog.h"
#include "RegistryPath.h"
#include "StatEvents.h"
#include "StopServingSends.h"
#include "StringConvert.h"
#include "StringHelper.h"
#include "TextUtility.h"
#include "ToolDownload.h"
#include "Utility.h"
#include "WindowsUtility.h"

namespace {

using SOUI::SWindow;

const wchar_t kCategoryXml[] =
    L"<window size=\"822,-1\" extend_top=\"28\">\n"
    L"\t<text colorText=\"#000000\">{}</text>\n"
    L"\t<window id=\"{}\" pos=\"0,[21\" size=\"822,-1\" layout=\"gridLayout\" columnCount=\"3\" xInterval=\"21\" "
    L"yInterval=\"21\" xGravity=\"fill\" yGravity=\"fill\"/>\n"
    L"</window>";

const wchar_t kToolXml[] =
    L"<imgbtn id=\"{}\" size=\"260,106\" skin=\"skin_btn_tool_item\" trackMouseEvent=\"1\">\n"
    L"\t<imgex pos=\"18,30\" size=\"35,35\" filter=\"high\" url=\"{}\"/>\n"
    L"\t<text pos=\"71,28\" font=\"size:15\" colorText=\"#121212\">{}</text>\n"
    L"\t<text pos=\"71,55\" size=\"171,32\" font=\"size:12\" colorText=\"#999999\" multiLines=\"1\" dotted=\"1\" "
    L"align=\"left\" valign=\"top\">{}</text>\n"
    L"\t<imgbtn name=\"btn_open\" pos=\"184,8\" size=\"68,28\" skin=\"skin_btn_tool_item_inner\" font=\"size:14\" "
    L"colorText=\"#FFFFFF\" visible=\"0\">添加</imgbtn>\n"
    L"\t<progress name=\"pg_download\" pos=\"0,0\" size=\"-2,-2\" bkgndskin=\"skin_tool_pg_empty\" "
    L"posskin=\"skin_tool_pg_full\" value=\"0\" msgTransparent=\"1\"/>\n"
    L"</imgbtn>";

const wchar_t* const kUninstallRoots[] = {
    L"HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall",
    L"HKEY_CURRENT_USER\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall",
    L"HKEY_LOCAL_MACHINE\\SOFTWARE\\WOW6432Node\\Microsoft\\Windows\\CurrentVersion\\Uninstall",
};

// A server's text goes into markup: its own markup characters must stay text.
std::wstring XmlText(const std::string& utf8) {
  std::wstring out;
  for (wchar_t c : StrUtil::Utf8ViewToWide(utf8)) {
    switch (c) {
      case L'&':
        out += L"&amp;";
        break;
      case L'<':
        out += L"&lt;";
        break;
      case L'>':
        out += L"&gt;";
        break;
      case L'"':
        out += L"&quot;";
        break;
      case L'\'':
        out += L"&apos;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

SOUI::SProgress* Progress(SWindow* w) { return w->FindChildByName2<SOUI::SProgress>(L"pg_download", 1); }

SWindow* Sender(SOUI::EventArgs* pEvt) { return SOUI::sobj_cast<SWindow>(pEvt->sender); }

// Downloaded code runs only with a signature that holds; a tool file that fails is removed, so
// the next click fetches it again.
bool SignatureHolds(const std::wstring& path, bool removeOnFailure) {
  LONG trust = VerifyToolSignature(path);
  if (trust == 0) return true;
  QXLOG_ERROR(L"工具签名校验失败: {}, 0x{:08X}", path, static_cast<uint32_t>(trust));
  if (removeOnFailure) DeleteFileW(path.c_str());
  return false;
}

bool IsWebAddress(const std::string& url) {
  std::string lower = StrToLowerA(url);
  return lower.rfind("http://", 0) == 0 || lower.rfind("https://", 0) == 0;
}

}  // namespace

ToolboxHandler::ToolboxHandler() : scheduler_(MakeTaskScheduler()) {}

ToolboxHandler::~ToolboxHandler() {
  if (scheduler_) StopAllServingSends(*scheduler_, closing_);
  scheduler_.reset();
}

BOOL ToolboxHandler::_HandleEvent(SOUI::EventArgs* pEvt) {
  (void)pEvt;
  return FALSE;
}

BOOL ToolboxHandler::OnMessage(HWND, UINT, WPARAM, LPARAM, LRESULT&) { return FALSE; }

void ToolboxHandler::OnInitPage(SWindow* root) {
  page_ = root->FindChildByName(L"page_toolbox");
  host_ = root->GetContainer() ? root->GetContainer()->GetHostHwnd() : nullptr;
  if (page_) {
    if (SWindow* list = Child(L"scrollview"))
      list->subscribeEvent(SOUI::EVT_MOUSE_HOVER, SOUI::Subscriber(&ToolboxHandler::OnPageHover, this));
    page_->subscribeEvent(SOUI::EVT_MOUSE_HOVER, SOUI::Subscriber(&ToolboxHandler::OnPageHover, this));
  }
  OnStart();
}

SWindow* ToolboxHandler::Child(const wchar_t* name) const { return page_ ? page_->FindChildByName(name) : nullptr; }

void ToolboxHandler::OnStart() {
  if (!page_) return;
  if (SWindow* status = Child(L"wnd_status")) status->SetVisible(FALSE, TRUE);
  scheduler_->AddTaskNewId([this](std::shared_ptr<task_scheduler::Context>) { return LoadTask(); });
}

void ToolboxHandler::Deliver(const std::function<void()>& step) {
  PostCallbackToUi(host_, [this, step] {
    if (!closing_.load()) step();
  });
}

int32_t ToolboxHandler::LoadTask() {
  std::lock_guard<std::recursive_mutex> lock(m_itemsLock);
  if (loaded_.load()) {
    Deliver([this] {
      if (SWindow* top = Child(L"wnd_adv_top")) top->SetVisible(TRUE);
    });
    return 0;
  }
  tools_.clear();
  categories_.clear();
  tiles_.clear();
  ToolListResult result = GetToolList();
  tools_ = result.tools;
  if (result.status != 200 || tools_.empty()) {
    QXLOG_ERROR(L"GetToolList请求状态码: {}, 消息: {}", result.status, StrUtil::Utf8ViewToWide(result.msg));
    if (result.tools.empty()) {
      if (WinUtil::IsNetworkAvailable())
        Deliver([this] { ShowLoadFailed(); });
      else
        Deliver([this] { ShowNetworkUnusable(); });
      return 0;
    }
  }
  loaded_ = true;
  std::vector<ToolInfo> recommended;
  for (const ToolInfo& t : tools_)
    if (t.is_recommend == 1) recommended.push_back(t);
  Deliver([this, result, recommended] { ShowToolList(result, recommended); });
  return 0;
}

void ToolboxHandler::ShowLoadFailed() { ShowFailure(L"skin_icon_system_image_load_failed", L"加载失败，请稍后重试"); }

void ToolboxHandler::ShowNetworkUnusable() {
  ShowFailure(L"skin_icon_system_image_network_unusable", L"加载失败，请检查电脑网络状态");
}

void ToolboxHandler::ShowFailure(const wchar_t* skin, const wchar_t* text) {
  if (SWindow* status = Child(L"wnd_status")) status->SetVisible(TRUE, TRUE);
  if (SWindow* top = Child(L"wnd_adv_top")) top->SetVisible(FALSE, TRUE);
  if (SWindow* icon = Child(L"icon_status")) icon->SetAttribute(L"skin", skin, FALSE);
  if (SWindow* status = Child(L"text_status")) status->SetWindowText(text);
}

void ToolboxHandler::ShowToolList(const ToolListResult& result, const std::vector<ToolInfo>& recommended) {
  FillTopSlots(recommended);
  if (SWindow* top = Child(L"wnd_adv_top")) top->SetVisible(TRUE, TRUE);
  for (const ToolType& type : result.types) AddCategory(StrUtil::Utf8ViewToWide(type.name));
  for (const ToolInfo& tool : result.tools) {
    for (const ToolType& type : result.types) {
      if (type.id != tool.tool_type) continue;
      AddToolItem(StrUtil::Utf8ViewToWide(type.name), tool);
      break;
    }
  }
}

void ToolboxHandler::FillTopSlots(const std::vector<ToolInfo>& recommended) {
  for (size_t i = 0; i < recommended.size(); ++i) {
    SWindow* slot = Child(StrFormatW(L"wnd_adv_top%d", static_cast<int>(i)).c_str());
    if (!slot) continue;
    const ToolInfo& tool = recommended[i];
    if (SWindow* title = slot->FindChildByName(L"text_title"))
      title->SetWindowText(StrUtil::Utf8ViewToWide(tool.tool_name).c_str());
    if (SWindow* content = slot->FindChildByName(L"text_content"))
      content->SetWindowText(StrUtil::Utf8ViewToWide(tool.description).c_str());
    if (SWindow* icon = slot->FindChildByName(L"img_icon"))
      icon->SetAttribute(L"url", StrUtil::Utf8ViewToWide(tool.logo_url).c_str(), FALSE);
    slot->SetID(tool.id);
    tiles_.emplace(tool.id, slot);
    slot->subscribeEvent(SOUI::EVT_CMD, SOUI::Subscriber(&ToolboxHandler::OnToolClick, this));
  }
}

void ToolboxHandler::AddCategory(const std::wstring& name) {
  SWindow* body = Child(L"wnd_adv_body");
  if (!body) return;
  int32_t id = NextCategoryId();
  std::string utf8 = Unicode2Utf8Str(name);
  body->CreateChildren(fmt::format(fmt::runtime(kCategoryXml), XmlText(utf8), id).c_str());
  categories_[name] = id;
}

int32_t ToolboxHandler::GetCategoryId(const std::wstring& name) const {
  auto it = categories_.find(name);
  return it == categories_.end() ? -1 : it->second;
}

SWindow* ToolboxHandler::FindContainer(int32_t id) const {
  SWindow* body = Child(L"wnd_adv_body");
  for (SWindow* block = body ? body->GetWindow(SOUI::GSW_FIRSTCHILD) : nullptr; block;
       block = block->GetWindow(SOUI::GSW_NEXTSIBLING))
    if (SWindow* container = block->FindChildByID(id, 1)) return container;
  return nullptr;
}

void ToolboxHandler::AddToolItem(const std::wstring& category, const ToolInfo& tool) {
  SWindow* container = FindContainer(GetCategoryId(category));
  if (!container) return;
  SWindow* tile = container->CreateChildren(fmt::format(fmt::runtime(kToolXml), tool.id, XmlText(tool.logo_url),
                                                        XmlText(tool.tool_name), XmlText(tool.description))
                                                .c_str());
  if (!tile) return;
  tiles_.emplace(tool.id, tile);
  tile->SetID(tool.id);
  SWindow* open = tile->FindChildByName(L"btn_open", 1);
  if (open) {
    open->SetID(tool.id);
    open->subscribeEvent(SOUI::EVT_CMD, SOUI::Subscriber(&ToolboxHandler::OnToolClick, this));
  }
  tile->subscribeEvent(SOUI::EVT_CMD, SOUI::Subscriber(&ToolboxHandler::OnToolClick, this));
  tile->subscribeEvent(SOUI::EVT_MOUSE_HOVER, SOUI::Subscriber(&ToolboxHandler::OnToolHover, this));
  tile->subscribeEvent(SOUI::EVT_MOUSE_LEAVE, SOUI::Subscriber(&ToolboxHandler::OnToolLeave, this));
}

bool ToolboxHandler::OnPageHover(SOUI::EventArgs*) {
  if (SWindow* list = Child(L"scrollview")) list->SetFocus();
  return true;
}

bool ToolboxHandler::OnToolHover(SOUI::EventArgs* pEvt) {
  if (SWindow* list = Child(L"scrollview")) list->SetFocus();
  SWindow* w = Sender(pEvt);
  if (!w || w->IsDisabled()) return true;
  SOUI::SProgress* progress = Progress(w);
  if (progress && progress->GetValue() != 0) return true;
  SWindow* open = w->FindChildByName(L"btn_open", 1);
  if (!open) return true;
  std::optional<ToolInfo> tool = FindTool(w->GetID());
  open->SetWindowText(tool && IsInstalled(*tool) ? L"打开" : L"添加");
  open->SetVisible(TRUE, TRUE);
  return true;
}

bool ToolboxHandler::OnToolLeave(SOUI::EventArgs* pEvt) {
  SWindow* w = Sender(pEvt);
  if (!w || w->IsDisabled()) return true;
  if (SWindow* open = w->FindChildByName(L"btn_open", 1)) open->SetVisible(FALSE, TRUE);
  return true;
}

bool ToolboxHandler::OnToolClick(SOUI::EventArgs* pEvt) {
  SWindow* w = Sender(pEvt);
  std::optional<ToolInfo> tool = w ? FindTool(w->GetID()) : std::nullopt;
  if (!tool) return true;
  std::string id = tool->tool_name + std::to_string(tool->id);
  scheduler_->AddTopTask(
      id, [this, t = *tool, w](std::shared_ptr<task_scheduler::Context> context) { return ClickTask(t, w, context); });
  if (SWindow* list = Child(L"scrollview")) list->SetFocus();
  return true;
}

bool ToolboxHandler::IsToolBusy(int32_t id) {
  std::optional<ToolInfo> tool = FindTool(id);
  bool finished = true;
  if (!tool || scheduler_->QueryTask(tool->tool_name + std::to_string(tool->id), finished).code != 0) return false;
  return !finished;
}

std::optional<ToolInfo> ToolboxHandler::FindTool(int32_t id) const {
  for (const ToolInfo& t : tools_)
    if (t.id == id) return t;
  return std::nullopt;
}

void ToolboxHandler::UpdateToolState(const ToolInfo& tool, int32_t percent, bool installing, bool finished) {
  auto range = tiles_.equal_range(tool.id);
  for (auto it = range.first; it != range.second; ++it) {
    SWindow* w = it->second;
    SOUI::SProgress* progress = Progress(w);
    SWindow* open = w->FindChildByName(L"btn_open", 1);
    if (installing) {
      if (progress) progress->SetValue(0);
      if (!open) continue;
      open->SetWindowText(L"安装中");
      open->SetVisible(TRUE);
      open->EnableWindow(FALSE);
      w->EnableWindow(FALSE, TRUE);
      continue;
    }
    if (open) {
      open->SetVisible(FALSE);
      open->EnableWindow(TRUE);
      w->EnableWindow(TRUE, TRUE);
    }
    if (progress) progress->SetValue(finished ? 0 : percent);
  }
}

// ---- tool actions

std::wstring ToolboxHandler::ToolFolder() { return Utility::PathJoin(Utility::GetTempDir(), L"toolbox"); }

std::wstring ToolboxHandler::ToolFileName(const ToolInfo& tool) {
  return StrUtil::Utf8ViewToWide(Utility::GetStrMD5(tool.click_url)) + L".exe";
}

std::wstring ToolboxHandler::GetInstalledPath(const ToolInfo& tool) const {
  if (tool.click_type == 3) return Utility::PathJoin(ToolFolder(), ToolFileName(tool));
  for (const wchar_t* root : kUninstallRoots) {
    std::wstring key = std::wstring(root) + L"\\" + StrUtil::Utf8ViewToWide(tool.config);
    if (!RegKeyExistsByPath(key)) continue;
    std::wstring path = RegistryKey::Open(key).Value(L"DisplayIcon").GetString();
    if (path.size() > 4 && StrToLower(path.substr(path.size() - 4)) == L".exe" && Utility::FileExistsNoRedirect(path))
      return path;
  }
  return L"";
}

bool ToolboxHandler::IsInstalled(const ToolInfo& tool) const {
  std::wstring path = GetInstalledPath(tool);
  return !path.empty() && Utility::FileExistsNoRedirect(path);
}

void ToolboxHandler::OpenInstalled(const ToolInfo& tool) const {
  std::wstring path = GetInstalledPath(tool);
  if (path.empty() || !Utility::FileExistsNoRedirect(path)) return;
  if (!SignatureHolds(path, tool.click_type == 3)) return;
  ShellExecuteW(nullptr, L"open", path.c_str(), L"", nullptr, SW_SHOWNORMAL);
}

int32_t ToolboxHandler::ClickTask(const ToolInfo& tool, SWindow* clicked,
                                  const std::shared_ptr<task_scheduler::Context>& context) {
  std::map<std::wstring, std::wstring> params = {{L"event_type", L"ad"}, {L"ad_app", std::to_wstring(tool.id)}};
  if (IsInstalled(tool)) {
    OpenInstalled(tool);
    params[L"action"] = L"4";
  } else {
    Deliver([clicked] {
      if (SWindow* open = clicked->FindChildByName(L"btn_open", 1)) open->SetVisible(FALSE, TRUE);
    });
    params[L"action"] = std::to_wstring(tool.click_type);
    RunTool(tool, context);
  }
  SendStatEvent(L"MainWnd", L"", L"process", params, L"parameter");
  return 0;
}

void ToolboxHandler::RunTool(const ToolInfo& tool, const std::shared_ptr<task_scheduler::Context>& context) {
  const std::wstring folder = ToolFolder(), name = ToolFileName(tool);
  if (tool.click_type == 1) {
    // The address is the server's: only a web page goes to the browser, never a program or a path.
    if (IsWebAddress(tool.click_url))
      ShellExecuteW(GetDesktopWindow(), L"open", StrUtil::Utf8ViewToWide(tool.click_url).c_str(), nullptr, nullptr,
                    SW_SHOWNORMAL);
    else
      QXLOG_ERROR(L"工具网页地址无效: {}", StrUtil::Utf8ViewToWide(tool.click_url));
    return;
  }
  std::wstring path = DownloadToolFile(folder, name, tool.click_url, [this, &tool, &context](int32_t percent, int32_t) {
    Deliver([this, tool, percent] { UpdateToolState(tool, percent, false, false); });
    return context->GetState() != 1;
  });
  Deliver([this, tool] { UpdateToolState(tool, 0, false, true); });
  if (context->GetState() == 1) return;
  if ((tool.click_type != 2 && tool.click_type != 3) || !Utility::FileExistsNoRedirect(path)) return;
  if (!SignatureHolds(path, true)) return;
  if (tool.click_type == 3) {
    ShellExecuteW(nullptr, L"open", path.c_str(), L"", nullptr, SW_SHOWNORMAL);
    return;
  }
  // Quoted: a folder with a blank ("C:\Users\Ann Lee\...") would start its first word.
  HANDLE process = Utility::CreateProcessAsActiveUser(L"\"" + path + L"\"", false, true, 0);
  if (!process) return;
  Deliver([this, tool] { UpdateToolState(tool, 0, true, false); });
  Utility::WaitProcessInJob(process, 1000, [&context] { return context->GetState() != 1; });
  Deliver([this, tool] { UpdateToolState(tool, 0, false, true); });
}
