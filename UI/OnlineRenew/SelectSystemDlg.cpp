#include "SelectSystemDlg.h"

#include <algorithm>

#include <nlohmann/json.hpp>

#include "http/HttpClient.h"
#include "QXLog.h"
#include "RequestSign.h"
#include "STileView.h"
#include "ServiceSettings.h"
#include "StopServingSends.h"
#include "StringConvert.h"
#include "StringHelper.h"
#include "SystemInfoTileViewAdapter.h"
#include "DlgOwnerStack.h"
#include "ToolList.h"
#include "WindowsUtility.h"

namespace {

using SOUI::SWindow;

struct FamilyButton {
  const wchar_t* name;
  const char* word;
};

const FamilyButton kFamilies[] = {
    {L"btn_selection_win7", "win7"},
    {L"btn_selection_win8", "win8"},
    {L"btn_selection_win10", "win10"},
    {L"btn_selection_win11", "win11"},
};

// Visibility of header, content, bottom and status, the status skin and text (null: unchanged).
struct StateRow {
  const char* state;
  bool header, content, bottom, status;
  const wchar_t* skin;
  const wchar_t* text;
};

const StateRow kStates[] = {
    {"MSG_ID_LOADING", false, false, false, true, L"skin_icon_system_image_loading", L"加载中"},
    {"MSG_ID_EMPTY", true, false, false, true, L"skin_icon_system_image_empty", L"暂无内容"},
    {"MSG_ID_NOT_EMPTY", true, true, true, false, nullptr, nullptr},
    {"MSG_ID_NETWORK_UNUSABLE", false, false, false, true, L"skin_icon_system_image_network_unusable",
     L"加载失败，请检查电脑网络状态"},
    {"MSG_ID_LOAD_FAILED", false, false, false, true, L"skin_icon_system_image_load_failed", L"加载失败，请稍后重试"},
    {"MSG_ID_LOAD_SUCCESS", true, true, true, false, nullptr, nullptr},
};

const FamilyButton* FamilyOfWord(const std::string& word) {
  const std::string lower = StrToLowerA(word);
  for (const FamilyButton& f : kFamilies)
    if (lower == f.word) return &f;
  return nullptr;
}

void SetRowShown(SWindow* w, bool shown) {
  if (!w) return;
  w->SetAttribute(L"visible", shown ? L"1" : L"0", FALSE);
}

// Members that are present are taken; a present member of another type throws.
template <class T>
void Take(const nlohmann::json& from, const char* name, T* into) {
  auto it = from.find(name);
  if (it != from.end()) *into = it->template get<T>();
}

MirrorInfo ReadMirror(const nlohmann::json& m) {
  MirrorInfo mirror;
  Take(m, "mirror_val", &mirror.mirror_val);
  Take(m, "mirror_name", &mirror.mirror_name);
  auto recommend = m.find("is_recommend");
  mirror.is_recommend = recommend != m.end() && recommend->is_number_integer() && recommend->get<int64_t>() == 1;
  Take(m, "mirror_index", &mirror.mirror_index);
  Take(m, "arch", &mirror.arch);
  Take(m, "mirror_size", &mirror.mirror_size);
  Take(m, "update_time", &mirror.update_time);
  Take(m, "mirror_url", &mirror.mirror_url);
  Take(m, "mirror_suffix", &mirror.mirror_suffix);
  Take(m, "mirror_md5", &mirror.mirror_md5);
  Take(m, "mirror_version", &mirror.mirror_version);
  auto version = m.find("version");
  if (version != m.end() && version->is_string()) mirror.version = version->get<std::string>();
  return mirror;
}

}  // namespace

SelectSystemDlg::SelectSystemDlg(bool machineRules, int mode)
    : EasyDlgBase(L"LAYOUT:XML_DLG_SELECT_SYSTEM"), machineRules_(machineRules), scheduler_(MakeTaskScheduler()) {
  (void)mode;
}

SelectSystemDlg::~SelectSystemDlg() {
  // Nothing is sent once the pauses end: the tasks find the flag first.
  closing_ = true;
  pause_.Close();
  if (scheduler_) StopAllServingSends(*scheduler_, closing_);
  scheduler_.reset();
}

SWindow* SelectSystemDlg::Child(const wchar_t* name) const { return root_ ? root_->FindChildByName(name) : nullptr; }

