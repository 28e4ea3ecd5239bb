#include "SystemInfoTileViewAdapter.h"

#include <algorithm>
#include <map>

#include "ByteSizeTime.h"
#include "CpuFeatureInfo.h"
#include "OsFacts.h"
#include "STileView.h"
#include "StringConvert.h"
#include "StringHelper.h"

namespace {

using SOUI::SWindow;

const wchar_t kDefaultClass[] = L"cls_btn_system_image_default";
const wchar_t kSelectedClass[] = L"cls_btn_system_image_selected";

struct EditionSkin {
  const char* marker;
  const wchar_t* skin;
};

const EditionSkin kEditionSkins[] = {
    {"_pro_", L"skin_icon_system_professional"},      {"_professional_", L"skin_icon_system_professional"},
    {"_enterprise_", L"skin_icon_system_enterprise"}, {"_home_", L"skin_icon_system_home"},
    {"_education_", L"skin_icon_system_education"},   {"_ultimate_", L"skin_icon_system_ultimate"},
};

bool SameWord(const std::string& a, const char* b) { return StrToLowerA(a) == b; }

bool IsWin10Or11(const std::string& family) { return SameWord(family, "win10") || SameWord(family, "win11"); }

std::wstring IconSkin(const MirrorInfo& mirror, const std::string& family) {
  const std::string val = StrToLowerA(mirror.mirror_val);
  for (const EditionSkin& e : kEditionSkins)
    if (!val.empty() && val.find(e.marker) != std::string::npos) return e.skin;
  return L"skin_icon_system_image_" + StrUtil::Utf8ViewToWide(family);
}

SWindow* Sender(SOUI::EventArgs* pEvt) { return SOUI::sobj_cast<SWindow>(pEvt->sender); }

SWindow* Find(SWindow* item, const wchar_t* name) { return item ? item->FindChildByName(name) : nullptr; }

// The next window up; an item panel's is the view that shows it.
SWindow* Up(SWindow* w) {
  if (auto* panel = SOUI::sobj_cast<SOUI::SItemPanel>(w)) return panel->GetFrame();
  return w->GetParent();
}

// The tile (its item panel) of a widget inside it.
SWindow* TileOf(SWindow* w) {
  for (; w; w = w->GetParent())
    if (SOUI::sobj_cast<SOUI::SItemPanel>(w)) return w;
  return nullptr;
}

void Show(SWindow* w, bool visible) {
  if (w) w->SetVisible(visible, TRUE);
}

}  // namespace

SystemInfoTileViewAdapter::SystemInfoTileViewAdapter(bool machineRules)
    : gpt_(IsSystemDiskGpt()), machineRules_(machineRules), keywords_(CSrvProduct::DescribeRunningSystem().keywords) {
  std::map<std::wstring, bool> features;
  GetCpuFeatureNames(features);
  auto sse = features.find(L"SSE4.2");
  sse42_ = sse != features.end() && sse->second;
}

int SystemInfoTileViewAdapter::getCount() { return static_cast<int>(current_.data.size()); }

bool SystemInfoTileViewAdapter::HasKeyword(const MirrorInfo& mirror) const {
  const std::string key = MakeImageKey(current_, mirror);
  return std::any_of(keywords_.begin(), keywords_.end(),
                     [&key](const std::string& k) { return !k.empty() && key.find(k) != std::string::npos; });
}

bool SystemInfoTileViewAdapter::KeywordImageFirst(const MirrorInfo& a, const MirrorInfo& b) const {
  return HasKeyword(a) && !HasKeyword(b);
}

std::wstring SystemInfoTileViewAdapter::NotSupportedReason(const MirrorInfo& mirror) const {
  const bool win7 = SameWord(current_.system_val, "win7");
  if (gpt_ && (SameWord(mirror.arch, "x86") || win7)) return L"当前系统所在硬盘是GPT，无法安装32位系统和win7系统";
  if (mirror.mirror_version >= 26100 && !sse42_) return L"检测到当前电脑缺少必要指令集，无法安装win11系统";
  if (!win7) return {};
  try {
    const std::string brand = GetCpuBrandName();
    if (!brand.empty() && !GetCpuGeneration(brand)) return L"检测到当前电脑CPU大于Intel 6th，无法安装win7系统";
  } catch (...) {
    // An unreadable brand leaves the tile installable.
  }
  return {};
}

