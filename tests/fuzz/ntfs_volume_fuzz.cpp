// The input is a USB stick's image with an NTFS volume, through the file calls (stick_volume.h):
// libntfs-3g reads it underneath; the checks are on our side of it.
#include "stick_volume.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) { return stick::Run(data, size); }
