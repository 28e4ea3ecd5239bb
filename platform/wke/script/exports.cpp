// The engine's script exports: wkeRunJS and friends on a view's heap, the js… value calls on
// handles, and bindings by name for every view of the process. A null or unknown view or state
// answers undefined, 0 or null.
#include <deque>
#include <string>
#include <vector>

#include "host.h"
#include "qx/utf8.h"
#include "script_bind.h"
#include "script_values.h"

namespace {

using namespace qx::wke::script;

ExecState* Es(jsExecState es) { return reinterpret_cast<ExecState*>(es); }
jsExecState Out(ExecState* es) { return reinterpret_cast<jsExecState>(es); }

ViewScripts* ScriptsOf(wkeWebView webView) {
  qx::wke::View* view = qx::wke::View::From(webView);
  return view ? &ViewScripts::Of(*view) : nullptr;
}

// Text handed out without a heap to keep it: valid until the thread's next such answer.
thread_local std::string t_text;
thread_local std::wstring t_wideText;

const char* KeepText(jsExecState es, std::string text) {
  if (Es(es) && Es(es)->heap) return Es(es)->heap->KeepText(std::move(text));
  t_text = std::move(text);
  return t_text.c_str();
}

const wchar_t* KeepText(jsExecState es, std::wstring text) {
  if (Es(es) && Es(es)->heap) return Es(es)->heap->KeepText(std::move(text));
  t_wideText = std::move(text);
  return t_wideText.c_str();
}

jsType TypeOfValue(jsExecState es, jsValue v) {
  switch (TypeOf(Es(es), v)) {
    case Type::Number:
      return JSTYPE_NUMBER;
    case Type::String:
      return JSTYPE_STRING;
    case Type::Boolean:
      return JSTYPE_BOOLEAN;
    case Type::Object:
      return JSTYPE_OBJECT;
    case Type::Function:
      return JSTYPE_FUNCTION;
    case Type::Array:
      return JSTYPE_ARRAY;
    case Type::Null:
      return JSTYPE_NULL;
    default:
      return JSTYPE_UNDEFINED;
  }
}

Native Plain(jsNativeFunction fn) {
  return [fn](ExecState* es) { return fn(Out(es)); };
}

Native WithParam(wkeJsNativeFunction fn, void* param) {
  return [fn, param](ExecState* es) { return fn(Out(es), param); };
}

std::string Narrow(const wchar_t* text) { return text ? qx::utf8::Encode(text) : std::string(); }

}  // namespace

