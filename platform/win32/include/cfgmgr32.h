// The configuration manager's node queries.
// Implemented in setupapi.
#pragma once
#include "minwindef.h"

typedef DWORD CONFIGRET;
typedef DWORD DEVINST;
typedef DWORD DEVNODE;
typedef DEVINST* PDEVINST;

#define CR_SUCCESS 0x00000000
#define CR_INVALID_POINTER 0x00000003
#define CR_INVALID_FLAG 0x00000004
#define CR_INVALID_DEVNODE 0x00000005
#define CR_INVALID_DEVINST CR_INVALID_DEVNODE
#define CR_NO_SUCH_DEVNODE 0x0000000D
#define CR_NO_SUCH_DEVINST CR_NO_SUCH_DEVNODE
#define CR_BUFFER_SMALL 0x0000001A
#define CR_NO_SUCH_VALUE 0x00000025

// Filters of the device id lists.
#define CM_GETIDLIST_FILTER_NONE 0x00000000
#define CM_GETIDLIST_FILTER_ENUMERATOR 0x00000001
#define CM_GETIDLIST_FILTER_SERVICE 0x00000002
#define CM_GETIDLIST_FILTER_PRESENT 0x00000100

#define CM_LOCATE_DEVNODE_NORMAL 0x00000000
#define MAX_DEVICE_ID_LEN 200

// Node registry properties (the SPDRP_ value plus one).
#define CM_DRP_ADDRESS 0x0000001D

typedef CHAR* DEVINSTID_A;

// Node status bits.
#define DN_ROOT_ENUMERATED 0x00000001
#define DN_DRIVER_LOADED 0x00000002
#define DN_ENUM_LOADED 0x00000004
#define DN_STARTED 0x00000008
#define DN_HAS_PROBLEM 0x00000400
#define DN_DISABLEABLE 0x00002000
#define DN_REMOVABLE 0x00004000

// Removal policies (SPDRP_REMOVAL_POLICY).
#define CM_REMOVAL_POLICY_EXPECT_NO_REMOVAL 1
#define CM_REMOVAL_POLICY_EXPECT_ORDERLY_REMOVAL 2
#define CM_REMOVAL_POLICY_EXPECT_SURPRISE_REMOVAL 3

// Linux: the status and problem of the machine's device node (the devices tree, as SetupDi lists
// it); no flags (else CR_INVALID_FLAG); null pointers CR_INVALID_POINTER; an instance handle no
// list gave CR_INVALID_DEVNODE; a node no longer present CR_NO_SUCH_DEVNODE.
CONFIGRET CM_Get_DevNode_Status(PULONG pulStatus, PULONG pulProblemNumber, DEVINST dnDevInst, ULONG ulFlags);

// Linux: the size in characters of the ids CM_Get_Device_ID_ListA would give (each with its null,
// one more null at the end) plus two characters of slack, as the real call may count more than it
// writes; only the service and present filters (else CR_INVALID_FLAG).
CONFIGRET CM_Get_Device_ID_List_SizeA(PULONG pulLen, PCSTR pszFilter, ULONG ulFlags);
// Linux: the instance ids of the tree's nodes driven by the service pszFilter names (any case),
// present ones only with CM_GETIDLIST_FILTER_PRESENT; a list that does not fit gives CR_BUFFER_SMALL.
CONFIGRET CM_Get_Device_ID_ListA(PCSTR pszFilter, PCHAR Buffer, ULONG BufferLen, ULONG ulFlags);
// Linux: the handle of the present node with that instance id (any case), else CR_NO_SUCH_DEVNODE.
CONFIGRET CM_Locate_DevNodeA(PDEVINST pdnDevInst, DEVINSTID_A pDeviceID, ULONG ulFlags);
// Linux: the node's first child, next sibling (same parent, tree order) or parent among the present
// nodes; CR_NO_SUCH_DEVNODE when there is none, CR_INVALID_DEVNODE for a handle no call gave.
CONFIGRET CM_Get_Child(PDEVINST pdnDevInst, DEVINST dnDevInst, ULONG ulFlags);
CONFIGRET CM_Get_Sibling(PDEVINST pdnDevInst, DEVINST dnDevInst, ULONG ulFlags);
CONFIGRET CM_Get_Parent(PDEVINST pdnDevInst, DEVINST dnDevInst, ULONG ulFlags);
// Linux: the node's instance id (ANSI) with its null; CR_BUFFER_SMALL when it does not fit.
CONFIGRET CM_Get_Device_IDA(DEVINST dnDevInst, PSTR Buffer, ULONG BufferLen, ULONG ulFlags);
// Linux: CM_DRP_ADDRESS only (a USB device's hub port, REG_DWORD); a node without one, or another
// property, gives CR_NO_SUCH_VALUE; a short buffer CR_BUFFER_SMALL with the size needed.
CONFIGRET CM_Get_DevNode_Registry_PropertyA(DEVINST dnDevInst, ULONG ulProperty, PULONG pulRegDataType, PVOID Buffer,
                                            PULONG pulLength, ULONG ulFlags);
