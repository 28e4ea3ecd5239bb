// Deeply nested markup cut into pieces that gumbo parses one at a time. Gumbo's tree builder looks
// through its stack of open elements at every start tag of a block (is a paragraph open?), so a
// page of n nested blocks costs it n * n steps; parsed in pieces no deeper than kCutDepth, it costs
// n * kCutDepth. A piece is the content of one element (its "context"), parsed as a fragment in that
// element's context; the piece around it holds a marker in its place, where the content goes back.
#pragma once
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace qx::wke {

// Deeper than any page a person writes: pages of ordinary depth are parsed whole.
inline constexpr size_t kCutDepth = 256;

struct Piece {
  size_t begin = 0, end = 0;  // its content, a range of the page
  int parent = -1;            // the piece it was cut from; -1 for the whole page
  std::string context;        // the lower-case tag whose content it is (empty for the whole page)
  std::vector<int> inner;     // the pieces cut from it, in the page's order
};

// The pieces of a page: the first is the page itself. The cuts follow a quick reading of the tags
// (comments, raw text, void elements, end tags closing what they name); where that reading and
// the tree builder disagree, only nesting that deep is parsed differently.
std::vector<Piece> CutPieces(std::string_view html);

}  // namespace qx::wke
