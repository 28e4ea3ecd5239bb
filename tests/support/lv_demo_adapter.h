// A demonstration adapter for the list view: n rows ("Row i", size, type, date) that keeps the
// multi-selection, moves the selected rows on a drop and reports each selection, column and drag
// call as "adapter OPERATION ARGS" (the view calls are not reported: they come with every paint).
#pragma once
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "uikit/SMCListViewEx.h"

namespace qx::test {

class LvDemoAdapter : public SOUI::TObjRefImpl<SOUI::IMCListAdapterEx> {
 public:
  LvDemoAdapter(int rows, std::function<void(const std::wstring&)> report);
  // The row shown at a position ("Row i" names its first place).
  int RowAt(int position) const { return rows_[static_cast<size_t>(position)]; }
  void SetCount(int rows);
  // The observers' notices.
  void NotifyChanged();
  void NotifyItemChanged(int iItem);
  void NotifyInvalidated();
  int ViewCalls() const { return viewCalls_; }
  // Rows fill their panels from this template name's cells; "" leaves a column without one.
  void SetColumnNames(std::vector<std::wstring> names) { names_ = std::move(names); }
  // Heights measured per row (variable-height lists); empty: 30 for every row.
  void SetHeights(std::vector<int> heights) { heights_ = std::move(heights); }

  void registerDataSetObserver(SOUI::ILvDataSetObserver* observer) override;
  void unregisterDataSetObserver(SOUI::ILvDataSetObserver* observer) override;
  int getCount() override { return static_cast<int>(rows_.size()); }
  void getView(int position, SOUI::SWindow* pItem, pugi::xml_node xmlTemplate) override;
  int getItemViewType(int, DWORD) override { return 0; }
  int getViewTypeCount() override { return 1; }
  void getViewDesiredSize(SIZE* ret, int position, SOUI::SWindow* pItem, const RECT* rcContainer) override;
  bool isEmpty() override { return rows_.empty(); }
  ULONG_PTR getItemData(int position) override { return static_cast<ULONG_PTR>(RowAt(position)); }
  SOUI::SStringW getItemDesc(int position) override;
  void InitByTemplate(pugi::xml_node) override {}
  SOUI::SStringW ColumnNameOf(int iCol) override;
  bool IsColumnVisible(int) override { return true; }
  bool SortByColumn(int iCol, SOUI::SHDSORTFLAG* stFlags, int nCols) override;
  void ToggleItemSelection(int iItem) override;
  void SelectRangeTo(int iItem) override;
  void SelectAll() override;
  void SetCurrentSel(int iItem) override;
  bool IsItemSelected(int iItem) override { return selected_.count(iItem) != 0; }
  void BeginAreaSelection(int iItem) override;
  void ExtendAreaSelection(int iItem) override;
  void SelectionFinished() override { Report(L"SelectionFinished", L""); }
  void MoveSelectionTo(int iItem) override;
  void ClearSelection() override { selected_.clear(); }
  std::vector<int> SelectedItems() override { return std::vector<int>(selected_.begin(), selected_.end()); }
  int SelectedCount() override { return static_cast<int>(selected_.size()); }
  void DragOverItem(SOUI::SItemPanel* pItem) override;

 private:
  void Report(const wchar_t* op, const std::wstring& args);
  void SelectRange(int from, int to);

  std::vector<int> rows_;
  std::set<int> selected_;
  int anchor_ = -1;
  int viewCalls_ = 0;
  std::vector<std::wstring> names_{L"col_name", L"col_size", L"col_type", L"col_date"};
  std::vector<int> heights_;
  std::vector<SOUI::CAutoRefPtr<SOUI::ILvDataSetObserver>> observers_;
  std::function<void(const std::wstring&)> report_;
};

}  // namespace qx::test
