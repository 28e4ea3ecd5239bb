// A window's update region as a short list of rectangles.
#include "updateregion.h"

#include <algorithm>
#include <cstdint>

namespace qx::win {

namespace {

bool IsEmpty(const RECT& r) { return r.right <= r.left || r.bottom <= r.top; }
int64_t Area(const RECT& r) { return IsEmpty(r) ? 0 : int64_t{r.right - r.left} * (r.bottom - r.top); }
RECT Join(const RECT& a, const RECT& b) {
  return RECT{std::min(a.left, b.left), std::min(a.top, b.top), std::max(a.right, b.right),
              std::max(a.bottom, b.bottom)};
}
RECT Meet(const RECT& a, const RECT& b) {
  return RECT{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
              std::min(a.bottom, b.bottom)};
}
bool Contains(const RECT& outer, const RECT& inner) {
  return outer.left <= inner.left && outer.top <= inner.top && outer.right >= inner.right &&
         outer.bottom >= inner.bottom;
}
// Overlapping or sharing an edge.
bool Touch(const RECT& a, const RECT& b) {
  return a.left <= b.right && b.left <= a.right && a.top <= b.bottom && b.top <= a.bottom;
}
// Joined, the two cover no more than apart (overlap aside): nothing is painted twice for it.
bool FreeToJoin(const RECT& a, const RECT& b) { return Touch(a, b) && Area(Join(a, b)) <= Area(a) + Area(b); }

// Joins the pair whose bounding box adds the least area.
void JoinCheapest(std::vector<RECT>& rects) {
  size_t bi = 0, bj = 1;
  int64_t best = INT64_MAX;
  for (size_t i = 0; i < rects.size(); ++i)
    for (size_t j = i + 1; j < rects.size(); ++j) {
      const int64_t extra = Area(Join(rects[i], rects[j])) - Area(rects[i]) - Area(rects[j]);
      if (extra < best) best = extra, bi = i, bj = j;
    }
  rects[bi] = Join(rects[bi], rects[bj]);
  rects.erase(rects.begin() + static_cast<ptrdiff_t>(bj));
}

}  // namespace

void UpdateRegion::Add(const RECT& rc) {
  if (all_ || IsEmpty(rc)) return;
  RECT r = rc;
  for (bool grew = true; grew;) {
    grew = false;
    for (auto it = rects_.begin(); it != rects_.end();) {
      if (Contains(*it, r)) return;
      if (Contains(r, *it)) {
        it = rects_.erase(it);
      } else if (FreeToJoin(*it, r)) {
        r = Join(*it, r);
        rects_.erase(it);
        grew = true;
        break;
      } else {
        ++it;
      }
    }
  }
  rects_.push_back(r);
  while (rects_.size() > kMaxRects) JoinCheapest(rects_);
}

void UpdateRegion::Subtract(const RECT& rc, const RECT& client) {
  if (IsEmpty(rc) || Empty()) return;
  if (all_) {
    all_ = false;
    rects_.assign(1, client);
  }
  std::vector<RECT> left;
  for (const RECT& e : rects_) {
    const RECT cut = Meet(e, rc);
    if (IsEmpty(cut)) {
      left.push_back(e);
      continue;
    }
    // What is left of e: the bands above and below the cut, and beside it.
    const RECT pieces[] = {{e.left, e.top, e.right, cut.top},
                           {e.left, cut.bottom, e.right, e.bottom},
                           {e.left, cut.top, cut.left, cut.bottom},
                           {cut.right, cut.top, e.right, cut.bottom}};
    for (const RECT& p : pieces)
      if (!IsEmpty(p)) left.push_back(p);
  }
  rects_ = std::move(left);
  while (rects_.size() > kMaxRects) JoinCheapest(rects_);
}

std::vector<RECT> UpdateRegion::Rects(const RECT& client) const {
  if (all_) return IsEmpty(client) ? std::vector<RECT>{} : std::vector<RECT>{client};
  std::vector<RECT> out;
  for (const RECT& r : rects_) {
    const RECT in = Meet(r, client);
    if (!IsEmpty(in)) out.push_back(in);
  }
  return out;
}

}  // namespace qx::win
