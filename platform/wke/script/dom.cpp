// The page's document for scripts: elements as script objects over the view's document tree,
// events to their listeners, location and window.open through the view. The natives work on
// node numbers; a number whose node has left the document reads as nothing.
#include "dom.h"

#include <algorithm>
#include <functional>
#include <string_view>

#include "host.h"
#include "qx/utf8.h"
#include "script_protect.h"
#include "script_values.h"

namespace qx::wke::script {
namespace {

const char kNatives[] = DUK_HIDDEN_SYMBOL("qxDom");
const char kDispatch[] = DUK_HIDDEN_SYMBOL("qxDispatch");

enum Op {
  kById,
  kBody,
  kParent,
  kTag,
  kAttr,
  kSetAttr,
  kRemoveAttr,
  kText,
  kSetText,
  kHtml,
  kSetHtml,
  kValue,
  kSetValue,
  kRect,
  kUrl,
  kNavigate,
  kOpen,
  kSend,
  kQuery,
  kFocus,
  kStyle
};

// The page's side, in script: wrappers, listeners and the bubbling of an event.
const char kPrelude[] = R"JS(
(function (d, global) {
  var cache = {};
  function wrap(n) { return n < 0 ? null : (cache[n] || (cache[n] = new Element(n))); }
  function Element(n) { this.__n = n; this.__listeners = {}; }
  function prop(name, get, set) { Object.defineProperty(Element.prototype, name, { get: get, set: set }); }
  function attrProp(name, attr) {
    prop(name, function () { var v = d(4, this.__n, attr); return v == null ? '' : v; },
         function (v) { d(5, this.__n, attr, String(v)); });
  }
  attrProp('id', 'id'); attrProp('className', 'class'); attrProp('href', 'href'); attrProp('src', 'src');
  prop('tagName', function () { return d(3, this.__n).toUpperCase(); });
  prop('textContent', function () { return d(7, this.__n); }, function (v) { d(8, this.__n, String(v)); });
  prop('innerText', function () { return d(7, this.__n); }, function (v) { d(8, this.__n, String(v)); });
  prop('innerHTML', function () { return d(9, this.__n); }, function (v) { d(10, this.__n, String(v)); });
  prop('value', function () { return d(11, this.__n); }, function (v) { d(12, this.__n, String(v)); });
  prop('parentNode', function () { return wrap(d(2, this.__n)); });
  prop('classList', function () {
    var el = this;
    function list() { return el.className.split(/\s+/).filter(function (c) { return c; }); }
    return {
      contains: function (c) { return list().indexOf(c) >= 0; },
      add: function (c) { var l = list(); if (l.indexOf(c) < 0) l.push(c); el.className = l.join(' '); },
      remove: function (c) { el.className = list().filter(function (x) { return x != c; }).join(' '); },
      toggle: function (c) { if (this.contains(c)) { this.remove(c); return false; } this.add(c); return true; }
    };
  });
  prop('style', function () {
    var el = this;
    function read() {
      var map = {};
      (d(4, el.__n, 'style') || '').split(';').forEach(function (part) {
        var i = part.indexOf(':');
        if (i > 0) map[part.slice(0, i).trim()] = part.slice(i + 1).trim();
      });
      return map;
    }
    function kebab(name) { return name.replace(/[A-Z]/g, function (c) { return '-' + c.toLowerCase(); }); }
    return new Proxy({}, {
      get: function (t, name) { var v = read()[kebab(String(name))]; return v === undefined ? '' : v; },
      set: function (t, name, value) {
        var map = read(), key = kebab(String(name)), text = [];
        if (value === '' || value == null) delete map[key]; else map[key] = String(value);
        for (var k in map) text.push(k + ': ' + map[k]);
        d(5, el.__n, 'style', text.join('; '));
        return true;
      }
    });
  });
  Element.prototype.getAttribute = function (name) { return d(4, this.__n, String(name).toLowerCase()); };
  Element.prototype.hasAttribute = function (name) { return this.getAttribute(name) != null; };
  Element.prototype.setAttribute = function (name, v) { d(5, this.__n, String(name).toLowerCase(), String(v)); };
  Element.prototype.removeAttribute = function (name) { d(6, this.__n, String(name).toLowerCase()); };
  Element.prototype.getBoundingClientRect = function () {
    var r = d(13, this.__n);
    return { x: r[0], y: r[1], left: r[0], top: r[1], width: r[2], height: r[3], right: r[0] + r[2],
             bottom: r[1] + r[3] };
  };
  function listen(target, type, fn) {
    if (typeof fn != 'function') return;
    var list = target.__listeners[type] || (target.__listeners[type] = []);
    if (list.indexOf(fn) < 0) list.push(fn);
  }
  function unlisten(target, type, fn) {
    var list = target.__listeners[type] || [];
    var i = list.indexOf(fn);
    if (i >= 0) list.splice(i, 1);
  }
  function query(scope, selectors, all) {
    var found = d(18, scope, String(selectors), all ? 'all' : '');
    if (!all) return found.length ? wrap(found[0]) : null;
    return found.map(wrap);
  }
  Element.prototype.querySelector = function (s) { return query(this.__n, s, false); };
  Element.prototype.querySelectorAll = function (s) { return query(this.__n, s, true); };
  Element.prototype.focus = function () { d(19, this.__n); };
  global.getComputedStyle = function (el) {
    var v = d(20, el && el.__n >= 0 ? el.__n : -1);
    return { display: v[0], textAlign: v[1],
             getPropertyValue: function (name) { return { display: v[0], 'text-align': v[1] }[name] || ''; } };
  };
  Element.prototype.blur = function () { d(19, -1); };
  Element.prototype.addEventListener = function (type, fn) { listen(this, type, fn); };
  Element.prototype.removeEventListener = function (type, fn) { unlisten(this, type, fn); };
  global.__listeners = {};
  global.addEventListener = function (type, fn) { listen(global, type, fn); };
  global.removeEventListener = function (type, fn) { unlisten(global, type, fn); };

  global.document = {
    getElementById: function (id) { return wrap(d(0, String(id))); },
    querySelector: function (s) { return query(-1, s, false); },
    querySelectorAll: function (s) { return query(-1, s, true); },
    addEventListener: function (type, fn) { listen(global, type, fn); },
    removeEventListener: function (type, fn) { unlisten(global, type, fn); }
  };
  Object.defineProperty(global.document, 'body', { get: function () { return wrap(d(1)); } });
  var location = {
    assign: function (url) { d(15, String(url)); },
    replace: function (url) { d(15, String(url)); },
    reload: function () { d(15, d(14)); },
    toString: function () { return d(14); }
  };
  Object.defineProperty(location, 'href', { get: function () { return d(14); },
                                            set: function (url) { d(15, String(url)); } });
  Object.defineProperty(global, 'location', { get: function () { return location; },
                                              set: function (url) { d(15, String(url)); } });
  Object.defineProperty(global.document, 'location', { get: function () { return location; } });
  global.open = function (url) { d(16, String(url == null ? '' : url)); return null; };

  // Asynchronous requests of the page's own origin; anything else ends in onerror.
  var requests = {}, nextRequest = 0;
  function XMLHttpRequest() {
    this.readyState = 0; this.status = 0; this.statusText = ''; this.responseText = ''; this.response = '';
    this.__listeners = {}; this.__headers = []; this.__type = '';
  }
  XMLHttpRequest.prototype.open = function (method, url) {
    this.__method = String(method).toUpperCase(); this.__url = String(url); this.readyState = 1;
  };
  XMLHttpRequest.prototype.setRequestHeader = function (name, value) {
    this.__headers.push(String(name) + ': ' + String(value));
  };
  XMLHttpRequest.prototype.getResponseHeader = function (name) {
    return String(name).toLowerCase() == 'content-type' && this.readyState == 4 ? this.__type : null;
  };
  XMLHttpRequest.prototype.addEventListener = function (type, fn) { listen(this, type, fn); };
  XMLHttpRequest.prototype.removeEventListener = function (type, fn) { unlisten(this, type, fn); };
  XMLHttpRequest.prototype.abort = function () {
    for (var id in requests) if (requests[id] === this) delete requests[id];
    this.readyState = 0;
  };
  XMLHttpRequest.prototype.send = function (body) {
    var id = ++nextRequest;
    requests[id] = this;
    if (!d(17, id, this.__method, this.__url, body == null ? '' : String(body), this.__headers.join('\n')))
      setTimeout(function () { finish(id, false, 0, '', ''); }, 0);
  };
  function fire(xhr, type) {
    var event = { type: type, target: xhr, currentTarget: xhr, preventDefault: function () {} };
    var list = (xhr.__listeners[type] || []).slice();
    if (typeof xhr['on' + type] == 'function') list.push(xhr['on' + type]);
    for (var i = 0; i < list.length; ++i) run(xhr, list[i], event);
  }
  function finish(id, ok, status, type, text) {
    var xhr = requests[id];
    if (!xhr) return;
    delete requests[id];
    xhr.readyState = 4; xhr.status = ok ? status : 0; xhr.__type = type;
    xhr.responseText = xhr.response = ok ? text : '';
    fire(xhr, 'readystatechange');
    fire(xhr, ok ? 'load' : 'error');
    fire(xhr, 'loadend');
  }
  global.XMLHttpRequest = XMLHttpRequest;
  d.finish = finish;

  function run(target, fn, event) {
    try {
      if (fn.call(target, event) === false) event.defaultPrevented = true;
    } catch (e) {
      console.error('Uncaught ' + (e && e.stack || e));
    }
  }
  // Answers 1 when prevented, 2 when a listener ran.
  return function (n, type, keyCode) {
    var target = wrap(n), handled = false, stopped = false;
    var event = { type: type, target: target, keyCode: keyCode, which: keyCode, defaultPrevented: false,
                  preventDefault: function () { this.defaultPrevented = true; },
                  stopPropagation: function () { stopped = true; } };
    var bubbles = type != 'focus' && type != 'blur' && type != 'load';
    for (var at = n; at >= 0 && !stopped; at = bubbles ? d(2, at) : -1) {
      var el = cache[at];
      if (!el) continue;
      event.currentTarget = el;
      var list = (el.__listeners[type] || []).slice();
      for (var i = 0; i < list.length; ++i) { handled = true; run(el, list[i], event); }
      if (typeof el['on' + type] == 'function') { handled = true; run(el, el['on' + type], event); }
    }
    if (type == 'load' || (bubbles && !stopped)) {
      var globals = (global.__listeners[type] || []).slice();
      for (var j = 0; j < globals.length; ++j) { handled = true; run(global, globals[j], event); }
      if (type == 'load' && typeof global.onload == 'function') { handled = true; run(global, global.onload, event); }
    }
    return (event.defaultPrevented ? 1 : 0) | (handled ? 2 : 0);
  };
})
)JS";

// Computed values as style sheets spell them.
const char* DisplayName(Display display) {
  switch (display) {
    case Display::Block:
      return "block";
    case Display::InlineBlock:
      return "inline-block";
    case Display::ListItem:
      return "list-item";
    case Display::None:
      return "none";
    default:
      return "inline";
  }
}

const char* AlignName(TextAlign align) {
  switch (align) {
    case TextAlign::Left:
      return "left";
    case TextAlign::Center:
      return "center";
    case TextAlign::Right:
      return "right";
    default:
      return "start";
  }
}

bool InTree(const Node& root, const Node* node) {
  if (&root == node) return true;
  for (const auto& child : root.children)
    if (InTree(*child, node)) return true;
  return false;
}

}  // namespace

