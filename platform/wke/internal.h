// The engine's insides shared by its parts: the document tree that HTML parses into, styles and
// layout boxes on its nodes, the view object, and the script host that runs a page's scripts.
// Everything here runs on the view's thread unless a comment says otherwise.
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "wke.h"

namespace qx::wke {

class Document;
class View;

// Straight (not premultiplied) RGBA.
struct Color {
  uint8_t r = 0, g = 0, b = 0, a = 0;
  bool operator==(const Color&) const = default;
};

// Rectangles of layout are in CSS pixels of the document (before scrolling and the view's scale).
struct RectF {
  float x = 0, y = 0, w = 0, h = 0;
  bool Contains(float px, float py) const { return px >= x && py >= y && px < x + w && py < y + h; }
};

struct Edges {
  float top = 0, right = 0, bottom = 0, left = 0;
};

enum class Display { Block, ListItem, Inline, InlineBlock, None };
// Start is the initial value; with left-to-right text only, it lays out as Left.
enum class TextAlign { Start, Left, Center, Right };
enum class ListStyle { None, Disc, Circle, Square, Decimal };

// Blocks and list items: laid out one under the other.
inline bool IsBlockLevel(Display d) { return d == Display::Block || d == Display::ListItem; }
enum class WhiteSpace { Normal, Pre, NoWrap, PreWrap };

// What the cascade left for an element, lengths resolved to CSS pixels. kAuto marks "auto" or
// "none" where a length may be either.
inline constexpr float kAuto = -1;
struct ComputedStyle {
  Display display = Display::Inline;
  bool visible = true;
  float width = kAuto, height = kAuto, minWidth = 0, maxWidth = kAuto;
  Edges margin, padding, border;
  bool marginLeftAuto = false, marginRightAuto = false;
  bool borderBox = false;  // box-sizing: border-box (width and height include padding and border)
  float borderRadius = 0;
  Color borderColor{0, 0, 0, 255};
  Color background;
  Color color{0, 0, 0, 255};
  float fontSize = 16;
  int fontWeight = 400;
  bool italic = false;
  float lineHeight = kAuto;  // kAuto: the font's normal line height
  TextAlign textAlign = TextAlign::Start;
  ListStyle listStyle = ListStyle::Disc;  // the marker of a list item (inherited)
  bool underline = false, lineThrough = false;
  WhiteSpace whiteSpace = WhiteSpace::Normal;
  int cursor = WkeCursorInfoPointer;  // the wkeCursorInfoType the element shows
};

// One node of a document: the document itself, an element or a text run. Children are owned.
class Node {
 public:
  enum class Kind { Document, Element, Text };

  Node(Kind kind, Document* document) : kind(kind), document(document) {}
  ~Node();
  Node(const Node&) = delete;
  Node& operator=(const Node&) = delete;

  const Kind kind;
  Document* const document;
  Node* parent = nullptr;
  std::vector<std::unique_ptr<Node>> children;

  std::string tag;                                              // elements: the lower-case tag name
  std::string text;                                             // text nodes: the text, UTF-8
  std::vector<std::pair<std::string, std::string>> attributes;  // elements, lower-case names

  // Inputs: what the user typed (UTF-8) and the caret as a byte offset into it.
  std::string value;
  size_t caret = 0;

  // Layout's results: the border box; laidOut is false for nodes that were not laid out (display
  // none, too deep, not yet laid out). Style is the engine's; scripts change it through the
  // "style" attribute and classes, then call Document::Changed.
  ComputedStyle style;
  RectF box;
  bool laidOut = false;

  // The script host's own object for this node, if it made one; cleared when the node dies.
  void* scriptPeer = nullptr;

  bool IsElement() const { return kind == Kind::Element; }
  bool Is(std::string_view name) const { return IsElement() && tag == name; }
  const std::string* Attribute(std::string_view name) const;
  void SetAttribute(std::string_view name, std::string_view value);
  void RemoveAttribute(std::string_view name);
  std::string Id() const;
  bool HasClass(std::string_view name) const;

  std::string TextContent() const;
  void SetTextContent(std::string_view text);  // replaces the children with one text node
  std::string InnerHtml() const;
  void SetInnerHtml(std::string_view html);  // parses the fragment in this element's context

  Node* AppendChild(std::unique_ptr<Node> child);
  std::unique_ptr<Node> RemoveChild(Node* child);
};

// A parsed page. The tree changes only on the view's thread.
class Document {
 public:
  explicit Document(View* view);
  ~Document();

  View* const view;
  Node root{Node::Kind::Document, this};
  std::string url;    // the address scripts and relative links resolve against
  std::string title;  // from <title>

