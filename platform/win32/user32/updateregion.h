// A window's update region: the part of its client area that InvalidateRect marked and no
// ValidateRect took back, kept as a few rectangles in client coordinates.
#pragma once
#include <windows.h>

#include <vector>

namespace qx::win {

class UpdateRegion {
 public:
  // The whole client area, whatever its size when the region is read.
  void AddAll() {
    all_ = true;
    rects_.clear();
  }
  // An empty rectangle adds nothing.
  void Add(const RECT& rc);
  // Takes the rectangle out; client is the client area a whole-area region stands for.
  void Subtract(const RECT& rc, const RECT& client);
  void Clear() {
    all_ = false;
    rects_.clear();
  }
  bool Empty() const { return !all_ && rects_.empty(); }
  // The rectangles inside the client area (they may overlap); none when nothing of it is left.
  std::vector<RECT> Rects(const RECT& client) const;

  // More rectangles than this are joined, those whose joining adds the least area first.
  static constexpr size_t kMaxRects = 16;

 private:
  bool all_ = false;
  std::vector<RECT> rects_;
};

}  // namespace qx::win