Dom::Dom(View& view) : view_(view) {}

Node* Dom::NodeAt(int number) const {
  Document* document = view_.document();
  if (!document || number < 0 || size_t(number) >= nodes_.size()) return nullptr;
  Node* node = nodes_[number];
  return InTree(document->root, node) ? node : nullptr;
}

void Dom::Changed() {
  if (Document* document = view_.document()) document->Changed();
}

int Dom::NumberOf(Node* node) {
  if (!node) return -1;
  auto found = numbers_.find(node);
  if (found != numbers_.end() && nodes_[found->second] == node) return found->second;
  nodes_.push_back(node);
  return numbers_[node] = static_cast<int>(nodes_.size() - 1);
}

static duk_ret_t DomNative(duk_context* ctx);

void Dom::Install(Heap& heap) {
  heap_ = &heap;
  duk_context* ctx = heap.Context();
  Heap::Entry entry(heap);
  Dom* self = this;
  Protect(ctx, [self](duk_context* c, duk_idx_t) {
    duk_push_global_object(c);
    duk_push_pointer(c, self);
    duk_put_prop_string(c, -2, DUK_HIDDEN_SYMBOL("qxDomSelf"));
    duk_push_c_function(c, DomNative, DUK_VARARGS);
    duk_dup(c, -1);
    duk_put_prop_string(c, -3, kNatives);
    duk_push_string(c, kPrelude);
    duk_push_string(c, "dom");
    duk_compile(c, DUK_COMPILE_EVAL);
    duk_call(c, 0);       // the prelude's function
    duk_swap_top(c, -2);  // [global fn natives]
    duk_push_global_object(c);
    duk_call(c, 2);  // the dispatcher
    duk_put_prop_string(c, -2, kDispatch);
    return 0;
  });
}

