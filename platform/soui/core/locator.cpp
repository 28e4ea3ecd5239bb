// Row locators: fixed heights by multiplication, variable heights by a Fenwick tree of steps.
#include <algorithm>

#include "SAdapter.h"

namespace SOUI {

// ---- SListViewItemLocatorFix

SListViewItemLocatorFix::SListViewItemLocatorFix(SLayoutSize nItemHei, SLayoutSize nDividerSize)
    : m_nItemHeight(nItemHei), m_nDividerSize(nDividerSize) {}

int SListViewItemLocatorFix::Count() const { return m_adapter ? std::max(m_adapter->getCount(), 0) : 0; }

int SListViewItemLocatorFix::GetTotalHeight() { return std::max(Step(), 0) * Count(); }

int SListViewItemLocatorFix::Item2Position(int iItem) { return std::max(Step(), 0) * iItem; }

int SListViewItemLocatorFix::Position2Item(int position) {
  // A step of 0 (no height, no divider) holds no position.
  if (Step() <= 0 || position < 0) return -1;
  int item = position / Step();
  return item < Count() ? item : -1;
}

// ---- SListViewItemLocatorFlex

SListViewItemLocatorFlex::SListViewItemLocatorFlex(SLayoutSize nItemHei, SLayoutSize nDividerSize)
    : m_nItemHeight(nItemHei), m_nDividerSize(nDividerSize) {}

void SListViewItemLocatorFlex::SetAdapter(ILvAdapter* pAdapter) {
  m_adapter = pAdapter;
  OnDataSetChanged();
}

void SListViewItemLocatorFlex::OnDataSetChanged() {
  int n = m_adapter ? std::max(m_adapter->getCount(), 0) : 0;
  m_heights.assign(static_cast<size_t>(n), -1);
  Rebuild();
}

void SListViewItemLocatorFlex::SetScale(int nScale) {
  m_nScale = nScale;
  Rebuild();
}

void SListViewItemLocatorFlex::Rebuild() {
  // Linear construction: each node adds itself to its parent.
  size_t n = m_heights.size();
  m_tree.assign(n + 1, 0);
  int div = GetDividerSize();
  for (size_t i = 1; i <= n; ++i) {
    m_tree[i] += (m_heights[i - 1] < 0 ? DefHeight() : m_heights[i - 1]) + div;
    size_t parent = i + (i & (~i + 1));
    if (parent <= n) m_tree[parent] += m_tree[i];
  }
}

long long SListViewItemLocatorFlex::Prefix(int iItem) const {
  long long sum = 0;
  for (size_t i = std::min(static_cast<size_t>(std::max(iItem, 0)), m_heights.size()); i > 0; i &= i - 1)
    sum += m_tree[i];
  return sum;
}

void SListViewItemLocatorFlex::AddStep(int iItem, long long delta) {
  for (size_t i = static_cast<size_t>(iItem) + 1; i < m_tree.size(); i += i & (~i + 1)) m_tree[i] += delta;
}

int SListViewItemLocatorFlex::GetItemHeight(int iItem) const {
  if (iItem < 0 || iItem >= static_cast<int>(m_heights.size()) || m_heights[iItem] < 0) return DefHeight();
  return m_heights[iItem];
}

void SListViewItemLocatorFlex::SetItemHeight(int iItem, int nHeight) {
  if (iItem < 0 || iItem >= static_cast<int>(m_heights.size())) return;
  nHeight = std::max(nHeight, 0);
  AddStep(iItem, static_cast<long long>(nHeight) - GetItemHeight(iItem));
  m_heights[iItem] = nHeight;
}

int SListViewItemLocatorFlex::GetTotalHeight() {
  return static_cast<int>(std::min<long long>(Prefix(static_cast<int>(m_heights.size())), 0x7FFFFFFF));
}

int SListViewItemLocatorFlex::Item2Position(int iItem) {
  if (iItem > static_cast<int>(m_heights.size())) {
    // Past the rows: default steps beyond the end.
    long long extra =
        static_cast<long long>(iItem - static_cast<int>(m_heights.size())) * (DefHeight() + GetDividerSize());
    return static_cast<int>(std::min<long long>(Prefix(static_cast<int>(m_heights.size())) + extra, 0x7FFFFFFF));
  }
  return static_cast<int>(std::min<long long>(Prefix(iItem), 0x7FFFFFFF));
}

int SListViewItemLocatorFlex::Position2Item(int position) {
  if (position < 0 || m_heights.empty()) return -1;
  // Descend the tree: the most rows whose steps together stay at or below the position.
  size_t n = m_heights.size(), idx = 0, bit = 1;
  while (bit * 2 <= n) bit *= 2;
  long long rest = position;
  for (; bit > 0; bit /= 2) {
    if (idx + bit <= n && m_tree[idx + bit] <= rest) {
      idx += bit;
      rest -= m_tree[idx];
    }
  }
  return idx < n ? static_cast<int>(idx) : -1;
}

}  // namespace SOUI