int SelectSystemDlg::OnInitDialog(SOUI::SDlgBase* dialog, HWND, LPARAM) {
  root_ = dialog;
  if (SWindow* title = Child(L"text_title")) title->SetWindowText(L"栖云重装助手");
  ::SetTimer(dialog->m_hWnd, kDotsTimer, kDotsPeriodMs, nullptr);
  auto* adapter = new SystemInfoTileViewAdapter(machineRules_);
  adapter->SetSelectCallback([this](const SelectedSystemImageInfo& record) { OnImageSelected(record); });
  if (auto* view = root_->FindChildByName2<SOUI::STileView>(L"tv_system_image")) {
    view->SetAdapter(adapter);
    adapter_ = adapter;
  }
  adapter->Release();
  OnInvokeMethod("MSG_ID_LOADING");
  scheduler_->AddTaskNewId(
      [this](std::shared_ptr<task_scheduler::Context> context) { return LoadMirrorList(context); });
  return 0;
}

void SelectSystemDlg::OnTimer(UINT_PTR id) {
  if (id != kDotsTimer) return;
  dots_ += L".";
  if (dots_.size() > 3) dots_ = L".";
  if (SWindow* text = Child(L"text_status_ex")) text->SetWindowText(dots_.c_str());
}

void SelectSystemDlg::Switch(const std::string& state, const std::shared_ptr<task_scheduler::Context>& context) {
  if (context->GetState() != 0 || closing_.load()) return;
  PostToUiThread(state, [this](std::string word) {
    if (!closing_.load()) OnInvokeMethod(word);
  });
}

int32_t SelectSystemDlg::LoadMirrorList(const std::shared_ptr<task_scheduler::Context>& context) {
  struct StopDots {
    SelectSystemDlg* self;
    const std::shared_ptr<task_scheduler::Context>& context;
    ~StopDots() {
      if (context->GetState() != 0 || self->closing_.load()) return;
      self->RunOnUiThread([s = self] {
        if (!s->closing_.load() && s->root_) ::KillTimer(s->root_->m_hWnd, kDotsTimer);
      });
    }
  } stopDots{this, context};
  if (!WinUtil::IsNetworkAvailable()) {
    pause_.Pause(1500);
    Switch("MSG_ID_NETWORK_UNUSABLE", context);
    return 0;
  }
  SignParams params = {{"dev", "soui"}, {"theme", Unicode2Utf8Str(UiStyleNames::GetFirst())}};
  const std::string address =
      ServiceSettings::Load().api_base + "Index/Winre/getMirrorList?" + BuildQueryString(SignRequestParams(params));
  int status = 0;
  std::string body;
  try {
    async_http_client::HttpClient client(address);
    client.SetConnectTimeout(4000);
    async_http_client::ResponseResult reply = client.Get(ToolRequestHeaders());
    if (reply.code == 0 && reply) {
      status = reply->status;
      body = reply->body;
    }
  } catch (const std::exception&) {
    status = 0;
  }
  Switch(ReadReply(status, body), context);
  return 0;
}

std::string SelectSystemDlg::ReadReply(int status, const std::string& body) {
  const std::string failed = "MSG_ID_LOAD_FAILED";
  if (status != 200) return failed;
  nlohmann::json document = nlohmann::json::parse(body, nullptr, false);
  if (document.is_discarded() || !document.is_object()) return failed;
  auto code = document.find("code");
  auto result = document.find("result");
  if (code == document.end() || !code->is_number_integer() || code->get<int64_t>() != 200 || result == document.end())
    return failed;
  if (!result->is_array()) {
    QXLOG_ERROR(L"JSON对象不是Array");
    return failed;
  }
  try {
    for (const nlohmann::json& element : *result) {
      SystemInfo system;
      Take(element, "system_val", &system.system_val);
      Take(element, "system_name", &system.system_name);
      Take(element, "logo_url", &system.logo_url);
      auto data = element.find("data");
      if (data == element.end() || !data->is_array()) continue;
      for (const nlohmann::json& m : *data) system.data.push_back(ReadMirror(m));
      systems_.push_back(std::move(system));
    }
  } catch (const std::exception&) {
    return failed;
  }
  return "MSG_ID_LOAD_SUCCESS";
}

