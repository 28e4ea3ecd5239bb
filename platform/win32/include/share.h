// Sharing flags of the C runtime's shared opens.
// Types and constants only: no module implements anything here.
#pragma once

#define _SH_DENYRW 0x10
#define _SH_DENYWR 0x20
#define _SH_DENYRD 0x30
#define _SH_DENYNO 0x40
#define _SH_SECURE 0x80
