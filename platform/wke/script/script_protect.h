// Duktape work from native code, where an error (out of memory, a throwing getter) must not
// unwind through our frames: the callable runs inside duk_safe_call. Keep objects with
// destructors out of the callable's own frame.
#pragma once
#include <type_traits>

#include "duktape.h"

namespace qx::wke::script {

// f(ctx) answers how many values it returns; nrets stay on the stack (undefined-padded), the
// error alone on failure. nargs values are taken from the caller's stack.
template <class F>
duk_int_t Protect(duk_context* ctx, F&& f, duk_idx_t nargs = 0, duk_idx_t nrets = 0) {
  using Fn = std::remove_reference_t<F>;
  auto call = [](duk_context* c, void* udata) -> duk_ret_t { return (*static_cast<Fn*>(udata))(c); };
  if (!duk_check_stack(ctx, nrets + 2)) return DUK_EXEC_ERROR;
  return duk_safe_call(ctx, call, const_cast<void*>(static_cast<const void*>(&f)), nargs, nrets);
}

}  // namespace qx::wke::script
