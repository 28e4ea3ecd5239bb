// Every export answers 0, false or null until a part of the engine defines it for real: these
// definitions are weak, so the strong one in another source of the module wins at link time.
#include <type_traits>

#include "wke.h"

namespace {

template <typename T>
T Nothing() {
  if constexpr (!std::is_void_v<T>) return T{};
}

}  // namespace

#pragma GCC diagnostic ignored "-Wunused-parameter"

extern "C" {
#define WKE_STUB(ret, name, params) \
  __attribute__((weak)) ret name params { return Nothing<ret>(); }
WKE_FOR_EACH_EXPORT(WKE_STUB)
#undef WKE_STUB
}
