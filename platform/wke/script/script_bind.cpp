// Linux: one process-wide table of natives by name; each heap's globals are trampolines that
// look the native up at call time, so rebinding needs no heap's cooperation.
#include "script_bind.h"

#include <atomic>
#include <map>
#include <mutex>
#include <vector>

#include "script_protect.h"
#include "script_values.h"

namespace qx::wke::script {
namespace {

struct Binding {
  Native function, getter, setter;
  unsigned argc = 0;
};

std::mutex g_lock;
std::map<std::string, Binding> g_bindings;  // g_lock
std::atomic<uint64_t> g_generation{0};

const char kNameKey[] = DUK_HIDDEN_SYMBOL("qxBinding");

Native Lookup(const std::string& name, BindKind kind) {
  std::lock_guard<std::mutex> lock(g_lock);
  auto found = g_bindings.find(name);
  if (found == g_bindings.end()) return nullptr;
  const Binding& binding = found->second;
  return kind == BindKind::Function ? binding.function : kind == BindKind::Getter ? binding.getter : binding.setter;
}

thread_local std::vector<ExecState*> t_calls;  // bound calls running on this thread

// The native's own frame: every C++ object is gone before Duktape may throw.
Value RunNative(Heap* heap, const char* name, BindKind kind, duk_idx_t argc) {
  Native native = Lookup(name, kind);
  if (!native) return MakeUndefined();
  ExecState es;
  es.heap = heap;
  es.argc = argc;
  es.inCall = true;
  t_calls.push_back(&es);
  Value result = native(&es);
  t_calls.pop_back();
  return result;
}

duk_ret_t CallBinding(duk_context* ctx) {
  auto kind = static_cast<BindKind>(duk_get_current_magic(ctx));
  duk_idx_t argc = duk_get_top(ctx);
  duk_push_current_function(ctx);
  duk_get_prop_string(ctx, -1, kNameKey);
  const char* name = duk_get_string(ctx, -1);  // the function keeps the text alive
  duk_pop_2(ctx);
  Heap* heap = Heap::FromContext(ctx);
  Value result = RunNative(heap, name ? name : "", kind, argc);
  if (const char* message = heap->TakeThrow()) return duk_error(ctx, DUK_ERR_ERROR, "%s", message);
  if (!duk_check_stack(ctx, 4)) return DUK_RET_RANGE_ERROR;
  heap->Push(result);
  return 1;
}

void PushTrampoline(duk_context* ctx, const char* name, BindKind kind) {
  duk_push_c_function(ctx, CallBinding, DUK_VARARGS);
  duk_set_magic(ctx, -1, static_cast<int>(kind));
  duk_push_string(ctx, name);
  duk_put_prop_string(ctx, -2, kNameKey);
}

}  // namespace

bool Bind(BindKind kind, const std::string& name, Native native, unsigned argc) {
  if (name.empty() || !native) return false;
  std::lock_guard<std::mutex> lock(g_lock);
  Binding& binding = g_bindings[name];
  if (kind == BindKind::Function) {
    binding.function = std::move(native);
    binding.argc = argc;
  } else {
    (kind == BindKind::Getter ? binding.getter : binding.setter) = std::move(native);
  }
  ++g_generation;
  return true;
}

bool IsLive(ExecState* es) {
  if (!es) return false;
  for (ExecState* call : t_calls)
    if (call == es) return true;
  return Heap::IsGlobalExec(es);
}

uint64_t BindingGeneration() { return g_generation; }

std::vector<std::string> BindingNames() {
  std::lock_guard<std::mutex> lock(g_lock);
  std::vector<std::string> names;
  for (const auto& [name, binding] : g_bindings) names.push_back(name);
  return names;
}

bool InstallBinding(duk_context* ctx, const std::string& name) {
  bool function = false, getter = false, setter = false;
  {
    std::lock_guard<std::mutex> lock(g_lock);
    auto found = g_bindings.find(name);
    if (found == g_bindings.end()) return false;
    function = bool(found->second.function);
    getter = bool(found->second.getter);
    setter = bool(found->second.setter);
  }
  const char* key = name.c_str();
  auto install = [key, function, getter, setter](duk_context* c, duk_idx_t base) {
    duk_push_global_object(c);
    duk_push_string(c, key);
    duk_uint_t flags = DUK_DEFPROP_SET_CONFIGURABLE | DUK_DEFPROP_FORCE;
    if (function) {
      PushTrampoline(c, key, BindKind::Function);
      flags |= DUK_DEFPROP_HAVE_VALUE | DUK_DEFPROP_SET_WRITABLE | DUK_DEFPROP_SET_ENUMERABLE;
    } else {
      if (getter) PushTrampoline(c, key, BindKind::Getter), flags |= DUK_DEFPROP_HAVE_GETTER;
      if (setter) PushTrampoline(c, key, BindKind::Setter), flags |= DUK_DEFPROP_HAVE_SETTER;
    }
    duk_def_prop(c, base, flags);
    return 0;
  };
  return Protect(ctx, install) == DUK_EXEC_SUCCESS;
}

}  // namespace qx::wke::script
