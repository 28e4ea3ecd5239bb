#include "html.h"
#include "text.h"

#include <gumbo.h>

#include <cstdlib>
#include <memory>
#include <utility>
#include <vector>

#include "pieces.h"

namespace qx::wke {

namespace {

// Gumbo's memory for one page, all let go at once: gumbo's own clean-up walks its tree
// recursively, as deep as the page nests, and what it frees on the way is a small share.
class GumboArena {
 public:
  GumboArena() = default;
  GumboArena(const GumboArena&) = delete;
  GumboArena& operator=(const GumboArena&) = delete;
  ~GumboArena() {
    for (void* block : blocks_) std::free(block);
  }

  GumboOptions Options() {
    GumboOptions options = kGumboDefaultOptions;
    // Without its error list: each error copies the open-element stack, which made a deeply
    // nested page cost time and memory in the square of its depth.
    options.max_errors = 0;
    options.allocator = [](void* self, size_t size) { return static_cast<GumboArena*>(self)->Allocate(size); };
    options.deallocator = [](void*, void*) {};
    options.userdata = this;
    return options;
  }

 private:
  static constexpr size_t kBlock = 256 << 10;
  static constexpr size_t kAlign = alignof(std::max_align_t);

  void* Allocate(size_t size) {
    size = (size + kAlign - 1) & ~(kAlign - 1);
    if (size > kBlock / 4) return Keep(size);
    if (!next_ || left_ < size) {
      next_ = static_cast<char*>(Keep(kBlock));
      left_ = kBlock;
    }
    void* out = next_;
    next_ += size;
    left_ -= size;
    return out;
  }

  // Gumbo has no answer to a failed allocation: it stops here, as it would in malloc's default.
  void* Keep(size_t size) {
    void* block = std::malloc(size);
    if (!block) std::abort();
    blocks_.push_back(block);
    return block;
  }

  std::vector<void*> blocks_;
  char* next_ = nullptr;
  size_t left_ = 0;
};

std::string TagName(const GumboElement& e) {
  if (e.tag != GUMBO_TAG_UNKNOWN) return gumbo_normalized_tagname(e.tag);
  GumboStringPiece piece = e.original_tag;
  gumbo_tag_from_original_text(&piece);
  return AsciiLower(std::string_view(piece.data, piece.length));
}

bool IsTextNode(const GumboNode& n) {
  return n.type == GUMBO_NODE_TEXT || n.type == GUMBO_NODE_WHITESPACE || n.type == GUMBO_NODE_CDATA;
}

// A page parsed by gumbo, piece by piece (pieces.h), then copied into the document tree. Each
// piece's place in the piece around it is a marker text: a private-use character, a prefix the
// page does not hold, the piece's number and a second private-use character.
class TreeBuilder {
 public:
  // `context`: the element a fragment is parsed in; GUMBO_TAG_LAST parses a whole document.
  TreeBuilder(std::string_view html, GumboTag context) : pieces_(CutPieces(html)) {
    if (pieces_.size() > 1) ChoosePrefix(html);
    for (size_t k = 0; k < pieces_.size(); ++k) {
      const std::string& text = texts_.emplace_back(TextOf(html, pieces_[k]));
      GumboOptions options = arena_.Options();
      const GumboTag tag = k == 0 ? context : gumbo_tag_enum(pieces_[k].context.c_str());
      if (tag != GUMBO_TAG_LAST) {
        options.fragment_context = tag;
        options.fragment_namespace = GUMBO_NAMESPACE_HTML;
      }
      outputs_.push_back(gumbo_parse_with_options(&options, text.data(), text.size()));
    }
    used_.assign(pieces_.size(), false);
  }

  // The root element gumbo made for the page: the html element, or the fragment's holder.
  const GumboNode* Root() const { return outputs_.front() ? outputs_.front()->root : nullptr; }