static Dom* DomOf(duk_context* ctx) {
  duk_push_global_object(ctx);
  duk_get_prop_string(ctx, -1, DUK_HIDDEN_SYMBOL("qxDomSelf"));
  auto* dom = static_cast<Dom*>(duk_get_pointer(ctx, -1));
  duk_pop_2(ctx);
  return dom;
}

// Argument i as UTF-8 (the heap's strings are CESU-8: a pair of surrogates for a character past
// the BMP); empty when the call has no such argument.
static std::string Utf8Arg(duk_context* ctx, duk_idx_t i) {
  return duk_get_top(ctx) > i ? qx::utf8::Encode(FromCesu(duk_safe_to_string(ctx, i))) : std::string();
}

static duk_ret_t DomNative(duk_context* ctx) {
  Dom* dom = DomOf(ctx);
  int op = duk_to_int(ctx, 0);
  bool byText = op == kById || op == kNavigate || op == kOpen;
  int node = byText || duk_get_top(ctx) < 2 ? -1 : duk_to_int(ctx, 1);
  const std::string a = Utf8Arg(ctx, byText ? 1 : 2), b = Utf8Arg(ctx, 3);
  if (op == kSend) {
    const std::string body = Utf8Arg(ctx, 4), headers = Utf8Arg(ctx, 5);
    duk_push_boolean(ctx, dom && dom->Send(node, a.c_str(), b.c_str(), body.c_str(), headers.c_str()));
    return 1;
  }
  return dom ? dom->Call(ctx, op, node, a.c_str(), b.c_str()) : 0;
}

