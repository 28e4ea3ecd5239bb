// Data sources of virtual lists: the adapter, its observer, the adapters' common base, and the row
// locators that turn row heights into positions.
#pragma once
#include <vector>

#include "SLayout.h"
#include "SObjRef.h"

namespace SOUI {

class SWindow;

// Told when the data behind an adapter changed.
struct ILvDataSetObserver : IObjRef {
  virtual void onChanged() = 0;
  virtual void onInvalidated() = 0;
  virtual void OnItemChanged(int iItem) = 0;
};

// What a list view asks of its data.
struct ILvAdapter : IObjRef {
  virtual void registerDataSetObserver(ILvDataSetObserver* observer) = 0;
  virtual void unregisterDataSetObserver(ILvDataSetObserver* observer) = 0;
  virtual int getCount() = 0;
  // Fills the row's window (made from the template when it has no children yet).
  virtual void getView(int position, SWindow* pItem, pugi::xml_node xmlTemplate) = 0;
  virtual int getItemViewType(int position, DWORD dwState) = 0;
  virtual int getViewTypeCount() = 0;
  virtual void getViewDesiredSize(SIZE* ret, int position, SWindow* pItem, const RECT* rcContainer) = 0;
  virtual bool isEmpty() = 0;
  virtual ULONG_PTR getItemData(int position) = 0;
  virtual SStringW getItemDesc(int position) = 0;
  virtual void InitByTemplate(pugi::xml_node xmlTemplate) = 0;
};

// What most adapters share: the observers kept (a reference each) and told, one view type, an
// item that asks for its own size. A concrete adapter gives its count and fills its items.
class SAdapterBase : public TObjRefImpl<ILvAdapter> {
 public:
  // The views ask for their items again.
  void notifyDataSetChanged();
  // The views drop what they show and rebuild at their next paint.
  void notifyDataSetInvalidated();
  void notifyItemDataChanged(int iItem);

  void registerDataSetObserver(ILvDataSetObserver* observer) override;
  void unregisterDataSetObserver(ILvDataSetObserver* observer) override;
  void getView(int position, SWindow* pItem, pugi::xml_node xmlTemplate) override;
  int getItemViewType(int position, DWORD dwState) override;
  int getViewTypeCount() override { return 1; }
  // The item's own desired size at the container's width.
  void getViewDesiredSize(SIZE* ret, int position, SWindow* pItem, const RECT* rcContainer) override;
  bool isEmpty() override { return getCount() <= 0; }
  ULONG_PTR getItemData(int position) override;
  SStringW getItemDesc(int position) override;
  void InitByTemplate(pugi::xml_node xmlTemplate) override;

 private:
  template <class Notice>
  void Tell(Notice notice);

  std::vector<CAutoRefPtr<ILvDataSetObserver>> observers_;
};

// Row positions of a list (content pixels from the top). A row's step is its height and the
// divider below it.
struct IListViewItemLocator : IObjRef {
  virtual void SetAdapter(ILvAdapter* pAdapter) = 0;
  virtual void OnDataSetChanged() = 0;
  virtual bool IsFixHeight() const = 0;
  virtual int GetItemHeight(int iItem) const = 0;
  // Ignored for fixed heights.
  virtual void SetItemHeight(int iItem, int nHeight) = 0;
  virtual int GetTotalHeight() = 0;
  virtual int Item2Position(int iItem) = 0;
  // The row whose step holds the position; -1 past the last row or without rows.
  virtual int Position2Item(int position) = 0;
  virtual int GetScrollLineSize() const = 0;
  virtual int GetDividerSize() const = 0;
  virtual void SetScale(int nScale) = 0;
};

// Every row of one height.
class SListViewItemLocatorFix : public TObjRefImpl<IListViewItemLocator> {
 public:
  SListViewItemLocatorFix(SLayoutSize nItemHei, SLayoutSize nDividerSize = SLayoutSize());
  void SetAdapter(ILvAdapter* pAdapter) override { m_adapter = pAdapter; }
  void OnDataSetChanged() override {}
  bool IsFixHeight() const override { return true; }
  int GetItemHeight(int) const override { return m_nItemHeight.toPixelSize(m_nScale); }
  void SetItemHeight(int, int) override {}
  int GetTotalHeight() override;
  int Item2Position(int iItem) override;
  int Position2Item(int position) override;
  int GetScrollLineSize() const override { return GetItemHeight(0); }
  int GetDividerSize() const override { return m_nDividerSize.toPixelSize(m_nScale); }
  void SetScale(int nScale) override { m_nScale = nScale; }

 protected:
  int Step() const { return GetItemHeight(0) + GetDividerSize(); }
  int Count() const;
  SLayoutSize m_nItemHeight, m_nDividerSize;
  int m_nScale = 100;
  CAutoRefPtr<ILvAdapter> m_adapter;
};

// Rows of a default height until a height is set for one; positions are prefix sums kept in a
// Fenwick tree, so looking a row or a position up takes logarithmic time.
class SListViewItemLocatorFlex : public TObjRefImpl<IListViewItemLocator> {
 public:
  SListViewItemLocatorFlex(SLayoutSize nItemHei, SLayoutSize nDividerSize = SLayoutSize());
  void SetAdapter(ILvAdapter* pAdapter) override;
  // The stored heights go: rows are measured again.
  void OnDataSetChanged() override;
  bool IsFixHeight() const override { return false; }
  int GetItemHeight(int iItem) const override;
  void SetItemHeight(int iItem, int nHeight) override;
  int GetTotalHeight() override;
  int Item2Position(int iItem) override;
  int Position2Item(int position) override;
  int GetScrollLineSize() const override { return DefHeight(); }
  int GetDividerSize() const override { return m_nDividerSize.toPixelSize(m_nScale); }
  void SetScale(int nScale) override;

 protected:
  int DefHeight() const { return m_nItemHeight.toPixelSize(m_nScale); }
  // The steps of the rows before iItem.
  long long Prefix(int iItem) const;
  void AddStep(int iItem, long long delta);
  void Rebuild();

  SLayoutSize m_nItemHeight, m_nDividerSize;
  int m_nScale = 100;
  CAutoRefPtr<ILvAdapter> m_adapter;
  std::vector<int> m_heights;     // -1: the default
  std::vector<long long> m_tree;  // Fenwick tree of the steps, 1-based
};

}  // namespace SOUI
