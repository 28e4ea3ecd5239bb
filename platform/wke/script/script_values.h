// Value handles: making, testing and converting them, for the engine's js calls. Every call
// answers something usable for a stale or foreign handle (undefined, 0, empty text).
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "script_heap.h"

namespace qx::wke::script {

// Duktape keeps text as CESU-8 (characters past U+FFFF as two encoded surrogates).
std::string ToCesu(const std::wstring& text);
std::wstring FromCesu(const std::string& bytes);

enum class Type { Number, String, Boolean, Object, Function, Undefined, Null, Array };

Value MakeUndefined();
Value MakeNull();
Value MakeBool(bool value);
Value MakeInt(int32_t value);
// Doubles that are not whole 32-bit numbers live in the thread's table until its heaps release.
Value MakeDouble(double value);
Value MakeString(ExecState* es, const std::string& utf8);
Value MakeString(ExecState* es, const std::wstring& text);
Value MakeObject(ExecState* es, bool array);

// The heap a handle belongs to, or es's for immediates.
Type TypeOf(ExecState* es, Value value);
int32_t ToInt(ExecState* es, Value value);
double ToDouble(ExecState* es, Value value);
bool ToBool(ExecState* es, Value value);
// Text of the value (String() semantics); null/undefined in a type test sense are "undefined"/"null".
std::string ToUtf8(ExecState* es, Value value);
std::wstring ToWide(ExecState* es, Value value);

Value Arg(ExecState* es, int index);
int ArgCount(ExecState* es);
Value GlobalObject(ExecState* es);
Value Get(ExecState* es, Value object, const std::string& name);
void Set(ExecState* es, Value object, const std::string& name, Value value);
Value GetAt(ExecState* es, Value object, uint32_t index);
void SetAt(ExecState* es, Value object, uint32_t index, Value value);
int GetLength(ExecState* es, Value object);
std::vector<std::string> Keys(ExecState* es, Value object);
bool DeleteProperty(ExecState* es, Value object, const std::string& name);
Value Eval(ExecState* es, const std::string& source);
Value Call(ExecState* es, Value fn, Value thisValue, const Value* args, int argc);
Value CallGlobal(ExecState* es, Value fn, const Value* args, int argc);
// Inside a bound function: the value the call throws instead of returning.
Value Throw(ExecState* es, const std::string& message);
bool IsValid(ExecState* es, Value value);
// es is a live heap's global state or a bound call's state still running on this thread.
bool IsLive(ExecState* es);

}  // namespace qx::wke::script
