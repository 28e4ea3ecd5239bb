// Style sheets: the selector and property subset, the cascade and computed styles.
#pragma once
#include <string>
#include <string_view>
#include <vector>

#include "internal.h"

namespace qx::wke {

struct Compound {
  std::string tag;  // empty or "*": any
  std::string id;
  std::vector<std::string> classes;
  bool hover = false, focus = false;
};
// Compounds from left to right; combinators[i] joins parts[i] and parts[i + 1] (' ' or '>').
struct Selector {
  std::vector<Compound> parts;
  std::vector<char> combinators;
  int specificity = 0;
};
struct Declaration {
  std::string name, value;
  bool important = false;
};
struct Rule {
  Selector selector;
  std::vector<Declaration> declarations;
  size_t order = 0;
};

// A selector list; false when any part is outside the subset (then nothing matches).
bool ParseSelectors(std::string_view text, std::vector<Selector>* out);
bool Matches(const Selector& selector, const Node& element);
// The rules of a style sheet; unsupported selectors go to `skipped` (one line each).
void ParseSheet(std::string_view text, size_t* order, std::vector<Rule>* rules, std::vector<std::string>* skipped);
std::vector<Declaration> ParseDeclarations(std::string_view text);

// Computes every element's style from the rules, the built-in defaults and inline styles.
// Properties outside the subset are reported once each through `skipped`.
void ComputeStyles(Document& document, const std::vector<Rule>& rules, std::vector<std::string>* skipped);

bool ParseColor(std::string_view text, Color* out);

}  // namespace qx::wke
