// Linux: handles over Duktape values. Undefined is 0, so a call that fails answers undefined.
// Layout (low bits first): tag 4 bits; a reference has the table's generation (8), slot (24)
// and heap serial (28); an integer its value in the high 32 bits; a double its slot in the
// thread's table.
#include "script_values.h"

#include <charconv>
#include <cmath>
#include <initializer_list>

#include "qx/utf8.h"
#include "script_protect.h"

namespace qx::wke::script {
namespace {

enum Tag : uint64_t { kUndefined = 0, kNull = 1, kFalse = 2, kTrue = 3, kInt = 4, kDouble = 5, kRef = 6 };
constexpr uint32_t kMaxHeld = (1u << 24) - 1;

thread_local std::vector<double> t_doubles;
thread_local uint8_t t_doublesGen = 0;

uint64_t Bits(Value value) { return static_cast<uint64_t>(value); }
Tag TagOf(Value value) { return static_cast<Tag>(Bits(value) & 0xF); }
uint8_t GenOf(Value value) { return static_cast<uint8_t>(Bits(value) >> 4); }
uint32_t SlotOf(Value value) { return static_cast<uint32_t>(Bits(value) >> 12) & kMaxHeld; }
uint32_t SerialOf(Value value) { return static_cast<uint32_t>(Bits(value) >> 36); }
int32_t IntOf(Value value) { return static_cast<int32_t>(static_cast<uint32_t>(Bits(value) >> 32)); }

Value MakeRef(uint32_t serial, uint32_t slot, uint8_t gen) {
  return static_cast<Value>((uint64_t{serial} << 36) | (uint64_t{slot} << 12) | (uint64_t{gen} << 4) | kRef);
}

}  // namespace

std::string ToCesu(const std::wstring& text) {
  std::string out;
  auto put = [&out](uint32_t cp) {
    if (cp < 0x80) {
      out += static_cast<char>(cp);
    } else if (cp < 0x800) {
      out += static_cast<char>(0xC0 | (cp >> 6));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
      out += static_cast<char>(0xE0 | (cp >> 12));
      out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    }
  };
  for (wchar_t c : text) {
    auto cp = static_cast<uint32_t>(c);
    if (cp > 0x10FFFF) cp = 0xFFFD;
    if (cp <= 0xFFFF) {
      put(cp);
      continue;
    }
    cp -= 0x10000;
    put(0xD800 | (cp >> 10));
    put(0xDC00 | (cp & 0x3FF));
  }
  return out;
}

namespace {

// One code point from CESU-8 or UTF-8 at bytes[i]; U+FFFD and one byte for anything malformed.
uint32_t NextPoint(const std::string& bytes, size_t* i) {
  auto at = [&bytes](size_t k) { return static_cast<uint8_t>(bytes[k]); };
  uint8_t lead = at(*i);
  size_t length = lead < 0x80 ? 1 : (lead >> 5) == 6 ? 2 : (lead >> 4) == 14 ? 3 : (lead >> 3) == 30 ? 4 : 0;
  if (length == 0 || *i + length > bytes.size()) return ++*i, 0xFFFD;
  uint32_t cp = length == 1 ? lead : lead & (0x7F >> length);
  for (size_t k = 1; k < length; ++k) {
    if ((at(*i + k) & 0xC0) != 0x80) return ++*i, 0xFFFD;
    cp = (cp << 6) | (at(*i + k) & 0x3F);
  }
  *i += length;
  return cp;
}

}  // namespace

std::wstring FromCesu(const std::string& bytes) {
  std::wstring out;
  for (size_t i = 0; i < bytes.size();) {
    uint32_t cp = NextPoint(bytes, &i);
    if (cp >= 0xD800 && cp <= 0xDBFF && i < bytes.size()) {
      size_t next = i;
      uint32_t low = NextPoint(bytes, &next);
      if (low >= 0xDC00 && low <= 0xDFFF) {
        cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
        i = next;
      }
    }
    if (cp >= 0xD800 && cp <= 0xDFFF) cp = 0xFFFD;
    out += static_cast<wchar_t>(cp);
  }
  return out;
}

namespace {

Heap* HeapFor(ExecState* es, Value value) {
  if (TagOf(value) == kRef) return Heap::FromSerial(SerialOf(value));
  return es ? es->heap : nullptr;
}

// Runs f(ctx) under the heap's execution check with args as its arguments 0..n-1; f leaves one
// result, which is held. Errors answer undefined.
// A number as String() writes it, for doubles read without a heap.
std::wstring NumberText(double number) {
  if (std::isnan(number)) return L"NaN";
  if (std::isinf(number)) return number < 0 ? L"-Infinity" : L"Infinity";
  char text[32];
  auto end = std::to_chars(text, text + sizeof text, number).ptr;
  return std::wstring(text, end);
}

template <class F>
Value Produce(Heap* heap, std::initializer_list<Value> args, F&& f) {
  if (!heap) return MakeUndefined();
  Heap::Entry entry(*heap);
  duk_context* ctx = heap->Context();
  if (!duk_check_stack(ctx, static_cast<duk_idx_t>(args.size()) + 4)) return MakeUndefined();
  for (Value arg : args) heap->Push(arg);
  duk_int_t rc = Protect(ctx, f, static_cast<duk_idx_t>(args.size()), 1);
  Value out = rc == DUK_EXEC_SUCCESS ? heap->Hold(-1) : MakeUndefined();
  duk_pop(ctx);
  return out;
}

// Runs f(ctx) on value (argument 0) under the check, for conversions; false when it threw.
template <class F>
bool Inspect(Heap* heap, Value value, F&& f) {
  if (!heap) return false;
  Heap::Entry entry(*heap);
  duk_context* ctx = heap->Context();
  if (!duk_check_stack(ctx, 4)) return false;
  heap->Push(value);
  return Protect(ctx, f, 1, 0) == DUK_EXEC_SUCCESS;
}

// The raw text of a value in its heap's encoding (String() semantics).
bool RawText(ExecState* es, Value value, std::string* out) {
  return Inspect(HeapFor(es, value), value, [out](duk_context* ctx, duk_idx_t base) {
    duk_size_t length = 0;
    const char* text = duk_to_lstring(ctx, base, &length);
    out->assign(text, length);
    return 0;
  });
}

}  // namespace

Value MakeUndefined() { return kUndefined; }
Value MakeNull() { return kNull; }
Value MakeBool(bool value) { return value ? kTrue : kFalse; }
Value MakeInt(int32_t value) { return static_cast<Value>((uint64_t{static_cast<uint32_t>(value)} << 32) | kInt); }

Value MakeDouble(double value) {
  if (value >= INT32_MIN && value <= INT32_MAX && value == std::floor(value) && !(value == 0 && std::signbit(value)))
    return MakeInt(static_cast<int32_t>(value));
  t_doubles.push_back(value);
  return static_cast<Value>((uint64_t{t_doubles.size() - 1} << 32) | (uint64_t{t_doublesGen} << 4) | kDouble);
}

Value MakeString(ExecState* es, const std::wstring& text) {
  std::string cesu = ToCesu(text);
  return Produce(es ? es->heap : nullptr, {}, [&cesu](duk_context* ctx, duk_idx_t) {
    duk_push_lstring(ctx, cesu.data(), cesu.size());
    return 1;
  });
}

Value MakeString(ExecState* es, const std::string& utf8) { return MakeString(es, qx::utf8::Decode(utf8)); }

Value MakeObject(ExecState* es, bool array) {
  return Produce(es ? es->heap : nullptr, {}, [array](duk_context* ctx, duk_idx_t) {
    array ? duk_push_array(ctx) : duk_push_object(ctx);
    return 1;
  });
}

Type TypeOf(ExecState* es, Value value) {
  switch (TagOf(value)) {
    case kNull:
      return Type::Null;
    case kFalse:
    case kTrue:
      return Type::Boolean;
    case kInt:
    case kDouble:
      return Type::Number;
    case kRef:
      break;
    default:
      return Type::Undefined;
  }
  Type type = Type::Undefined;
  Inspect(HeapFor(es, value), value, [&type](duk_context* ctx, duk_idx_t base) {
    if (duk_is_string(ctx, base))
      type = Type::String;
    else if (duk_is_number(ctx, base))
      type = Type::Number;
    else if (duk_is_boolean(ctx, base))
      type = Type::Boolean;
    else if (duk_is_array(ctx, base))
      type = Type::Array;
    else if (duk_is_function(ctx, base))
      type = Type::Function;
    else if (duk_is_object(ctx, base))
      type = Type::Object;
    else if (duk_is_null(ctx, base))
      type = Type::Null;
    return 0;
  });
  return type;
}

double ToDouble(ExecState* es, Value value) {
  switch (TagOf(value)) {
    case kNull:
    case kFalse:
      return 0;
    case kTrue:
      return 1;
    case kInt:
      return IntOf(value);
    case kDouble:
      return GenOf(value) == t_doublesGen && IntOf(value) >= 0 && size_t(IntOf(value)) < t_doubles.size()
                 ? t_doubles[IntOf(value)]
                 : NAN;
    case kRef:
      break;
    default:
      return NAN;
  }
  double out = NAN;
  Inspect(HeapFor(es, value), value, [&out](duk_context* ctx, duk_idx_t base) {
    out = duk_to_number(ctx, base);
    return 0;
  });
  return out;
}

int32_t ToInt(ExecState* es, Value value) {
  if (TagOf(value) == kInt) return IntOf(value);
  double number = ToDouble(es, value);
  if (!std::isfinite(number)) return 0;
  // ToInt32: modulo 2^32 into the signed range.
  double wrapped = std::fmod(std::trunc(number), 4294967296.0);
  if (wrapped < 0) wrapped += 4294967296.0;
  return static_cast<int32_t>(static_cast<uint32_t>(wrapped));
}

bool ToBool(ExecState* es, Value value) {
  switch (TagOf(value)) {
    case kTrue:
      return true;
    case kInt:
      return IntOf(value) != 0;
    case kDouble: {
      double number = ToDouble(es, value);
      return number != 0 && !std::isnan(number);
    }
    case kRef:
      break;
    default:
      return false;
  }
  bool out = false;
  Inspect(HeapFor(es, value), value, [&out](duk_context* ctx, duk_idx_t base) {
    out = duk_to_boolean(ctx, base);
    return 0;
  });
  return out;
}

std::wstring ToWide(ExecState* es, Value value) {
  std::string raw;
  Heap* heap = HeapFor(es, value);
  if (heap && RawText(es, value, &raw)) return FromCesu(raw);
  if (heap && heap->Owns(value)) return L"";  // its conversion threw
  switch (TagOf(value)) {                     // no heap to ask: immediates alone
    case kNull:
      return L"null";
    case kFalse:
      return L"false";
    case kTrue:
      return L"true";
    case kInt:
      return std::to_wstring(IntOf(value));
    default:
      if (TagOf(value) == kDouble) return NumberText(ToDouble(nullptr, value));
      return L"undefined";  // a gone heap's value reads as undefined
  }
}

std::string ToUtf8(ExecState* es, Value value) { return qx::utf8::Encode(ToWide(es, value)); }

Value Arg(ExecState* es, int index) {
  if (!es || !es->heap || !es->inCall || index < 0 || index >= es->argc) return MakeUndefined();
  return es->heap->Hold(index);
}

int ArgCount(ExecState* es) { return es && es->inCall ? es->argc : 0; }

Value GlobalObject(ExecState* es) {
  return Produce(es ? es->heap : nullptr, {}, [](duk_context* ctx, duk_idx_t) {
    duk_push_global_object(ctx);
    return 1;
  });
}

Value Get(ExecState* es, Value object, const std::string& name) {
  std::string key = ToCesu(qx::utf8::Decode(name));
  return Produce(HeapFor(es, object), {object}, [&key](duk_context* ctx, duk_idx_t base) {
    duk_get_prop_lstring(ctx, base, key.data(), key.size());
    return 1;
  });
}

void Set(ExecState* es, Value object, const std::string& name, Value value) {
  std::string key = ToCesu(qx::utf8::Decode(name));
  Produce(HeapFor(es, object), {object, value}, [&key](duk_context* ctx, duk_idx_t base) {
    duk_dup(ctx, base + 1);
    duk_put_prop_lstring(ctx, base, key.data(), key.size());
    return 0;
  });
}

Value GetAt(ExecState* es, Value object, uint32_t index) {
  return Produce(HeapFor(es, object), {object}, [index](duk_context* ctx, duk_idx_t base) {
    duk_get_prop_index(ctx, base, index);
    return 1;
  });
}

void SetAt(ExecState* es, Value object, uint32_t index, Value value) {
  Produce(HeapFor(es, object), {object, value}, [index](duk_context* ctx, duk_idx_t base) {
    duk_dup(ctx, base + 1);
    duk_put_prop_index(ctx, base, index);
    return 0;
  });
}

int GetLength(ExecState* es, Value object) { return ToInt(es, Get(es, object, "length")); }

std::vector<std::string> Keys(ExecState* es, Value object) {
  std::vector<std::string> raw;
  Inspect(HeapFor(es, object), object, [&raw](duk_context* ctx, duk_idx_t base) {
    if (!duk_is_object(ctx, base)) return 0;
    duk_enum(ctx, base, DUK_ENUM_OWN_PROPERTIES_ONLY);
    while (duk_next(ctx, -1, 0)) {
      raw.emplace_back(duk_to_string(ctx, -1));
      duk_pop(ctx);
    }
    return 0;
  });
  std::vector<std::string> keys;
  for (const std::string& key : raw) keys.push_back(qx::utf8::Encode(FromCesu(key)));
  return keys;
}

bool DeleteProperty(ExecState* es, Value object, const std::string& name) {
  std::string key = ToCesu(qx::utf8::Decode(name));
  bool deleted = false;
  Inspect(HeapFor(es, object), object, [&key, &deleted](duk_context* ctx, duk_idx_t base) {
    deleted = duk_del_prop_lstring(ctx, base, key.data(), key.size());
    return 0;
  });
  return deleted;
}

Value Eval(ExecState* es, const std::string& source) {
  if (!es || !es->heap) return MakeUndefined();
  return es->heap->Run(source, "eval");
}

Value Call(ExecState* es, Value fn, Value thisValue, const Value* args, int argc) {
  Heap* heap = HeapFor(es, fn);
  return heap ? heap->Call(fn, thisValue, args, argc) : MakeUndefined();
}

Value CallGlobal(ExecState* es, Value fn, const Value* args, int argc) {
  return Call(es, fn, MakeUndefined(), args, argc);
}

Value Throw(ExecState* es, const std::string& message) {
  if (es && es->heap && es->inCall) es->heap->ThrowOnReturn(ToCesu(qx::utf8::Decode(message)));
  return MakeUndefined();
}

bool IsValid(ExecState* es, Value value) {
  switch (TagOf(value)) {
    case kUndefined:
    case kNull:
    case kFalse:
    case kTrue:
    case kInt:
      return true;
    case kDouble:
      return GenOf(value) == t_doublesGen && size_t(IntOf(value)) < t_doubles.size();
    case kRef:
      break;
    default:
      return false;
  }
  Heap* heap = HeapFor(es, value);
  return heap && heap->Owns(value);
}

// The heap's side of the table.

Value Heap::Hold(duk_idx_t index) {
  switch (duk_get_type(ctx_, index)) {
    case DUK_TYPE_NONE:
    case DUK_TYPE_UNDEFINED:
      return MakeUndefined();
    case DUK_TYPE_NULL:
      return MakeNull();
    case DUK_TYPE_BOOLEAN:
      return MakeBool(duk_get_boolean(ctx_, index));
    case DUK_TYPE_NUMBER: {
      Value number = MakeDouble(duk_get_number(ctx_, index));
      if (TagOf(number) == kDouble) NoteHeld();
      return number;
    }
    default:
      break;
  }
  if (held_ >= kMaxHeld || !duk_check_stack(ctx_, 4)) return Log("no room for another value"), MakeUndefined();
  auto slot = static_cast<uint32_t>(held_);
  duk_dup(ctx_, index);
  duk_int_t rc = Protect(
      ctx_,
      [slot](duk_context* ctx, duk_idx_t base) {
        duk_push_heap_stash(ctx);
        duk_get_prop_string(ctx, -1, kValuesKey);
        duk_dup(ctx, base);
        duk_put_prop_index(ctx, -2, slot);
        return 0;
      },
      1, 0);
  if (rc != DUK_EXEC_SUCCESS) return MakeUndefined();
  ++held_;
  NoteHeld();
  return MakeRef(serial_, slot, valuesGen_);
}

bool Heap::Owns(Value value) const {
  return TagOf(value) == kRef && SerialOf(value) == serial_ && GenOf(value) == valuesGen_ && SlotOf(value) < held_;
}

void Heap::Push(Value value) {
  switch (TagOf(value)) {
    case kNull:
      return duk_push_null(ctx_);
    case kFalse:
    case kTrue:
      return duk_push_boolean(ctx_, TagOf(value) == kTrue);
    case kInt:
      return duk_push_int(ctx_, IntOf(value));
    case kDouble:
      return duk_push_number(ctx_, ToDouble(nullptr, value));
    case kRef:
      break;
    default:
      return duk_push_undefined(ctx_);
  }
  if (!Owns(value)) return duk_push_undefined(ctx_);
  duk_push_heap_stash(ctx_);
  duk_get_prop_string(ctx_, -1, kValuesKey);
  duk_get_prop_index(ctx_, -1, SlotOf(value));
  duk_remove(ctx_, -2);
  duk_remove(ctx_, -2);
}

void Heap::NoteHeld() {
  if (holding_) return;
  holding_ = true;
  host_->ValuesHeld();
}

void Heap::ReleaseValues() {
  Protect(ctx_, [](duk_context* ctx, duk_idx_t) {
    duk_push_heap_stash(ctx);
    duk_push_array(ctx);
    duk_put_prop_string(ctx, -2, kValuesKey);
    return 0;
  });
  held_ = 0;
  ++valuesGen_;
  holding_ = false;
  texts_.clear();
  wideTexts_.clear();
  t_doubles.clear();
  ++t_doublesGen;
}

const char* Heap::KeepText(std::string text) {
  NoteHeld();
  return texts_.emplace_back(std::move(text)).c_str();
}

const wchar_t* Heap::KeepText(std::wstring text) {
  NoteHeld();
  return wideTexts_.emplace_back(std::move(text)).c_str();
}

void Heap::ThrowOnReturn(const std::string& message) {
  throwPending_ = true;
  throwMessage_ = message;
}

const char* Heap::TakeThrow() {
  if (!throwPending_) return nullptr;
  throwPending_ = false;
  return throwMessage_.c_str();
}

}  // namespace qx::wke::script
