// HTML text into the document tree (gumbo).
#pragma once
#include <string_view>

#include "internal.h"

namespace qx::wke {

// Elements nested deeper than this are kept out of the tree (their text too): outside markup
// cannot make the tree's own walks run out of stack. Layout stops earlier (kMaxLayoutDepth).
inline constexpr int kMaxTreeDepth = 512;
inline constexpr int kMaxLayoutDepth = 256;

// Replaces the document's tree with the parsed page and sets its title.
void ParseDocument(Document& document, std::string_view html);
// Parses a fragment in the context of `parent` and appends its nodes there.
void ParseFragment(Node& parent, std::string_view html);
// The markup of a node's children.
std::string Serialize(const Node& node);

}  // namespace qx::wke
