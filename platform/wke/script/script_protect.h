// Duktape work from native code, where an error (out of memory, a throwing getter) must not
// unwind through our frames: the callable runs inside duk_safe_call. Keep objects with
// destructors out of the callable's own frame.
#pragma once
#include <type_traits>

#include "duktape.h"

namespace qx::wke::script {

// f(ctx, base) answers how many values it returns; nrets stay on the stack (undefined-padded),
// the error alone on failure. nargs values are taken from the caller's stack: they sit at base,
// base + 1 ...; a safe call keeps the caller's frame, so index 0 is not the first of them.
template <class F>
duk_int_t Protect(duk_context* ctx, F&& f, duk_idx_t nargs = 0, duk_idx_t nrets = 0) {
  using Fn = std::remove_reference_t<F>;
  struct Call {
    Fn* f;
    duk_idx_t nargs;
  } call{&f, nargs};
  auto run = [](duk_context* c, void* udata) -> duk_ret_t {
    auto* self = static_cast<Call*>(udata);
    return (*self->f)(c, duk_get_top(c) - self->nargs);
  };
  if (!duk_check_stack(ctx, nrets + 2)) return DUK_EXEC_ERROR;
  return duk_safe_call(ctx, run, &call, nargs, nrets);
}

}  // namespace qx::wke::script
