#include "HardwareInfoDlg.h"

#include <numeric>

#include "ByteSizeTime.h"

namespace {

using SOUI::SWindow;

constexpr UINT kDotsPeriodMs = 100;
constexpr uint64_t kBytesPerGiB = 1073741824;
constexpr uint64_t kBytesPerMiB = 1048576;
constexpr uint64_t kBitsPerGbit = 1000000000;

std::wstring DecimalText(uint64_t n) { return std::to_wstring(n); }

}  // namespace

void HardwareInfoTileViewAdapter::getView(int position, SWindow* pItem, pugi::xml_node xmlTemplate) {
  if (pItem->GetChildrenCount() == 0) pItem->InitFromXml(xmlTemplate);
  if (position < 0 || position >= getCount()) return;
  const HardwareTileItem& tile = tiles_[static_cast<size_t>(position)];
  SWindow* icon = pItem->FindChildByName(L"img_icon");
  if (icon && !tile.skin.empty()) icon->SetAttribute(L"skin", tile.skin, FALSE);
  if (SWindow* title = pItem->FindChildByName(L"text_title")) title->SetWindowText(tile.title);
  if (SWindow* content = pItem->FindChildByName(L"text_content")) content->SetWindowText(tile.content);
}

HardwareInfoDlg::HardwareInfoDlg() : EasyDlgBase(L"LAYOUT:XML_DLG_HARDWARE_INFO"), scheduler_(MakeTaskScheduler()) {}

HardwareInfoDlg::~HardwareInfoDlg() {
  if (scheduler_) scheduler_->StopAll();
  scheduler_.reset();
}

int HardwareInfoDlg::OnInitDialog(SOUI::SDlgBase* dialog, HWND, LPARAM) {
  host_ = dialog;
  ::SetTimer(host_->m_hWnd, kDotsTimer, kDotsPeriodMs, nullptr);
  auto* view = host_->FindChildByName2<SOUI::STileView>(L"tv_hardware_info");
  SOUI::CAutoRefPtr<HardwareInfoTileViewAdapter> adapter;
  adapter.Attach(new HardwareInfoTileViewAdapter);
  if (view && view->SetAdapter(adapter)) adapter_ = adapter;
  PostToUiThread("MSG_ID_LOADING", [this](std::string text) { OnLoadMessage(text); });
  for (const wchar_t* name : {L"wnd_blank", L"btn_back"})
    if (SWindow* w = host_->FindChildByName(name))
      w->subscribeEvent(SOUI::EVT_CMD, SOUI::Subscriber(&HardwareInfoDlg::OnEnd, this));
  scheduler_->AddTaskNewId([this](std::shared_ptr<task_scheduler::Context> context) { return LoadHardware(context); });
  return 0;
}

bool HardwareInfoDlg::OnEnd(SOUI::EventArgs*) {
  host_->EndDialog(8);
  return true;
}

void HardwareInfoDlg::OnTimer(UINT_PTR id) {
  if (id != kDotsTimer) return;
  dots_ += L".";
  if (dots_.size() > 3) dots_ = L".";
  SetText(L"text_status_ex", dots_);
}

int32_t HardwareInfoDlg::LoadHardware(const std::shared_ptr<task_scheduler::Context>& context) {
  auto query = std::make_unique<CWmiHardwareQuery>();
  const bool connected = query->Init();
  if (connected) {
    query->QueryBaseBoard(board_);
    query->QueryComputerSystem(computer_);
    query->QueryBios(bios_);
    query->QueryProcessor(processor_);
    query->QueryPhysicalMemory(memory_);
    query->QueryOperatingSystem(system_);
    query->QueryVideoControllers(videos_);
    query->QueryNetworkAdapters(networkAdapters_);
    query->QueryLogicalDisks(disks_);
    BuildTiles();
  }
  query->Release();
  query.reset();
  // After the stop the dialog may be going: nothing more reaches it.
  if (context->GetState() != 0) return 0;
  PostToUiThread(connected ? "MSG_ID_LOAD_SUCCESS" : "MSG_ID_LOAD_FAILED",
                 [this](std::string text) { OnLoadMessage(text); });
  return 0;
}

