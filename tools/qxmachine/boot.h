// qxmachine boot DIR: the machine's next start as its boot manager would make it.
#pragma once
#include <string>

namespace qxmachine {

// Chooses the entry (the one-time boot sequence, consumed, else the default), prints
// "boot {ID} DESCRIPTION" and checks that a ramdisk loader's files are on the machine:
// "boot failed: PATH missing" and 1 when one is not. A ramdisk loader then starts its PE: image 1
// on the ramdisk drive X: (removed afterwards), the PE-side program run there; its exit code.
// 1 with *error when the store or the image cannot be used. Acts on the current machine.
int NextStart(std::string* error);

}  // namespace qxmachine