void SelectSystemDlg::OnInvokeMethod(const std::string& state) {
  if (SWindow* text = Child(L"text_status_ex")) text->SetWindowText(L"");
  if (SWindow* close = Child(L"btn_close")) close->EnableWindow(TRUE, TRUE);
  auto row =
      std::find_if(std::begin(kStates), std::end(kStates), [&state](const StateRow& r) { return state == r.state; });
  if (row == std::end(kStates)) return;
  SetRowShown(Child(L"wnd_header"), row->header);
  SetRowShown(Child(L"wnd_content"), row->content);
  SetRowShown(Child(L"wnd_bottom"), row->bottom);
  SetRowShown(Child(L"wnd_status"), row->status);
  if (row->skin)
    if (SWindow* icon = Child(L"icon_status")) icon->SetAttribute(L"skin", row->skin, FALSE);
  if (row->text)
    if (SWindow* text = Child(L"text_status")) text->SetWindowText(row->text);
  if (state == "MSG_ID_LOADING")
    if (SWindow* close = Child(L"btn_close")) close->EnableWindow(FALSE, TRUE);
  if (state == "MSG_ID_LOAD_SUCCESS") ArrangeList();
}

void SelectSystemDlg::ArrangeList() {
  for (const FamilyButton& f : kFamilies)
    if (SWindow* b = Child(f.name)) b->SetUserData(reinterpret_cast<ULONG_PTR>(f.word));
  std::optional<DefaultImageChoice> best = CSrvProduct::BuildImageLists(systems_);
  if (!best && !systems_.empty() && !systems_.front().data.empty()) {
    const SystemInfo& first = systems_.front();
    best = DefaultImageChoice{{first.system_val, first.system_name, first.logo_url, first.data.front()}, {}};
  }
  if (preselection_.system_val.empty() && best) preselection_ = best->selected;
  if (adapter_) adapter_->SetSystems(systems_);
  for (const FamilyButton& f : kFamilies)
    if (SWindow* b = Child(f.name)) {
      b->SetAttribute(L"visible", L"0", FALSE);
      b->SetAttribute(L"display", L"0", FALSE);
    }
  std::vector<SWindow*> shown;
  for (const SystemInfo& system : systems_) {
    const FamilyButton* family = FamilyOfWord(system.system_val);
    SWindow* button = family ? Child(family->name) : nullptr;
    if (!button || system.data.empty()) {
      QXLOG_ERROR("非法参数，只支持{}、{}、{}、{}", "win7", "win8", "win10", "win11");
      continue;
    }
    button->SetAttribute(L"visible", L"1", FALSE);
    button->SetAttribute(L"display", L"1", FALSE);
    if (std::find(shown.begin(), shown.end(), button) == shown.end()) shown.push_back(button);
  }
  SWindow* header = Child(L"wnd_header");
  SWindow* box = header ? header->FindChildByName(L"wnd_header") : nullptr;
  if (box && !shown.empty()) {
    for (SWindow* button : shown) {
      box->RemoveChild(button);
      box->InsertChild(button);
    }
    box->RequestRelayout();
  }
  for (const FamilyButton& f : kFamilies)
    if (SWindow* b = Child(f.name))
      b->subscribeEvent(SOUI::EVT_CMD, SOUI::Subscriber(&SelectSystemDlg::OnFamilyClick, this));
  if (!shown.empty()) shown.front()->FireCommand();
  if (const FamilyButton* pre = FamilyOfWord(preselection_.system_val))
    if (SWindow* b = Child(pre->name); b && b->IsVisible()) b->FireCommand();
  if (adapter_) adapter_->SelectCurrent(preselection_);
  if (SWindow* view = Child(L"tv_system_image")) view->SetFocus();
}

bool SelectSystemDlg::OnFamilyClick(SOUI::EventArgs* pEvt) {
  SWindow* clicked = SOUI::sobj_cast<SWindow>(pEvt->sender);
  if (!clicked) return false;
  for (const FamilyButton& f : kFamilies)
    if (SWindow* b = Child(f.name)) b->SetCheck(FALSE);
  clicked->SetCheck(TRUE);
  if (adapter_) {
    adapter_->SetSelectedIndex(0);
    adapter_->SelectFamily(reinterpret_cast<const char*>(clicked->GetUserData()));
    OnInvokeMethod(adapter_->GetCurrentSystem().data.empty() ? "MSG_ID_EMPTY" : "MSG_ID_NOT_EMPTY");
  }
  if (SWindow* view = Child(L"tv_system_image")) view->SetFocus();
  return false;
}

void SelectSystemDlg::OnImageSelected(const SelectedSystemImageInfo& record) {
  result_ = record;
  if (SWindow* text = Child(L"text_selected_system_image"))
    text->SetWindowText(StrUtil::Utf8ViewToWide(record.system_name + " " + record.mirror.mirror_name).c_str());
}
