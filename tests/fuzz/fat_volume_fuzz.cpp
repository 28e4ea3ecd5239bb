// The input is a USB stick's image with a FAT volume, through the file calls (stick_volume.h).
#include "stick_volume.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) { return stick::Run(data, size); }
