// Input: the mouse to the element under it (hover, press, click, links), keys to the focus
// (typing into text controls), the wheel scrolling a taller document, the caret and the cursor.
#include <algorithm>

#include "paint.h"
#include "url.h"
#include "view.h"
#include "text.h"

namespace qx::wke {

namespace {

constexpr UINT kMouseMove = 0x0200, kLeftDown = 0x0201, kLeftUp = 0x0202, kMouseLeave = 0x02A3;
constexpr float kWheelStep = 53;  // CSS pixels per notch (120)

bool IsTextInput(const Node* n) {
  if (!n || !n->Is("input")) return false;
  const auto* type = n->Attribute("type");
  if (!type) return true;
  const std::string t = AsciiLower(*type);
  return t == "text" || t == "password" || t.empty() || t == "email" || t == "tel" || t == "number" || t == "search";
}

bool Focusable(const Node& n) {
  return n.Is("input") || n.Is("button") || (n.Is("a") && n.Attribute("href")) || n.Attribute("tabindex");
}

Node* FocusTarget(Node* n) {
  for (; n; n = n->parent)
    if (n->IsElement() && Focusable(*n)) return n;
  return nullptr;
}

void Ensure(View::Impl& v) {
  if (v.layoutDirty) PaintNow(v);
}

// Runs the host's listeners; false when the view died meanwhile.
bool Fire(View::Impl& v, Event& e) {
  View* self = v.self;
  Scripts().Dispatch(*self, e);
  return View::From(self->handle()) == self;
}

// A click's default action: links navigate (a "#" link never does; target=_blank opens a view).
void Activate(View::Impl& v, Node* target) {
  for (Node* n = target; n; n = n->parent) {
    if (!n->Is("a")) continue;
    const auto* href = n->Attribute("href");
    if (!href || href->empty() || (*href)[0] == '#') return;
    const auto* where = n->Attribute("target");
    if (where && *where == "_blank")
      v.self->OpenNew(*href);
    else
      v.self->Navigate(*href);
    return;
  }
}

bool Click(View::Impl& v, Node* target) {
  Event click{"click", target};
  if (!Fire(v, click)) return false;
  if (!click.defaultPrevented) Activate(v, target);
  return true;
}

size_t PrevChar(const std::string& s, size_t at) {
  if (at == 0) return 0;
  --at;
  while (at > 0 && (static_cast<unsigned char>(s[at]) & 0xC0) == 0x80) --at;
  return at;
}

size_t NextChar(const std::string& s, size_t at) {
  if (at >= s.size()) return s.size();
  ++at;
  while (at < s.size() && (static_cast<unsigned char>(s[at]) & 0xC0) == 0x80) ++at;
  return at;
}

std::string Utf8Of(unsigned code) {
  std::string out;
  if (code < 0x80) {
    out += static_cast<char>(code);
  } else if (code < 0x800) {
    out += static_cast<char>(0xC0 | (code >> 6));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else if (code < 0x10000) {
    out += static_cast<char>(0xE0 | (code >> 12));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else if (code < 0x110000) {
    out += static_cast<char>(0xF0 | (code >> 18));
    out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  }
  return out;
}

// Editing keys of a text control; true when the key was one.
bool Edit(View::Impl& v, Node& input, unsigned key) {
  std::string& s = input.value;
  size_t& at = input.caret;
  at = std::min(at, s.size());
  bool changed = false;
  switch (key) {
    case VK_BACK:
      if (at > 0) {
        const size_t from = PrevChar(s, at);
        s.erase(from, at - from);
        at = from;
        changed = true;
      }
      break;
    case VK_DELETE:
      if (at < s.size()) {
        s.erase(at, NextChar(s, at) - at);
        changed = true;
      }
      break;
    case VK_LEFT:
      at = PrevChar(s, at);
      break;
    case VK_RIGHT:
      at = NextChar(s, at);
      break;
    case VK_HOME:
      at = 0;
      break;
    case VK_END:
      at = s.size();
      break;
    default:
      return false;
  }
  v.document->Changed();
  if (changed) {
    Event e{"input", &input};
    Fire(v, e);
  }
  return true;
}

}  // namespace

Node* Document::HitTest(float x, float y) const {
  Node* found = nullptr;
  std::vector<const Node*> work{&root};
  while (!work.empty()) {
    const Node* n = work.back();
    work.pop_back();
    if (n->IsElement() && (!n->laidOut || n->style.display == Display::None)) {
      if (n->style.display == Display::None) continue;
    }
    if (n->IsElement() && n->laidOut && n->box.Contains(x, y)) found = const_cast<Node*>(n);
    for (auto it = n->children.rbegin(); it != n->children.rend(); ++it) work.push_back(it->get());
  }
  return found;
}

void Document::Focus(Node* element) {
  if (focus_ == element) return;
  Node* old = focus_;
  focus_ = element;
  if (element && element->Is("input")) element->caret = element->value.size();
  Changed();
  if (old) {
    Event blur{"blur", old};
    Scripts().Dispatch(*view, blur);
  }
  if (element && focus_ == element) {
    Event focus{"focus", element};
    Scripts().Dispatch(*view, focus);
  }
}

void Document::Hover(Node* element) {
  if (hover_ == element) return;
  hover_ = element;
  Changed();
}

void Document::Changed() {
  View::Impl& v = view->impl();
  if (v.document.get() != this) return;
  v.layoutDirty = true;
  v.stylesDirty = true;
  RequestPaint(v);
}

}  // namespace qx::wke

using qx::wke::ImplOf;

extern "C" {

// Linux: x, y in view pixels; moves set the hover and the cursor, a left press focuses, a left
// release over the pressed element clicks it.
bool wkeFireMouseEvent(wkeWebView webView, unsigned int message, int x, int y, unsigned int) {
  auto* v = ImplOf(webView);
  if (!v || !v->document) return false;
  qx::wke::Ensure(*v);
  const float cx = x / v->scale, cy = y / v->scale + v->scrollY;
  if (message == qx::wke::kMouseLeave) {
    v->document->Hover(nullptr);
    v->cursor = WkeCursorInfoPointer;
    return true;
  }
  qx::wke::Node* hit = v->document->HitTest(cx, cy);
  if (message == qx::wke::kMouseMove) {
    v->document->Hover(hit);
    v->cursor = hit ? hit->style.cursor : WkeCursorInfoPointer;
    return true;
  }
  if (message == qx::wke::kLeftDown) {
    v->pressed = hit;
    v->document->Focus(qx::wke::FocusTarget(hit));
    return true;
  }
  if (message == qx::wke::kLeftUp) {
    qx::wke::Node* pressed = v->pressed;
    v->pressed = nullptr;
    if (!hit || !pressed) return false;
    for (qx::wke::Node* n = hit; n; n = n->parent)
      if (n == pressed) return qx::wke::Click(*v, hit) || true;
    return false;
  }
  return false;
}

bool wkeMouseEvent(wkeWebView webView, unsigned int message, int x, int y, unsigned int flags) {
  return wkeFireMouseEvent(webView, message, x, y, flags);
}

// Linux: scrolls a document taller than the view (true); a fitting one stays (false).
bool wkeFireMouseWheelEvent(wkeWebView webView, int, int, int delta, unsigned int) {
  auto* v = ImplOf(webView);
  if (!v || !v->document) return false;
  qx::wke::Ensure(*v);
  const float view = v->height / v->scale;
  const float room = v->contentHeight - view;
  if (room <= 0) return false;
  const float to = std::clamp(v->scrollY - delta / 120.0f * qx::wke::kWheelStep, 0.0f, room);
  if (to != v->scrollY) {
    v->scrollY = to;
    qx::wke::RequestPaint(*v);
  }
  return true;
}

bool wkeMouseWheel(wkeWebView webView, int x, int y, int delta, unsigned int flags) {
  return wkeFireMouseWheelEvent(webView, x, y, delta, flags);
}

// Linux: the focused element gets the key; true when a listener prevented it or a text control
// or a link or button used it.
bool wkeFireKeyDownEvent(wkeWebView webView, unsigned int virtualKeyCode, unsigned int, bool) {
  auto* v = ImplOf(webView);
  if (!v || !v->document) return false;
  qx::wke::Node* focus = v->document->focus();
  if (!focus) return false;
  qx::wke::Event e{"keydown", focus, static_cast<int>(virtualKeyCode)};
  if (!qx::wke::Fire(*v, e)) return true;
  if (e.defaultPrevented) return true;
  if (v->document->focus() != focus) return true;
  if (qx::wke::IsTextInput(focus)) return qx::wke::Edit(*v, *focus, virtualKeyCode) || virtualKeyCode != VK_TAB;
  if (virtualKeyCode == VK_RETURN && (focus->Is("a") || focus->Is("button"))) return qx::wke::Click(*v, focus) || true;
  return e.handled;
}

bool wkeFireKeyUpEvent(wkeWebView webView, unsigned int virtualKeyCode, unsigned int, bool) {
  auto* v = ImplOf(webView);
  if (!v || !v->document) return false;
  qx::wke::Node* focus = v->document->focus();
  if (!focus) return false;
  qx::wke::Event e{"keyup", focus, static_cast<int>(virtualKeyCode)};
  if (!qx::wke::Fire(*v, e)) return true;
  return e.defaultPrevented || (qx::wke::IsTextInput(focus) && virtualKeyCode != VK_TAB);
}

// Linux: a character typed into the focused text control at its caret.
bool wkeFireKeyPressEvent(wkeWebView webView, unsigned int charCode, unsigned int, bool) {
  auto* v = ImplOf(webView);
  if (!v || !v->document) return false;
  qx::wke::Node* focus = v->document->focus();
  if (!focus) return false;
  qx::wke::Event e{"keypress", focus, static_cast<int>(charCode)};
  if (!qx::wke::Fire(*v, e)) return true;
  if (e.defaultPrevented) return true;
  if (!qx::wke::IsTextInput(focus) || v->document->focus() != focus) return e.handled;
  if (charCode < 0x20 || charCode == 0x7F) return charCode != '\t';
  std::string& s = focus->value;
  focus->caret = std::min(focus->caret, s.size());
  const std::string typed = qx::wke::Utf8Of(charCode);
  s.insert(focus->caret, typed);
  focus->caret += typed.size();
  v->document->Changed();
  qx::wke::Event input{"input", focus};
  qx::wke::Fire(*v, input);
  return true;
}

bool wkeKeyDown(wkeWebView webView, unsigned int key, unsigned int flags, bool systemKey) {
  return wkeFireKeyDownEvent(webView, key, flags, systemKey);
}

bool wkeKeyUp(wkeWebView webView, unsigned int key, unsigned int flags, bool systemKey) {
  return wkeFireKeyUpEvent(webView, key, flags, systemKey);
}

bool wkeKeyPress(wkeWebView webView, unsigned int key, unsigned int flags, bool systemKey) {
  return wkeFireKeyPressEvent(webView, key, flags, systemKey);
}

void wkeSetFocus(wkeWebView webView) {
  if (auto* v = ImplOf(webView)) {
    v->focused = true;
    qx::wke::RequestPaint(*v);
  }
}

void wkeKillFocus(wkeWebView webView) {
  if (auto* v = ImplOf(webView)) {
    v->focused = false;
    qx::wke::RequestPaint(*v);
  }
}

bool wkeHasFocus(wkeWebView webView) {
  auto* v = ImplOf(webView);
  return v && v->focused;
}

// Linux: the focused text control's caret in view pixels; empty without one.
wkeRect wkeGetCaret(wkeWebView webView) {
  auto* v = ImplOf(webView);
  if (!v || !v->document || !qx::wke::IsTextInput(v->document->focus())) return {};
  qx::wke::Ensure(*v);
  const qx::wke::RectF c = qx::wke::Caret(*v->document->focus());
  const float s = v->scale;
  return {static_cast<int>(c.x * s), static_cast<int>((c.y - v->scrollY) * s), std::max(1, static_cast<int>(c.w * s)),
          static_cast<int>(c.h * s + 0.5f)};
}

wkeRect wkeGetCaretRect(wkeWebView webView) { return wkeGetCaret(webView); }

int wkeGetCursorInfoType(wkeWebView webView) {
  auto* v = ImplOf(webView);
  return v ? v->cursor : 0;
}

}  // extern "C"