void SystemInfoTileViewAdapter::DisableTile(SWindow* item, const std::wstring& reason, std::wstring* skin) {
  if (SWindow* button = Find(item, L"btn_system_image")) button->EnableWindow(FALSE, TRUE);
  Show(Find(item, L"chk_system_image"), false);
  Show(Find(item, L"wnd_not_supported"), true);
  if (SWindow* text = Find(item, L"text_reason")) text->SetWindowText(reason.c_str());
  *skin += L"_disable";
  if (SWindow* check = Find(item, L"chk_system_image")) disabled_.insert(static_cast<int>(check->GetUserData()));
}

void SystemInfoTileViewAdapter::StyleSelected(SWindow* button, bool selected) {
  if (!button) return;
  button->SetAttribute(L"class", selected ? kSelectedClass : kDefaultClass, FALSE);
  if (SWindow* check = Find(button, L"chk_system_image")) check->SetCheck(selected);
  button->Invalidate();
}

void SystemInfoTileViewAdapter::Subscribe(SWindow* item) {
  using SOUI::Subscriber;
  using Self = SystemInfoTileViewAdapter;
  if (SWindow* check = Find(item, L"chk_system_image")) {
    check->subscribeEvent(SOUI::EVT_LBUTTONDOWN, Subscriber(&Self::OnCheckMouseDown, this));
    check->subscribeEvent(SOUI::EVT_STATECHANGED, Subscriber(&Self::OnCheckStateChanged, this));
  }
  if (SWindow* button = Find(item, L"btn_system_image")) {
    button->subscribeEvent(SOUI::EVT_CMD, Subscriber(&Self::OnTileCommand, this));
    button->subscribeEvent(SOUI::EVT_MOUSE_HOVER, Subscriber(&Self::OnTileHover, this));
  }
  if (SWindow* tip = Find(item, L"wnd_tip_reason")) {
    tip->subscribeEvent(SOUI::EVT_MOUSE_HOVER, Subscriber(&Self::OnReasonHover, this));
    tip->subscribeEvent(SOUI::EVT_MOUSE_LEAVE, Subscriber(&Self::OnReasonLeave, this));
  }
}

void SystemInfoTileViewAdapter::getView(int position, SWindow* pItem, pugi::xml_node xmlTemplate) {
  if (pItem->GetChildrenCount() == 0) pItem->InitFromXml(xmlTemplate);
  if (position < 0 || position >= getCount()) return;
  const MirrorInfo& mirror = current_.data[position];
  const bool recommended = !keywords_.empty() && IsWin10Or11(current_.system_val) && HasKeyword(mirror);

  SWindow* check = Find(pItem, L"chk_system_image");
  SWindow* button = Find(pItem, L"btn_system_image");
  if (check) check->SetUserData(position);
  if (button) button->SetUserData(position);
  disabled_.erase(position);
  Show(Find(pItem, L"wnd_not_supported_reason"), false);
  Show(check, true);
  Show(Find(pItem, L"wnd_not_supported"), false);
  if (check) check->SetCheck(FALSE);
  if (button) {
    button->EnableWindow(TRUE, TRUE);
    button->SetAttribute(L"class", kDefaultClass, FALSE);
  }

  std::wstring skin = IconSkin(mirror, family_);
  const std::wstring reason = machineRules_ ? NotSupportedReason(mirror) : std::wstring();
  const bool disabled = !reason.empty();
  if (disabled) DisableTile(pItem, reason, &skin);
  if (SWindow* badge = Find(pItem, L"icon_system_image_recommended"))
    badge->SetAttribute(L"visible", recommended && !disabled ? L"1" : L"0", FALSE);
  Subscribe(pItem);

  if (position == selected_) {
    if (disabled) {
      selected_ = position + 1 < getCount() ? position + 1 : -1;
    } else {
      if (check) check->SetCheck(TRUE);
      if (button) button->SetAttribute(L"class", kSelectedClass, FALSE);
      selectedTile_ = button;
      if (callback_)
        callback_(SelectedSystemImageInfo{current_.system_val, current_.system_name, current_.logo_url,
                                          current_.data[selected_]});
    }
  }

  if (SWindow* icon = Find(pItem, L"icon_system_image")) icon->SetAttribute(L"skin", skin.c_str(), FALSE);
  if (SWindow* text = Find(pItem, L"text_display_name"))
    text->SetWindowText(StrUtil::Utf8ViewToWide(mirror.mirror_name).c_str());
  const auto bytes = static_cast<uint64_t>(std::max<int64_t>(mirror.mirror_size, 0));
  if (SWindow* text = Find(pItem, L"text_system_image_size"))
    text->SetWindowText(ByteSize::AutoScale(ByteSize::FromBytes(bytes)).ToString(2).c_str());
  if (SWindow* text = Find(pItem, L"text_system_image_update_time"))
    text->SetWindowText(StrUtil::Utf8ViewToWide(mirror.update_time).c_str());
}

