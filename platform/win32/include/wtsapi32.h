// Terminal services: the logged-on user's token.
// Implemented in userenv.
#pragma once
#include "minwindef.h"

// Linux: a token handle for the machine description's user; ERROR_NO_TOKEN without a user.
BOOL WTSQueryUserToken(ULONG SessionId, PHANDLE phToken);
