#include <errno.h>
#include <sys/random.h>
#include <windows.h>

#include "qx/faults.h"

errno_t rand_s(unsigned int* randomValue) {
  auto fault = qx::faults::Hit("rand_s");
  if (!randomValue) return EINVAL;
  *randomValue = 0;
  if (fault) return static_cast<errno_t>(*fault);
  unsigned int value = 0;
  for (;;) {
    ssize_t n = getrandom(&value, sizeof value, 0);
    if (n == static_cast<ssize_t>(sizeof value)) break;
    if (n < 0 && errno != EINTR) return errno;
  }
  *randomValue = value;
  return 0;
}
