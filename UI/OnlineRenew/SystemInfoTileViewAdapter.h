// The tiles of the system selection dialog's "tv_system_image": one per image of the chosen
// family, each marked not supported (with its reason) when this machine cannot install it and the
// machine rules are on, the images that suit the installed Windows marked recommended, one tile
// selected. UI thread only.
#pragma once
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "SAdapter.h"
#include "SEvents.h"
#include "SelectedSystem.h"

class SystemInfoTileViewAdapter : public SOUI::SAdapterBase {
 public:
  using SelectCallback = std::function<void(const SelectedSystemImageInfo&)>;

  // Reads the system disk's style, the processor's SSE4.2 flag and the running system's keywords.
  explicit SystemInfoTileViewAdapter(bool machineRules);
  ~SystemInfoTileViewAdapter() override = default;

  int getCount() override;
  void getView(int position, SOUI::SWindow* pItem, pugi::xml_node xmlTemplate) override;

  void SetSystems(const std::vector<SystemInfo>& systems);
  // The first system of that family word (any case) becomes current; none empties the tiles.
  void SelectFamily(const std::string& family);
  // Selects the record's image: by mirror_val, else mirror_index, else identity text.
  void SelectCurrent(const SelectedSystemImageInfo& record);
  void SetSelectedIndex(int index) { selected_ = index; }
  int GetSelectedIndex() const { return selected_; }
  const SystemInfo& GetCurrentSystem() const { return current_; }
  void SetSelectCallback(SelectCallback callback) { callback_ = std::move(callback); }

  // An image whose identity text holds a keyword goes before one whose text holds none.
  bool KeywordImageFirst(const MirrorInfo& a, const MirrorInfo& b) const;
  // The tile cannot be installed here: disabled, its reason shown, the icon's disabled skin.
  void DisableTile(SOUI::SWindow* item, const std::wstring& reason, std::wstring* skin);

  bool OnCheckMouseDown(SOUI::EventArgs* pEvt);
  bool OnCheckStateChanged(SOUI::EventArgs* pEvt);
  bool OnTileCommand(SOUI::EventArgs* pEvt);
  bool OnTileHover(SOUI::EventArgs* pEvt);
  bool OnReasonHover(SOUI::EventArgs* pEvt);
  bool OnReasonLeave(SOUI::EventArgs* pEvt);

 private:
  bool HasKeyword(const MirrorInfo& mirror) const;
  // The first rule this machine breaks for the image; empty when it can be installed.
  std::wstring NotSupportedReason(const MirrorInfo& mirror) const;
  void Subscribe(SOUI::SWindow* item);
  void StyleSelected(SOUI::SWindow* button, bool selected);

  std::vector<SystemInfo> systems_;
  SystemInfo current_;
  std::string family_;
  int selected_ = 0;
  SOUI::SWindow* selectedTile_ = nullptr;
  bool gpt_ = false;
  bool machineRules_;
  bool sse42_ = false;
  SelectCallback callback_;
  std::vector<std::string> keywords_;
  std::set<int> disabled_;  // positions filled as not supported
};
