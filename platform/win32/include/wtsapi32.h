// Terminal services: the logged-on user's token.
// Implemented in userenv.
#pragma once
#include "minwindef.h"

// Linux: a token handle for the machine description's user, the limited half of an administrator's
// pair (a plain user's only token otherwise); ERROR_NO_TOKEN without a user.
BOOL WTSQueryUserToken(ULONG SessionId, PHANDLE phToken);