void SystemInfoTileViewAdapter::SetSystems(const std::vector<SystemInfo>& systems) {
  systems_ = systems;
  notifyDataSetChanged();
}

void SystemInfoTileViewAdapter::SelectFamily(const std::string& family) {
  family_ = family;
  auto it = std::find_if(systems_.begin(), systems_.end(),
                         [&family](const SystemInfo& s) { return StrToLowerA(s.system_val) == StrToLowerA(family); });
  selectedTile_ = nullptr;
  if (it == systems_.end()) {
    current_ = SystemInfo();
    selected_ = -1;
    notifyDataSetChanged();
    return;
  }
  current_ = *it;
  if (!keywords_.empty() && IsWin10Or11(family))
    std::stable_sort(current_.data.begin(), current_.data.end(),
                     [this](const MirrorInfo& a, const MirrorInfo& b) { return KeywordImageFirst(a, b); });
  notifyDataSetChanged();
}

void SystemInfoTileViewAdapter::SelectCurrent(const SelectedSystemImageInfo& record) {
  if (record.system_val.empty()) return;
  SelectFamily(StrToLowerA(record.system_val));
  const std::vector<MirrorInfo>& images = current_.data;
  auto found = images.end();
  const std::string val = StrToLowerA(record.mirror.mirror_val);
  if (!val.empty())
    found = std::find_if(images.begin(), images.end(),
                         [&val](const MirrorInfo& m) { return StrToLowerA(m.mirror_val) == val; });
  if (found == images.end() && record.mirror.mirror_index >= 0)
    found = std::find_if(images.begin(), images.end(),
                         [&record](const MirrorInfo& m) { return m.mirror_index == record.mirror.mirror_index; });
  const std::string key = MakeImageKey(record);
  if (found == images.end() && !key.empty())
    found = std::find_if(images.begin(), images.end(),
                         [this, &key](const MirrorInfo& m) { return MakeImageKey(current_, m) == key; });
  if (found != images.end())
    selected_ = static_cast<int>(found - images.begin());
  else if (!images.empty())
    selected_ = 0;
  notifyDataSetChanged();
}

bool SystemInfoTileViewAdapter::OnCheckMouseDown(SOUI::EventArgs* pEvt) {
  SWindow* check = Sender(pEvt);
  if (!check) return false;
  SWindow* button = check->GetParent();
  if (!check->IsChecked() && selectedTile_) {
    StyleSelected(selectedTile_, false);
    selected_ = static_cast<int>(check->GetUserData());
    if (button) button->SetAttribute(L"class", kSelectedClass, FALSE);
  }
  selectedTile_ = button;
  notifyDataSetChanged();
  return false;
}

bool SystemInfoTileViewAdapter::OnCheckStateChanged(SOUI::EventArgs* pEvt) {
  SWindow* check = Sender(pEvt);
  if (!check) return false;
  const int position = static_cast<int>(check->GetUserData());
  if (position == selected_ && !check->IsChecked() && !disabled_.count(position)) check->SetCheck(TRUE);
  return false;
}

bool SystemInfoTileViewAdapter::OnTileCommand(SOUI::EventArgs* pEvt) {
  SWindow* button = Sender(pEvt);
  if (!button) return false;
  selected_ = static_cast<int>(button->GetUserData());
  if (selectedTile_ && selectedTile_ != button) {
    StyleSelected(selectedTile_, false);
    StyleSelected(button, true);
    selectedTile_ = button;
  }
  notifyDataSetChanged();
  return false;
}

bool SystemInfoTileViewAdapter::OnTileHover(SOUI::EventArgs* pEvt) {
  for (SWindow* w = Sender(pEvt); w; w = Up(w)) {
    if (SOUI::sobj_cast<SOUI::STileView>(w)) {
      w->SetFocus();
      break;
    }
  }
  return true;
}

bool SystemInfoTileViewAdapter::OnReasonHover(SOUI::EventArgs* pEvt) {
  Show(Find(TileOf(Sender(pEvt)), L"wnd_not_supported_reason"), true);
  return false;
}

bool SystemInfoTileViewAdapter::OnReasonLeave(SOUI::EventArgs* pEvt) {
  Show(Find(TileOf(Sender(pEvt)), L"wnd_not_supported_reason"), false);
  return false;
}
