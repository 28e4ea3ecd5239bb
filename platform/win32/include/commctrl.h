// Common-control constants the toolkit's accelerators use.
// Types and constants only: no module implements anything here.
#pragma once
#include "minwindef.h"

// Hot-key modifier flags.
#define HOTKEYF_SHIFT 0x01
#define HOTKEYF_CONTROL 0x02
#define HOTKEYF_ALT 0x04
#define HOTKEYF_EXT 0x08
