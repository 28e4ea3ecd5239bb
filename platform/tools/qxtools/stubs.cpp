#include "common.h"
namespace qxtools {
int Diskpart(const Tool&) { return 1; }
int Bootsect(const Tool&) { return 1; }
int Bcdboot(const Tool&) { return 1; }
int Format(const Tool&) { return 1; }
int Ping(const Tool&) { return 1; }
}  // namespace qxtools
