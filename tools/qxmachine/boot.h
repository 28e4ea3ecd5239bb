// qxmachine boot DIR: the machine's next start as its boot manager would make it.
#pragma once
#include <string>

namespace qxmachine {

// Chooses the entry (the one-time boot sequence, consumed, else the default), prints
// "boot {ID} DESCRIPTION" and checks that a ramdisk loader's files are on the machine:
// "boot failed: PATH missing" and 1 when one is not. A ramdisk loader then starts its PE: image 1
// on the ramdisk drive X: (removed afterwards), the PE-side program run there; its exit code.
// 1 with *error when the store or the image cannot be used. Acts on the current machine.
// With firstStart, a PE that ends with 0 restarts the machine, and a start of Windows plays the
// new system's first start: the programs that SetupComplete.cmd of C:\Windows\Setup\Scripts (when
// there is one) starts at the end of its setup, on the shell's desktop (qx-desktop), each printed as
// "start COMMAND" and waited for, "exit N" after it; without a display (DISPLAY unset or empty) a
// driver file goes through the program's result dialog and shoots it ("screen PATH WxH"). 0 when
// every program ended with 0.
int NextStart(bool firstStart, std::string* error);

}  // namespace qxmachine