  // Copies the children of `from` under `to`, which lies `depth` elements deep. Elements deeper
  // than kMaxTreeDepth + 1 attach to the element at kMaxTreeDepth after the ones before them, as a
  // browser's parser attaches them, so text and order stay; text stays where it is. Iterative, so
  // that depth costs no stack.
  void Copy(const GumboNode* from, Node* to, int depth) {
    used_[0] = true;
    work_.push_back({&from->v.element.children, 0, to, depth, {}});
    Drain();
    // A marker the tree builder did not keep as text (the quick reading of the tags missed a
    // comment or a quote): the piece still keeps its text, at the end.
    for (size_t k = 1; k < pieces_.size(); ++k) {
      if (used_[k] || !outputs_[k]) continue;
      used_[k] = true;
      work_.push_back({&outputs_[k]->root->v.element.children, 0, to, depth, {}});
      Drain();
    }
  }

 private:
  struct Frame {
    const GumboVector* children;
    unsigned next;
    Node* to;
    int depth;
    std::string_view text;  // the rest of a text whose marker's piece came first
  };

  void ChoosePrefix(std::string_view html) {
    for (int k = 0;; ++k) {
      prefix_ = "\xEE\x80\x80qxpiece" + std::to_string(k) + ":";  // U+E000
      if (html.find(prefix_) == std::string_view::npos) return;
    }
  }

  std::string Marker(int piece) const { return prefix_ + std::to_string(piece) + "\xEE\x80\x81"; }  // U+E001

  // The piece's text with its inner pieces replaced by their markers.
  std::string TextOf(std::string_view html, const Piece& piece) const {
    std::string text;
    size_t at = piece.begin;
    for (int inner : piece.inner) {
      text.append(html.substr(at, pieces_[inner].begin - at));
      text += Marker(inner);
      at = pieces_[inner].end;
    }
    text.append(html.substr(at, piece.end - at));
    return text;
  }

  void Drain() {
    while (!work_.empty()) {
      Frame& f = work_.back();
      if (!f.text.empty()) {
        AddText(work_.size() - 1, std::exchange(f.text, {}));
      } else if (f.next < f.children->length) {
        AddChild(work_.size() - 1, static_cast<const GumboNode*>(f.children->data[f.next++]));
      } else {
        work_.pop_back();
      }
    }
  }

  void AddChild(size_t frame, const GumboNode* child) {
    if (IsTextNode(*child)) return AddText(frame, child->v.text.text);
    if (child->type != GUMBO_NODE_ELEMENT && child->type != GUMBO_NODE_TEMPLATE) return;
    const Frame& f = work_[frame];
    const bool attachAbove = f.depth > kMaxTreeDepth;
    Node* parent = attachAbove ? f.to->parent : f.to;
    const int depth = attachAbove ? f.depth : f.depth + 1;
    auto element = std::make_unique<Node>(Node::Kind::Element, f.to->document);
    element->tag = TagName(child->v.element);
    const GumboVector& attrs = child->v.element.attributes;
    for (unsigned a = 0; a < attrs.length; ++a) {
      const auto* attr = static_cast<const GumboAttribute*>(attrs.data[a]);
      if (!element->Attribute(attr->name)) element->attributes.emplace_back(attr->name, attr->value);
    }
    if (const auto* value = element->Attribute("value")) element->value = *value;
    Node* made = parent->AppendChild(std::move(element));
    work_.push_back({&child->v.element.children, 0, made, depth, {}});
  }

  // Text up to the first marker; the marker's piece next, then the rest of the text.
  void AddText(size_t frame, std::string_view text) {
    const size_t at = prefix_.empty() ? std::string_view::npos : text.find(prefix_);
    AppendText(work_[frame].to, text.substr(0, at));
    if (at == std::string_view::npos) return;
    size_t end = at + prefix_.size();
    int piece = 0;
    while (end < text.size() && text[end] >= '0' && text[end] <= '9' && piece < (1 << 24))
      piece = piece * 10 + (text[end++] - '0');
    const std::string_view close = "\xEE\x80\x81";
    const bool whole = text.substr(end, close.size()) == close;
    if (whole) end += close.size();
    work_[frame].text = text.substr(whole ? end : at + prefix_.size());
    if (!whole || piece <= 0 || static_cast<size_t>(piece) >= pieces_.size() || used_[piece] || !outputs_[piece])
      return;
    used_[piece] = true;
    const Frame f = work_[frame];
    work_.push_back({&outputs_[piece]->root->v.element.children, 0, f.to, f.depth, {}});
  }

