// Device-change broadcasts: what WM_DEVICECHANGE carries.
// Types and constants only. Linux: a process with a top-level window watches the machine's
// disks/disks.json; when a disk comes or goes or its drive letters change, each top-level window of
// the process is sent (SendMessageTimeoutW, 5 s each) WM_DEVICECHANGE with DBT_DEVNODES_CHANGED, then
// DBT_DEVICEARRIVAL or DBT_DEVICEREMOVECOMPLETE with a DEV_BROADCAST_VOLUME of the letters.
#pragma once
#include "minwindef.h"

#define DBT_DEVNODES_CHANGED 0x0007
#define DBT_DEVICEARRIVAL 0x8000
#define DBT_DEVICEQUERYREMOVE 0x8001
#define DBT_DEVICEREMOVEPENDING 0x8003
#define DBT_DEVICEREMOVECOMPLETE 0x8004
#define DBT_CUSTOMEVENT 0x8006

#define DBT_DEVTYP_VOLUME 0x00000002

#define DBTF_MEDIA 0x0001
#define DBTF_NET 0x0002

typedef struct _DEV_BROADCAST_HDR {
  DWORD dbch_size;
  DWORD dbch_devicetype;
  DWORD dbch_reserved;
} DEV_BROADCAST_HDR, *PDEV_BROADCAST_HDR;

// dbcv_unitmask: bit 0 for A:, bit 25 for Z:.
typedef struct _DEV_BROADCAST_VOLUME {
  DWORD dbcv_size;
  DWORD dbcv_devicetype;
  DWORD dbcv_reserved;
  DWORD dbcv_unitmask;
  WORD dbcv_flags;
} DEV_BROADCAST_VOLUME, *PDEV_BROADCAST_VOLUME;
