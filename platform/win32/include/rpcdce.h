// UUIDs and RPC strings.
// Implemented in rpcrt4.
#pragma once
#include "minwindef.h"

typedef LONG RPC_STATUS;
// Wide RPC strings hold wchar_t here, so that casts between them and wide texts stay valid.
typedef wchar_t* RPC_WSTR;
typedef unsigned char* RPC_CSTR;

#define RPC_S_OK 0
#define RPC_S_OUT_OF_MEMORY 14
#define RPC_S_UUID_NO_ADDRESS 1739
#define RPC_S_UUID_LOCAL_ONLY 1824

// Linux: a random (version 4) UUID from getrandom(2); a "UuidCreate" fault rule gives its error
// as the status.
RPC_STATUS UuidCreate(UUID* Uuid);
// Linux: "xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx" in small letters, freed with RpcStringFreeW.
RPC_STATUS UuidToStringW(const UUID* Uuid, RPC_WSTR* StringUuid);
// Linux: frees a string of UuidToStringW and sets the pointer to null.
RPC_STATUS RpcStringFreeW(RPC_WSTR* String);
// Linux: the same text in single bytes, freed with RpcStringFreeA; a "UuidToStringA" fault rule
// gives its error as the status.
RPC_STATUS UuidToStringA(const UUID* Uuid, RPC_CSTR* StringUuid);
// Linux: frees a string of UuidToStringA and sets the pointer to null.
RPC_STATUS RpcStringFreeA(RPC_CSTR* String);