duk_ret_t Dom::Call(duk_context* ctx, int op, int number, const char* a, const char* b) {
  Document* document = view_.document();
  Node* node = NodeAt(number);
  // Work first, into plain values; push at the end.
  std::string text;
  bool isNull = false;
  int answer = -1;
  switch (op) {
    case kById:
      answer = document ? NumberOf(document->ElementById(a)) : -1;
      break;
    case kBody:
      answer = document ? NumberOf(document->Body()) : -1;
      break;
    case kParent:
      answer = node && node->parent && node->parent->IsElement() ? NumberOf(node->parent) : -1;
      break;
    case kTag:
      text = node ? node->tag : "";
      break;
    case kAttr:
      if (const std::string* value = node ? node->Attribute(a) : nullptr)
        text = *value;
      else
        isNull = true;
      break;
    case kSetAttr:
      if (node) node->SetAttribute(a, b);
      return Changed(), 0;
    case kRemoveAttr:
      if (node) node->RemoveAttribute(a);
      return Changed(), 0;
    case kText:
      text = node ? node->TextContent() : "";
      break;
    case kSetText:
      if (node) node->SetTextContent(a);
      return Changed(), 0;
    case kHtml:
      text = node ? node->InnerHtml() : "";
      break;
    case kSetHtml:
      if (node) node->SetInnerHtml(a);
      return Changed(), 0;
    case kValue:
      if (node) text = node->Is("input") ? node->value : node->Attribute("value") ? *node->Attribute("value") : "";
      break;
    case kSetValue:
      if (node && node->Is("input")) node->value = a, node->caret = node->value.size();
      return Changed(), 0;
    case kQuery: {
      std::vector<Node*> found;
      const Node* scope = number < 0 && document ? &document->root : node;
      if (scope) found = document->QuerySelectorAll(*scope, a);
      if (std::string_view(b) != "all" && found.size() > 1) found.resize(1);
      std::vector<int> numbers;
      for (Node* each : found) numbers.push_back(NumberOf(each));
      duk_idx_t array = duk_push_array(ctx);
      for (size_t i = 0; i < numbers.size(); ++i)
        duk_push_int(ctx, numbers[i]), duk_put_prop_index(ctx, array, static_cast<duk_uarridx_t>(i));
      return 1;
    }
    case kFocus:
      if (document && (node || number < 0)) document->Focus(node);
      return 0;
    case kRect: {
      if (node) view_.LayOutNow();
      RectF box = node && node->laidOut ? node->box : RectF{};
      duk_idx_t array = duk_push_array(ctx);
      float parts[] = {box.x, box.y, box.w, box.h};
      for (int i = 0; i < 4; ++i) duk_push_number(ctx, parts[i]), duk_put_prop_index(ctx, array, i);
      return 1;
    }
    case kStyle: {
      if (node) view_.LayOutNow();
      const bool shown = node && node->IsElement();
      const char* parts[] = {shown ? DisplayName(node->style.display) : "",
                             shown ? AlignName(node->style.textAlign) : ""};
      duk_idx_t array = duk_push_array(ctx);
      for (int i = 0; i < 2; ++i) duk_push_string(ctx, parts[i]), duk_put_prop_index(ctx, array, i);
      return 1;
    }
    case kUrl:
      text = view_.Url();
      break;
    case kNavigate:
      if (*a && std::string(a) != "#" && a[0] != '#') view_.Navigate(a);
      return 0;
    case kOpen:
      if (*a) view_.OpenNew(a);
      return 0;
    default:
      return 0;
  }
  if (op == kById || op == kBody || op == kParent) return duk_push_int(ctx, answer), 1;
  if (isNull) return duk_push_null(ctx), 1;
  std::string cesu = ToCesu(qx::utf8::Decode(text));
  duk_push_lstring(ctx, cesu.data(), cesu.size());
  return 1;
}

