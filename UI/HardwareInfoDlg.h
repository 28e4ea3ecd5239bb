// The hardware information dialog: the machine's configuration as cards in a tile view, read from
// WMI by a worker of its own scheduler while the dialog shows a loading state.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "EasyDlgBase.h"
#include "STileView.h"
#include "TaskScheduler.h"
#include "WmiQuery.h"

struct HardwareTileItem {
  std::wstring skin;
  std::wstring title;
  std::wstring content;  // may hold line breaks
};

// Feeds the cards of "tv_hardware_info" from its own copy of the tiles.
class HardwareInfoTileViewAdapter : public SOUI::SAdapterBase {
 public:
  int getCount() override { return static_cast<int>(tiles_.size()); }
  void getView(int position, SOUI::SWindow* pItem, pugi::xml_node xmlTemplate) override;

  void SetTiles(const std::vector<HardwareTileItem>& tiles) { tiles_ = tiles; }
  const std::vector<HardwareTileItem>& GetTiles() const { return tiles_; }

 private:
  std::vector<HardwareTileItem> tiles_;
};

class HardwareInfoDlg : public EasyDlgBase {
 public:
  // The loading animation's timer on the dialog's window.
  static constexpr UINT_PTR kDotsTimer = 1001;

  HardwareInfoDlg();
  // Stops the loader and waits for it before any record it writes goes.
  ~HardwareInfoDlg() override;

  int OnInitDialog(SOUI::SDlgBase* dialog, HWND wnd, LPARAM param) override;
  int OnClose() override { return 1; }
  void OnDestroy() override {}
  int OnConfirm() override { return 1; }
  int OnCancel() override { return 1; }
  void OnTimer(UINT_PTR id) override;
  // 8 from "btn_back" and "wnd_blank", whatever the loader is doing.
  INT_PTR DoModal(HWND owner) override { return EasyDlgBase::DoModal(owner); }

  // "MSG_ID_LOADING", "MSG_ID_LOAD_SUCCESS" and "MSG_ID_LOAD_FAILED", on the UI thread.
  void OnLoadMessage(const std::string& text);

 private:
  // The worker: WMI's records and the cards, then the result to the UI thread unless stopped.
  int32_t LoadHardware(const std::shared_ptr<task_scheduler::Context>& context);
  // The cards of the records, in the dialog's order.
  void BuildTiles();
  bool OnEnd(SOUI::EventArgs* e);
  void ShowStatus(const wchar_t* text, bool loading);
  void SetVisible(const wchar_t* name, bool visible);
  void SetText(const wchar_t* name, const std::wstring& text);

  SOUI::SDlgBase* host_ = nullptr;
  // Held by the tile view, which releases it with its window.
  HardwareInfoTileViewAdapter* adapter_ = nullptr;
  std::wstring dots_;
  // Written by the loader; read on the UI thread only while the loader waits for its delivery.
  std::vector<HardwareTileItem> tiles_;
  BaseBoardInfo board_;
  ComputerSystemInfo computer_;
  BiosInfo bios_;
  ProcessorInfo processor_;
  std::vector<uint64_t> memory_;
  OperatingSystemInfo system_;
  std::vector<VideoControllerInfo> videos_;
  std::vector<NetworkAdapterInfo> networkAdapters_;
  std::vector<LogicalDiskInfo> disks_;
  std::unique_ptr<task_scheduler::Scheduler> scheduler_;
};
