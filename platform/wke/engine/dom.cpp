// The document tree's own operations: attributes, text, children and lookups.
#include <algorithm>

#include "internal.h"

namespace qx::wke {

namespace {

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }

template <typename Visit>
bool Walk(const Node& node, Visit& visit) {
  for (const auto& child : node.children) {
    if (visit(*child) || Walk(*child, visit)) return true;
  }
  return false;
}

void AppendText(const Node& node, std::string& out) {
  if (node.kind == Node::Kind::Text) out += node.text;
  for (const auto& child : node.children) AppendText(*child, out);
}

}  // namespace

Node::~Node() {
  children.clear();
  if (document && kind != Kind::Document) document->Forget(this);
}

const std::string* Node::Attribute(std::string_view name) const {
  for (const auto& [key, value] : attributes)
    if (key == name) return &value;
  return nullptr;
}

void Node::SetAttribute(std::string_view name, std::string_view value) {
  for (auto& [key, old] : attributes) {
    if (key == name) {
      old = value;
      return;
    }
  }
  attributes.emplace_back(name, value);
}

void Node::RemoveAttribute(std::string_view name) {
  std::erase_if(attributes, [&](const auto& a) { return a.first == name; });
}

std::string Node::Id() const {
  const auto* id = Attribute("id");
  return id ? *id : std::string();
}

bool Node::HasClass(std::string_view name) const {
  const auto* classes = Attribute("class");
  if (!classes || name.empty()) return false;
  std::string_view rest = *classes;
  while (!rest.empty()) {
    size_t start = 0;
    while (start < rest.size() && IsSpace(rest[start])) ++start;
    size_t end = start;
    while (end < rest.size() && !IsSpace(rest[end])) ++end;
    if (rest.substr(start, end - start) == name) return true;
    rest.remove_prefix(end);
  }
  return false;
}

std::string Node::TextContent() const {
  if (kind == Kind::Text) return text;
  std::string out;
  AppendText(*this, out);
  return out;
}

void Node::SetTextContent(std::string_view value) {
  if (kind == Kind::Text) {
    text = value;
    return;
  }
  while (!children.empty()) RemoveChild(children.back().get());
  if (value.empty()) return;
  auto child = std::make_unique<Node>(Kind::Text, document);
  child->text = value;
  AppendChild(std::move(child));
}

Node* Node::AppendChild(std::unique_ptr<Node> child) {
  child->parent = this;
  children.push_back(std::move(child));
  return children.back().get();
}

std::unique_ptr<Node> Node::RemoveChild(Node* child) {
  auto it = std::find_if(children.begin(), children.end(), [&](const auto& c) { return c.get() == child; });
  if (it == children.end()) return nullptr;
  auto owned = std::move(*it);
  children.erase(it);
  owned->parent = nullptr;
  return owned;
}

Document::Document(View* view) : view(view) {}

Document::~Document() {
  root.children.clear();
  focus_ = hover_ = nullptr;
}

Node* Document::Body() const {
  Node* found = nullptr;
  auto visit = [&](const Node& n) {
    if (n.Is("body")) found = const_cast<Node*>(&n);
    return found != nullptr;
  };
  Walk(root, visit);
  return found;
}

Node* Document::ElementById(std::string_view id) const {
  if (id.empty()) return nullptr;
  Node* found = nullptr;
  auto visit = [&](const Node& n) {
    if (n.IsElement() && n.Id() == id) found = const_cast<Node*>(&n);
    return found != nullptr;
  };
  Walk(root, visit);
  return found;
}

void Document::Forget(Node* node) {
  if (focus_ == node) focus_ = nullptr;
  if (hover_ == node) hover_ = nullptr;
}

}  // namespace qx::wke
