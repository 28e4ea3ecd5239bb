// WvUp.exe: the product's updater, started by the update check with its switches.
#include <windows.h>

#include "updater.h"

int main() { return updater::Run(updater::SwitchesOf(GetCommandLineW())); }
