// National language support: the machine's code pages.
// Implemented in kernel32.
#pragma once
#include "minwindef.h"
#include "stringapiset.h"

// Linux: the machine description's codepages.acp (default 936).
UINT GetACP();
// Linux: the machine description's codepages.oemcp (default 936).
UINT GetOEMCP();
