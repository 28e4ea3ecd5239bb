// HTML text into the document tree (gumbo).
#pragma once
#include <string_view>

#include "internal.h"

namespace qx::wke {

// The tree is never deeper than this and one more level of elements (html is 1) and their text: an
// element below that depth attaches to the element at this depth, after the ones before it, as a
// browser's parser attaches it. Text and order stay, and outside markup cannot make the tree's own
// walks run out of stack.
inline constexpr int kMaxTreeDepth = 512;
// Layout goes as deep as the tree does (its elements and their text); its recursion is bounded by it.
inline constexpr int kMaxLayoutDepth = kMaxTreeDepth + 2;

// Replaces the document's tree with the parsed page and sets its title.
void ParseDocument(Document& document, std::string_view html);
// Parses a fragment in the context of `parent` and appends its nodes there.
void ParseFragment(Node& parent, std::string_view html);
// The markup of a node's children.
std::string Serialize(const Node& node);

}  // namespace qx::wke
