// Windows error codes for Linux errno values.
#pragma once
#include <cstdint>

namespace qx {

// The Windows error a call of the layer reports for a failed Linux call.
uint32_t ErrorFromErrno(int error);

}  // namespace qx