extern "C" {

jsValue wkeRunJS(wkeWebView webView, const char* script) {
  ViewScripts* scripts = ScriptsOf(webView);
  if (!scripts || !script) return MakeUndefined();
  jsValue result = scripts->heap.Run(script, "wkeRunJS");
  scripts->ScheduleTimers();
  return result;
}

jsValue wkeRunJSW(wkeWebView webView, const wchar_t* script) {
  return script ? wkeRunJS(webView, Narrow(script).c_str()) : MakeUndefined();
}

jsExecState wkeGlobalExec(wkeWebView webView) {
  ViewScripts* scripts = ScriptsOf(webView);
  return scripts ? Out(scripts->heap.GlobalExec()) : nullptr;
}

jsExecState wkeGetGlobalExec(wkeWebView webView) { return wkeGlobalExec(webView); }

jsExecState wkeGetGlobalExecByFrame(wkeWebView webView, wkeWebFrameHandle) { return wkeGlobalExec(webView); }

jsValue wkeRunJsByFrame(wkeWebView webView, wkeWebFrameHandle, const char* script, bool) {
  return wkeRunJS(webView, script);
}

void wkeJsBindFunction(const char* name, wkeJsNativeFunction fn, void* param, unsigned int argCount) {
  if (name && fn) Bind(BindKind::Function, name, WithParam(fn, param), argCount);
}

void wkeJsBindGetter(const char* name, wkeJsNativeFunction fn, void* param) {
  if (name && fn) Bind(BindKind::Getter, name, WithParam(fn, param), 0);
}

void wkeJsBindSetter(const char* name, wkeJsNativeFunction fn, void* param) {
  if (name && fn) Bind(BindKind::Setter, name, WithParam(fn, param), 1);
}

void jsBindFunction(const char* name, jsNativeFunction fn, unsigned int argCount) {
  if (name && fn) Bind(BindKind::Function, name, Plain(fn), argCount);
}

void jsBindGetter(const char* name, jsNativeFunction fn) {
  if (name && fn) Bind(BindKind::Getter, name, Plain(fn), 0);
}

void jsBindSetter(const char* name, jsNativeFunction fn) {
  if (name && fn) Bind(BindKind::Setter, name, Plain(fn), 1);
}

jsValue jsArg(jsExecState es, int argIdx) { return Arg(Es(es), argIdx); }
int jsArgCount(jsExecState es) { return ArgCount(Es(es)); }
jsType jsArgType(jsExecState es, int argIdx) { return TypeOfValue(es, Arg(Es(es), argIdx)); }
jsType jsTypeOf(jsValue v) { return TypeOfValue(nullptr, v); }
bool jsIsNumber(jsValue v) { return jsTypeOf(v) == JSTYPE_NUMBER; }
bool jsIsString(jsValue v) { return jsTypeOf(v) == JSTYPE_STRING; }
bool jsIsBoolean(jsValue v) { return jsTypeOf(v) == JSTYPE_BOOLEAN; }
bool jsIsObject(jsValue v) {
  jsType type = jsTypeOf(v);
  return type == JSTYPE_OBJECT || type == JSTYPE_ARRAY || type == JSTYPE_FUNCTION;
}
bool jsIsFunction(jsValue v) { return jsTypeOf(v) == JSTYPE_FUNCTION; }
bool jsIsUndefined(jsValue v) { return jsTypeOf(v) == JSTYPE_UNDEFINED; }
bool jsIsNull(jsValue v) { return jsTypeOf(v) == JSTYPE_NULL; }
bool jsIsArray(jsValue v) { return jsTypeOf(v) == JSTYPE_ARRAY; }
bool jsIsTrue(jsValue v) { return v == MakeBool(true); }
bool jsIsFalse(jsValue v) { return v == MakeBool(false); }

int jsToInt(jsExecState es, jsValue v) { return ToInt(Es(es), v); }
float jsToFloat(jsExecState es, jsValue v) { return static_cast<float>(ToDouble(Es(es), v)); }
double jsToDouble(jsExecState es, jsValue v) { return ToDouble(Es(es), v); }
bool jsToBoolean(jsExecState es, jsValue v) { return ToBool(Es(es), v); }
const char* jsToTempString(jsExecState es, jsValue v) { return KeepText(es, ToUtf8(Es(es), v)); }
const char* jsToString(jsExecState es, jsValue v) { return KeepText(es, ToUtf8(Es(es), v)); }
const wchar_t* jsToTempStringW(jsExecState es, jsValue v) { return KeepText(es, ToWide(Es(es), v)); }
const wchar_t* jsToStringW(jsExecState es, jsValue v) { return KeepText(es, ToWide(Es(es), v)); }

jsValue jsInt(int n) { return MakeInt(n); }
jsValue jsFloat(float f) { return MakeDouble(f); }
jsValue jsDouble(double d) { return MakeDouble(d); }
jsValue jsBoolean(bool b) { return MakeBool(b); }
jsValue jsUndefined() { return MakeUndefined(); }
jsValue jsNull() { return MakeNull(); }
jsValue jsTrue() { return MakeBool(true); }
jsValue jsFalse() { return MakeBool(false); }
jsValue jsString(jsExecState es, const char* utf8) { return MakeString(Es(es), std::string(utf8 ? utf8 : "")); }
jsValue jsStringW(jsExecState es, const wchar_t* str) { return MakeString(Es(es), std::wstring(str ? str : L"")); }
jsValue jsEmptyObject(jsExecState es) { return MakeObject(Es(es), false); }
jsValue jsEmptyArray(jsExecState es) { return MakeObject(Es(es), true); }

jsValue jsGlobalObject(jsExecState es) { return GlobalObject(Es(es)); }
jsValue jsGet(jsExecState es, jsValue object, const char* prop) {
  return prop ? Get(Es(es), object, prop) : MakeUndefined();
}
void jsSet(jsExecState es, jsValue object, const char* prop, jsValue v) {
  if (prop) Set(Es(es), object, prop, v);
}
jsValue jsGetGlobal(jsExecState es, const char* prop) { return jsGet(es, GlobalObject(Es(es)), prop); }
void jsSetGlobal(jsExecState es, const char* prop, jsValue v) { jsSet(es, GlobalObject(Es(es)), prop, v); }
jsValue jsGetAt(jsExecState es, jsValue object, int index) {
  return index < 0 ? MakeUndefined() : GetAt(Es(es), object, static_cast<uint32_t>(index));
}
void jsSetAt(jsExecState es, jsValue object, int index, jsValue v) {
  if (index >= 0) SetAt(Es(es), object, static_cast<uint32_t>(index), v);
}
int jsGetLength(jsExecState es, jsValue object) { return GetLength(Es(es), object); }
void jsSetLength(jsExecState es, jsValue object, int length) {
  if (length >= 0) Set(Es(es), object, "length", MakeInt(length));
}
bool jsDeleteObjectProp(jsExecState es, jsValue object, const char* prop) {
  return prop && DeleteProperty(Es(es), object, prop);
}

jsKeys* jsGetKeys(jsExecState es, jsValue object) {
  // The last lists of the thread stay; a caller reads one before asking for the next.
  struct List {
    std::vector<std::string> texts;
    std::vector<const char*> keys;
    jsKeys record{};
  };
  static thread_local std::deque<List> lists;
  if (lists.size() >= 16) lists.pop_front();
  List& list = lists.emplace_back();
  list.texts = Keys(Es(es), object);
  for (const std::string& key : list.texts) list.keys.push_back(key.c_str());
  list.record = jsKeys{static_cast<unsigned>(list.keys.size()), list.keys.data()};
  return &list.record;
}

jsValue jsEval(jsExecState es, const char* str) { return str ? Eval(Es(es), str) : MakeUndefined(); }
jsValue jsEvalW(jsExecState es, const wchar_t* str) { return str ? Eval(Es(es), Narrow(str)) : MakeUndefined(); }
jsValue jsEvalExW(jsExecState es, const wchar_t* str, bool isInClosure) {
  if (!str) return MakeUndefined();
  return Eval(Es(es), isInClosure ? "(function(){" + Narrow(str) + "\n})()" : Narrow(str));
}

jsValue jsCall(jsExecState es, jsValue func, jsValue thisObject, jsValue* args, int argCount) {
  return Call(Es(es), func, thisObject, args, args ? argCount : 0);
}

jsValue jsCallGlobal(jsExecState es, jsValue func, jsValue* args, int argCount) {
  return CallGlobal(Es(es), func, args, args ? argCount : 0);
}

jsValue jsThrowException(jsExecState es, const char* utf8) { return Throw(Es(es), utf8 ? utf8 : ""); }

bool jsIsJsValueValid(jsExecState es, jsValue object) { return IsValid(Es(es), object); }
bool jsIsValidExecState(jsExecState es) { return IsLive(Es(es)); }

wkeWebView jsGetWebView(jsExecState es) {
  if (!IsLive(Es(es))) return nullptr;
  return static_cast<wkeWebView>(Es(es)->heap->GetHost().WebView());
}

}  // extern "C"
