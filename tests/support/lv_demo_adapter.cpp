#include "lv_demo_adapter.h"

#include <algorithm>

namespace qx::test {

LvDemoAdapter::LvDemoAdapter(int rows, std::function<void(const std::wstring&)> report) : report_(std::move(report)) {
  SetCount(rows);
}

void LvDemoAdapter::SetCount(int rows) {
  rows_.resize(static_cast<size_t>(std::max(rows, 0)));
  for (size_t i = 0; i < rows_.size(); ++i) rows_[i] = static_cast<int>(i);
  selected_.clear();
}

void LvDemoAdapter::Report(const wchar_t* op, const std::wstring& args) {
  if (report_) report_(std::wstring(L"adapter ") + op + (args.empty() ? L"" : L" " + args));
}

void LvDemoAdapter::NotifyChanged() {
  for (auto& o : observers_) o->onChanged();
}
void LvDemoAdapter::NotifyItemChanged(int iItem) {
  for (auto& o : observers_) o->OnItemChanged(iItem);
}
void LvDemoAdapter::NotifyInvalidated() {
  for (auto& o : observers_) o->onInvalidated();
}

void LvDemoAdapter::registerDataSetObserver(SOUI::ILvDataSetObserver* observer) { observers_.emplace_back(observer); }

void LvDemoAdapter::unregisterDataSetObserver(SOUI::ILvDataSetObserver* observer) {
  auto it = std::find_if(observers_.begin(), observers_.end(), [&](auto& o) { return o.Get() == observer; });
  if (it != observers_.end()) observers_.erase(it);
}

SOUI::SStringW LvDemoAdapter::getItemDesc(int position) { return L"Row " + std::to_wstring(RowAt(position)); }

void LvDemoAdapter::getView(int position, SOUI::SWindow* pItem, pugi::xml_node xmlTemplate) {
  ++viewCalls_;
  if (pItem->GetChildrenCount() == 0) pItem->InitFromXml(xmlTemplate);
  int row = RowAt(position);
  wchar_t date[16];
  swprintf(date, 16, L"2024-%02d-%02d", row % 12 + 1, row % 28 + 1);
  const std::wstring texts[] = {L"Row " + std::to_wstring(row), std::to_wstring((row + 1) * 1024) + L" KB",
                                row % 2 ? L"Folder" : L"File", date};
  for (size_t c = 0; c < names_.size() && c < 4; ++c)
    if (SOUI::SWindow* cell = pItem->FindChildByName(names_[c])) cell->SetWindowText(texts[c]);
}

void LvDemoAdapter::getViewDesiredSize(SIZE* ret, int position, SOUI::SWindow*, const RECT* rcContainer) {
  int h = heights_.empty() ? 30 : heights_[static_cast<size_t>(RowAt(position)) % heights_.size()];
  *ret = SIZE{rcContainer ? rcContainer->right - rcContainer->left : 0, h};
}

SOUI::SStringW LvDemoAdapter::ColumnNameOf(int iCol) {
  if (iCol < 0 || iCol >= static_cast<int>(names_.size())) return L"";
  return names_[static_cast<size_t>(iCol)];
}

bool LvDemoAdapter::SortByColumn(int iCol, SOUI::SHDSORTFLAG* stFlags, int nCols) {
  Report(L"SortByColumn", std::to_wstring(iCol));
  if (iCol < 0 || iCol >= nCols) return false;
  // Name order both ways; the other columns lose their flag.
  bool up = stFlags[iCol] != SOUI::ST_UP;
  for (int k = 0; k < nCols; ++k) stFlags[k] = SOUI::ST_NULL;
  stFlags[iCol] = up ? SOUI::ST_UP : SOUI::ST_DOWN;
  std::sort(rows_.begin(), rows_.end(), [up](int a, int b) { return up ? a < b : a > b; });
  return true;
}

void LvDemoAdapter::ToggleItemSelection(int iItem) {
  Report(L"ToggleItemSelection", std::to_wstring(iItem));
  if (!selected_.erase(iItem)) selected_.insert(iItem);
  anchor_ = iItem;
}

void LvDemoAdapter::SelectRange(int from, int to) {
  selected_.clear();
  for (int i = std::min(from, to); i <= std::max(from, to); ++i)
    if (i >= 0) selected_.insert(i);
}

void LvDemoAdapter::SelectRangeTo(int iItem) {
  Report(L"SelectRangeTo", std::to_wstring(iItem));
  SelectRange(anchor_ < 0 ? iItem : anchor_, iItem);
}

void LvDemoAdapter::SelectAll() { SelectRange(0, getCount() - 1); }

void LvDemoAdapter::SetCurrentSel(int iItem) {
  Report(L"SetCurrentSel", std::to_wstring(iItem));
  selected_.clear();
  if (iItem >= 0) selected_.insert(iItem);
  anchor_ = iItem;
}

void LvDemoAdapter::BeginAreaSelection(int iItem) {
  Report(L"BeginAreaSelection", std::to_wstring(iItem));
  anchor_ = iItem;
  selected_.clear();
  if (iItem >= 0) selected_.insert(iItem);
}

void LvDemoAdapter::ExtendAreaSelection(int iItem) {
  Report(L"ExtendAreaSelection", std::to_wstring(iItem));
  SelectRange(anchor_ < 0 ? iItem : anchor_, iItem);
}

void LvDemoAdapter::MoveSelectionTo(int iItem) {
  Report(L"MoveSelectionTo", std::to_wstring(iItem));
  if (iItem < 0 || selected_.empty()) return;
  // The selected rows go, in their order, before the row that was at iItem.
  std::vector<int> moved, rest;
  int before = 0;
  for (int i = 0; i < getCount(); ++i) {
    if (selected_.count(i)) {
      moved.push_back(rows_[static_cast<size_t>(i)]);
      if (i < iItem) ++before;
    } else {
      rest.push_back(rows_[static_cast<size_t>(i)]);
    }
  }
  int at = std::clamp(iItem - before, 0, static_cast<int>(rest.size()));
  rest.insert(rest.begin() + at, moved.begin(), moved.end());
  rows_ = rest;
  selected_.clear();
  for (int k = 0; k < static_cast<int>(moved.size()); ++k) selected_.insert(at + k);
  NotifyChanged();
}

void LvDemoAdapter::DragOverItem(SOUI::SItemPanel* pItem) {
  Report(L"DragOverItem", std::to_wstring(static_cast<int>(pItem->GetItemIndex())));
}

}  // namespace qx::test