bool Dom::Send(int id, const char* method, const char* url, const char* body, const char* headers) {
  FetchRequest request;
  request.method = method;
  request.url = view_.Resolve(url);
  if (request.url.empty() || !view_.SameOrigin(request.url)) {
    view_.Console(wkeLevelWarning, "request refused, not the page's origin: " + std::string(url));
    return false;
  }
  request.body = body;
  std::string_view rest(headers);
  while (!rest.empty()) {
    std::string_view line = rest.substr(0, rest.find('\n'));
    rest.remove_prefix(std::min(rest.size(), line.size() + 1));
    size_t colon = line.find(": ");
    if (colon != std::string_view::npos)
      request.headers.emplace_back(std::string(line.substr(0, colon)), std::string(line.substr(colon + 2)));
  }
  View* view = &view_;
  uint32_t serial = heap_ ? heap_->Serial() : 0;
  view_.Fetch(std::move(request), [view, serial, id](const FetchResponse& response) {
    // The page that asked may be gone: a new document has a heap of its own.
    if (!view->scriptState || ViewScripts::Of(*view).heap.Serial() != serial) return;
    ViewScripts::Of(*view).dom.Done(id, response);
  });
  return true;
}

void Dom::Done(int id, const FetchResponse& response) {
  Heap& heap = *heap_;
  ExecState* es = heap.GlobalExec();
  Value finish = MakeUndefined();
  {
    Heap::Entry entry(heap);
    duk_context* ctx = heap.Context();
    if (!duk_check_stack(ctx, 4)) return;
    duk_push_global_object(ctx);
    duk_get_prop_string(ctx, -1, kNatives);
    duk_get_prop_string(ctx, -1, "finish");  // plain own properties: nothing runs
    finish = heap.Hold(-1);
    duk_pop_3(ctx);
  }
  Value args[] = {MakeInt(id), MakeBool(response.ok), MakeInt(static_cast<int32_t>(response.status)),
                  MakeString(es, response.contentType), MakeString(es, response.body)};
  heap.Call(finish, MakeUndefined(), args, 5);
  ViewScripts::Of(view_).ScheduleTimers();
}

int Dom::Dispatch(Event& event) {
  if (!heap_) return 0;
  int number = NumberOf(event.target);
  Heap& heap = *heap_;
  ExecState* es = heap.GlobalExec();
  Value dispatch = MakeUndefined();
  {
    Heap::Entry entry(heap);
    duk_context* ctx = heap.Context();
    if (!duk_check_stack(ctx, 4)) return 0;
    duk_push_global_object(ctx);
    duk_get_prop_string(ctx, -1, kDispatch);  // a plain own property: nothing runs
    dispatch = heap.Hold(-1);
    duk_pop_2(ctx);
  }
  Value args[] = {MakeInt(number), MakeString(es, event.type), MakeInt(event.keyCode)};
  int flags = ToInt(es, heap.Call(dispatch, MakeUndefined(), args, 3));
  if (flags & 1) event.defaultPrevented = true;
  if (flags & 2) event.handled = true;
  return flags;
}

}  // namespace qx::wke::script