  static void AppendText(Node* to, std::string_view text) {
    if (text.empty()) return;
    auto node = std::make_unique<Node>(Node::Kind::Text, to->document);
    node->text = text;
    to->AppendChild(std::move(node));
  }

  GumboArena arena_;  // the outputs' memory
  std::vector<Piece> pieces_;
  std::vector<std::string> texts_;  // what gumbo parsed: its nodes point into them
  std::vector<GumboOutput*> outputs_;
  std::vector<bool> used_;  // the pieces already copied
  std::string prefix_;      // empty when the page is one piece
  std::vector<Frame> work_;
};

// The raw-text elements keep their text unescaped.
bool IsRawText(const Node& n) { return n.Is("script") || n.Is("style"); }

void Escape(std::string_view text, bool attribute, std::string& out) {
  for (char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += attribute ? "<" : "&lt;";
        break;
      case '>':
        out += attribute ? ">" : "&gt;";
        break;
      case '"':
        out += attribute ? "&quot;" : "\"";
        break;
      default:
        out += c;
    }
  }
}

bool IsVoid(const std::string& tag) {
  static const char* const kVoid[] = {"area",  "base", "br",   "col",   "embed",  "hr",    "img",
                                      "input", "link", "meta", "param", "source", "track", "wbr"};
  for (const char* v : kVoid)
    if (tag == v) return true;
  return false;
}

void SerializeInto(const Node& node, std::string& out) {
  for (const auto& child : node.children) {
    if (child->kind == Node::Kind::Text) {
      if (IsRawText(node))
        out += child->text;
      else
        Escape(child->text, false, out);
      continue;
    }
    out += "<" + child->tag;
    for (const auto& [name, value] : child->attributes) {
      out += " " + name + "=\"";
      Escape(value, true, out);
      out += "\"";
    }
    out += ">";
    if (IsVoid(child->tag)) continue;
    SerializeInto(*child, out);
    out += "</" + child->tag + ">";
  }
}

void FindTitle(Document& document) {
  std::vector<const Node*> work{&document.root};
  while (!work.empty()) {
    const Node* n = work.back();
    work.pop_back();
    if (n->Is("title")) {
      document.title = n->TextContent();
      return;
    }
    for (auto it = n->children.rbegin(); it != n->children.rend(); ++it) work.push_back(it->get());
  }
}

}  // namespace

void ParseDocument(Document& document, std::string_view html) {
  while (!document.root.children.empty()) document.root.RemoveChild(document.root.children.back().get());
  TreeBuilder parsed(html, GUMBO_TAG_LAST);
  const GumboNode* html_node = parsed.Root();
  if (!html_node) return;
  auto root = std::make_unique<Node>(Node::Kind::Element, &document);
  root->tag = "html";
  const GumboVector& attrs = html_node->v.element.attributes;
  for (unsigned a = 0; a < attrs.length; ++a) {
    const auto* attr = static_cast<const GumboAttribute*>(attrs.data[a]);
    root->attributes.emplace_back(attr->name, attr->value);
  }
  Node* made = document.root.AppendChild(std::move(root));
  parsed.Copy(html_node, made, 1);
  FindTitle(document);
}

void ParseFragment(Node& parent, std::string_view html) {
  GumboTag context = parent.IsElement() ? gumbo_tag_enum(parent.tag.c_str()) : GUMBO_TAG_DIV;
  if (context == GUMBO_TAG_UNKNOWN || context == GUMBO_TAG_HTML) context = GUMBO_TAG_DIV;
  TreeBuilder parsed(html, context);
  if (!parsed.Root()) return;
  // The depth counts elements, as the document's parse does (html is 1).
  int depth = 0;
  for (const Node* n = &parent; n && n->IsElement(); n = n->parent) ++depth;
  parsed.Copy(parsed.Root(), &parent, depth);
}

std::string Serialize(const Node& node) {
  std::string out;
  SerializeInto(node, out);
  return out;
}

std::string Node::InnerHtml() const { return Serialize(*this); }

void Node::SetInnerHtml(std::string_view html) {
  while (!children.empty()) RemoveChild(children.back().get());
  ParseFragment(*this, html);
}

}  // namespace qx::wke