  Node* Body() const;
  Node* ElementById(std::string_view id) const;
  // Selector lists of the engine's subset; an unsupported or bad selector gives none (and false).
  Node* QuerySelector(const Node& scope, std::string_view selectors, bool* valid = nullptr) const;
  std::vector<Node*> QuerySelectorAll(const Node& scope, std::string_view selectors, bool* valid = nullptr) const;

  Node* focus() const { return focus_; }
  Node* hover() const { return hover_; }
  // Moves the focus (focus/blur events go to the script host); null blurs.
  void Focus(Node* element);
  // The element under the mouse (:hover matches it and its ancestors).
  void Hover(Node* element);
  // The deepest laid-out element under a point in document CSS pixels, or null.
  Node* HitTest(float x, float y) const;
  // The tree, an attribute or a style changed: styles, layout and paint are redone before the
  // next paint.
  void Changed();

  // Called by Node's destructor so no pointer to a dead node stays behind.
  void Forget(Node* node);

 private:
  Node* focus_ = nullptr;
  Node* hover_ = nullptr;
  friend class View;
};

// A DOM event handed to the script host. The host sets defaultPrevented when a handler asks.
struct Event {
  std::string type;  // "click", "input", "keydown", "keyup", "keypress", "focus", "blur", "load"
  Node* target = nullptr;
  int keyCode = 0;     // key events: the virtual key, or the character for keypress
  float x = 0, y = 0;  // mouse events: document CSS pixels
  bool defaultPrevented = false;
  bool handled = false;  // a listener ran
};

// An asynchronous request for scripts (XMLHttpRequest); the engine applies its own network rules.
struct FetchRequest {
  std::string method = "GET";
  std::string url;  // absolute
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
};
struct FetchResponse {
  bool ok = false;  // false: network error, refused or cancelled (status 0)
  long status = 0;
  std::string contentType;
  std::string body;
};

// The view: one document at a time, its loads, its pixels and its callbacks. Methods listed here
// are what the script host may call; the rest is the engine's.
class View {
 public:
  View();
  ~View();
  View(const View&) = delete;
  View& operator=(const View&) = delete;

  wkeWebView handle() { return reinterpret_cast<wkeWebView>(this); }
  static View* From(wkeWebView handle);  // null for a handle that is not a live view

  Document* document() const;
  std::string Url() const;  // the URL shown (wkeGetURL)
  // Brings the layout up to date, so that geometry read by a script is the current one.
  void LayOutNow();

  // Page-initiated navigation (links, location): asks wkeOnNavigation, then loads in this view.
  void Navigate(const std::string& url);
  // window.open / target="_blank": asks wkeOnCreateView; loads in the view it answers, if any.
  void OpenNew(const std::string& url);
  // Resolves a reference against the document's address; empty when it cannot be resolved.
  std::string Resolve(std::string_view reference) const;
  // True when a script of this document may request url (scheme, host and port match).
  bool SameOrigin(const std::string& url) const;
  // Starts a request off the view's thread; done runs later on the view's thread (never inside this
  // call), unless the view or its document is gone by then.
  void Fetch(FetchRequest request, std::function<void(const FetchResponse&)> done);

  // A console line: to wkeOnConsole's callback and the engine's log.
  void Console(wkeConsoleLevel level, const std::string& text);
  // Asks for RunDueTimers at the layer clock's tick dueMs (GetTickCount64) or later.
  void WakeAt(uint64_t dueMs);
  // Runs a script text now (wkeRunJS and friends go through the host).
  void* scriptState = nullptr;  // the script host's per-view state

  struct Impl;
  Impl& impl() { return *impl_; }

 private:
  std::unique_ptr<Impl> impl_;
};

// The script host: runs a page's scripts and delivers its events. The engine calls it; the
// default does nothing (pages without scripts).
class ScriptHost {
 public:
  virtual ~ScriptHost() = default;
  // A new document replaced the old one (before its scripts run); the old one's objects go.
  virtual void DocumentCreated(View&) {}
  // A <script> element's text (inline or fetched), in document order, during the load.
  virtual void RunScript(View&, const std::string& /*source*/, const std::string& /*sourceUrl*/) {}
  // An event at its target; listeners run and may set defaultPrevented.
  virtual void Dispatch(View&, Event&) {}
  // The clock reached a tick asked for with View::WakeAt.
  virtual void RunDueTimers(View&) {}
  // The view is being destroyed; drop everything kept for it.
  virtual void ViewDestroyed(View&) {}
};

// The one host of the process (static registration by the script part); never null.
ScriptHost& Scripts();
void SetScriptHost(ScriptHost* host);

}  // namespace qx::wke