void HardwareInfoDlg::BuildTiles() {
  const uint64_t memory = std::accumulate(memory_.begin(), memory_.end(), uint64_t{0});
  tiles_ = {
      {L"skin_hardware_info_icon_system", L"操作系统",
       system_.Caption + L"\nBuild " + system_.BuildNumber + L" " + system_.OSArchitecture},
      {L"skin_hardware_info_icon_main_board", L"主板信息", board_.Manufacturer + L" " + board_.Product},
      {L"skin_hardware_info_icon_bios_date", L"BIOS日期", bios_.ReleaseDate},
      {L"skin_hardware_info_icon_computer", L"电脑型号",
       computer_.Manufacturer + L" " + computer_.Model + L" " + computer_.Chassis},
      {L"skin_hardware_info_icon_cpu", L"处理器",
       processor_.Name + L" @ " + DecimalText(processor_.MaxClockSpeed) + L" MHz [" +
           DecimalText(processor_.NumberOfCores) + L"核]"},
      {L"skin_hardware_info_icon_bios_version", L"BIOS版本", bios_.SMBIOSBIOSVersion},
      {L"skin_hardware_info_icon_mem", L"内存容量", DecimalText(memory / kBytesPerGiB) + L" GB"},
  };
  if (!videos_.empty()) {
    const VideoControllerInfo& v = videos_.front();
    tiles_.push_back({L"skin_hardware_info_icon_gpu", L"显卡",
                      v.Name + L"\n(" + DecimalText(v.AdapterRAM / kBytesPerMiB) + L" MB)"});
  }
  if (!networkAdapters_.empty()) {
    const NetworkAdapterInfo& n = networkAdapters_.front();
    tiles_.push_back(
        {L"skin_hardware_info_icon_network_card", L"网卡",
         n.NetConnectionID + L"\n[" + n.MACAddress + L"]\n" + DecimalText(n.Speed / kBitsPerGbit) + L" Gbps"});
  }
  for (size_t i = 0; i < disks_.size(); ++i) {
    const LogicalDiskInfo& d = disks_[i];
    const std::wstring label = d.VolumeName.empty() ? L"本地磁盘" : d.VolumeName;
    const std::wstring size = ByteSize::AutoScale(ByteSize::FromBytes(d.Size)).ToString(2);
    tiles_.push_back({L"skin_hardware_info_icon_disk", L"硬盘" + DecimalText(i + 1),
                      d.Name + L" [" + label + L"]\n" + size + L" (" + d.FileSystem + L")"});
  }
}

void HardwareInfoDlg::SetVisible(const wchar_t* name, bool visible) {
  if (SWindow* w = host_->FindChildByName(name)) w->SetAttribute(L"visible", visible ? L"1" : L"0", FALSE);
}

void HardwareInfoDlg::SetText(const wchar_t* name, const std::wstring& text) {
  if (SWindow* w = host_->FindChildByName(name)) w->SetWindowText(text);
}

// The status block in place of the content; the close button only while nothing is loading.
void HardwareInfoDlg::ShowStatus(const wchar_t* text, bool loading) {
  SetVisible(L"wnd_content", false);
  SetVisible(L"wnd_status", true);
  SetText(L"text_status", text);
  if (SWindow* close = host_->FindChildByName(L"btn_close")) close->EnableWindow(loading ? FALSE : TRUE, TRUE);
}

void HardwareInfoDlg::OnLoadMessage(const std::string& text) {
  if (text == "MSG_ID_LOADING") return ShowStatus(L"正在加载硬件信息", true);
  if (text != "MSG_ID_LOAD_SUCCESS" && text != "MSG_ID_LOAD_FAILED") return;
  // The animation ends here, on the UI thread, once the result is shown.
  ::KillTimer(host_->m_hWnd, kDotsTimer);
  SetText(L"text_status_ex", L"");
  if (text == "MSG_ID_LOAD_FAILED") return ShowStatus(L"加载硬件信息失败", false);
  SetVisible(L"wnd_content", true);
  SetVisible(L"wnd_status", false);
  if (SWindow* close = host_->FindChildByName(L"btn_close")) close->EnableWindow(TRUE, TRUE);
  SetText(L"text_system_version",
          L"系统版本：" + system_.Caption + L" Build " + system_.BuildNumber + L" " + system_.OSArchitecture);
  if (adapter_) {
    adapter_->SetTiles(tiles_);
    adapter_->notifyDataSetChanged();
  }
  if (SWindow* view = host_->FindChildByName(L"tv_hardware_info")) view->Invalidate();
}
