// The adapters' common base: the observer list and the defaults a concrete adapter leaves alone.
#include <algorithm>

#include "SAdapter.h"
#include "SWnd.h"

namespace SOUI {

template <class Notice>
void SAdapterBase::Tell(Notice notice) {
  // A copy: an observer may unregister itself, or another one, while it is told.
  std::vector<CAutoRefPtr<ILvDataSetObserver>> told = observers_;
  for (auto& observer : told)
    if (std::find(observers_.begin(), observers_.end(), observer) != observers_.end()) notice(observer.Get());
}

void SAdapterBase::notifyDataSetChanged() {
  Tell([](ILvDataSetObserver* o) { o->onChanged(); });
}

void SAdapterBase::notifyDataSetInvalidated() {
  Tell([](ILvDataSetObserver* o) { o->onInvalidated(); });
}

void SAdapterBase::notifyItemDataChanged(int iItem) {
  Tell([iItem](ILvDataSetObserver* o) { o->OnItemChanged(iItem); });
}

void SAdapterBase::registerDataSetObserver(ILvDataSetObserver* observer) {
  if (!observer || std::find(observers_.begin(), observers_.end(), observer) != observers_.end()) return;
  observers_.emplace_back(observer);
}

void SAdapterBase::unregisterDataSetObserver(ILvDataSetObserver* observer) {
  auto it = std::find(observers_.begin(), observers_.end(), observer);
  if (it != observers_.end()) observers_.erase(it);
}

void SAdapterBase::getView(int, SWindow* pItem, pugi::xml_node xmlTemplate) {
  if (pItem->GetChildrenCount() == 0) pItem->InitFromXml(xmlTemplate);
}

int SAdapterBase::getItemViewType(int, DWORD) { return 0; }

void SAdapterBase::getViewDesiredSize(SIZE* ret, int, SWindow* pItem, const RECT* rcContainer) {
  const int width = rcContainer ? static_cast<int>(rcContainer->right - rcContainer->left) : -1;
  *ret = pItem->GetDesiredSize(width, -1);
}

ULONG_PTR SAdapterBase::getItemData(int) { return 0; }

SStringW SAdapterBase::getItemDesc(int) { return L""; }

void SAdapterBase::InitByTemplate(pugi::xml_node) {}

}  // namespace SOUI
