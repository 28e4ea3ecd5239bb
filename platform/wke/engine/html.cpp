#include "html.h"
#include "text.h"

#include <gumbo.h>

#include <memory>

namespace qx::wke {

namespace {

struct Output {
  GumboOutput* out;
  const GumboOptions* options;
  ~Output() { gumbo_destroy_output(options, out); }
};

std::string TagName(const GumboElement& e) {
  if (e.tag != GUMBO_TAG_UNKNOWN) return gumbo_normalized_tagname(e.tag);
  GumboStringPiece piece = e.original_tag;
  gumbo_tag_from_original_text(&piece);
  return AsciiLower(std::string_view(piece.data, piece.length));
}

// Copies gumbo's children of `from` under `to`, iteratively so that depth costs no stack.
void Copy(const GumboNode* from, Node* to, int depth) {
  struct Step {
    const GumboNode* from;
    Node* to;
    int depth;
  };
  std::vector<Step> work{{from, to, depth}};
  while (!work.empty()) {
    Step step = work.back();
    work.pop_back();
    const GumboVector& children = step.from->v.element.children;
    std::vector<Step> later;
    for (unsigned i = 0; i < children.length; ++i) {
      const auto* child = static_cast<const GumboNode*>(children.data[i]);
      if (child->type == GUMBO_NODE_TEXT || child->type == GUMBO_NODE_WHITESPACE || child->type == GUMBO_NODE_CDATA) {
        auto text = std::make_unique<Node>(Node::Kind::Text, step.to->document);
        text->text = child->v.text.text;
        step.to->AppendChild(std::move(text));
      } else if ((child->type == GUMBO_NODE_ELEMENT || child->type == GUMBO_NODE_TEMPLATE) &&
                 step.depth < kMaxTreeDepth) {
        auto element = std::make_unique<Node>(Node::Kind::Element, step.to->document);
        element->tag = TagName(child->v.element);
        const GumboVector& attrs = child->v.element.attributes;
        for (unsigned a = 0; a < attrs.length; ++a) {
          const auto* attr = static_cast<const GumboAttribute*>(attrs.data[a]);
          if (!element->Attribute(attr->name)) element->attributes.emplace_back(attr->name, attr->value);
        }
        if (const auto* value = element->Attribute("value")) element->value = *value;
        Node* made = step.to->AppendChild(std::move(element));
        later.push_back({child, made, step.depth + 1});
      }
    }
    work.insert(work.end(), later.rbegin(), later.rend());
  }
}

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

// Gumbo's options without its error list: each error copies the open-element stack, which
// made a deeply nested page cost time and memory in the square of its depth.
GumboOptions Options() {
  GumboOptions options = kGumboDefaultOptions;
  options.max_errors = 0;
  return options;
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
  const GumboOptions options = Options();
  Output parsed{gumbo_parse_with_options(&options, html.data(), html.size()), &options};
  if (!parsed.out) return;
  auto root = std::make_unique<Node>(Node::Kind::Element, &document);
  root->tag = "html";
  const GumboNode* html_node = parsed.out->root;
  const GumboVector& attrs = html_node->v.element.attributes;
  for (unsigned a = 0; a < attrs.length; ++a) {
    const auto* attr = static_cast<const GumboAttribute*>(attrs.data[a]);
    root->attributes.emplace_back(attr->name, attr->value);
  }
  Node* made = document.root.AppendChild(std::move(root));
  Copy(html_node, made, 1);
  FindTitle(document);
}

void ParseFragment(Node& parent, std::string_view html) {
  GumboOptions options = Options();
  options.fragment_context = parent.IsElement() ? gumbo_tag_enum(parent.tag.c_str()) : GUMBO_TAG_DIV;
  if (options.fragment_context == GUMBO_TAG_UNKNOWN || options.fragment_context == GUMBO_TAG_HTML)
    options.fragment_context = GUMBO_TAG_DIV;
  options.fragment_namespace = GUMBO_NAMESPACE_HTML;
  Output parsed{gumbo_parse_with_options(&options, html.data(), html.size()), &options};
  if (!parsed.out) return;
  int depth = 0;
  for (const Node* n = &parent; n; n = n->parent) ++depth;
  Copy(parsed.out->root, &parent, depth);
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
