// Job objects: a set of processes ended together.
// Implemented in kernel32.
#pragma once
#include "minwindef.h"
#include "minwinbase.h"

typedef enum _JOBOBJECTINFOCLASS {
  JobObjectBasicAccountingInformation = 1,
  JobObjectBasicLimitInformation,
  JobObjectBasicProcessIdList,
  JobObjectBasicUIRestrictions,
  JobObjectSecurityLimitInformation,
  JobObjectEndOfJobTimeInformation,
  JobObjectAssociateCompletionPortInformation,
  JobObjectBasicAndIoAccountingInformation,
  JobObjectExtendedLimitInformation,
} JOBOBJECTINFOCLASS;

#define JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE 0x00002000
#define JOB_OBJECT_LIMIT_BREAKAWAY_OK 0x00000800
#define JOB_OBJECT_LIMIT_SILENT_BREAKAWAY_OK 0x00001000

typedef struct _JOBOBJECT_BASIC_LIMIT_INFORMATION {
  LARGE_INTEGER PerProcessUserTimeLimit;
  LARGE_INTEGER PerJobUserTimeLimit;
  DWORD LimitFlags;
  SIZE_T MinimumWorkingSetSize;
  SIZE_T MaximumWorkingSetSize;
  DWORD ActiveProcessLimit;
  ULONG_PTR Affinity;
  DWORD PriorityClass;
  DWORD SchedulingClass;
} JOBOBJECT_BASIC_LIMIT_INFORMATION, *PJOBOBJECT_BASIC_LIMIT_INFORMATION;

typedef struct _IO_COUNTERS {
  ULONGLONG ReadOperationCount;
  ULONGLONG WriteOperationCount;
  ULONGLONG OtherOperationCount;
  ULONGLONG ReadTransferCount;
  ULONGLONG WriteTransferCount;
  ULONGLONG OtherTransferCount;
} IO_COUNTERS, *PIO_COUNTERS;

typedef struct _JOBOBJECT_EXTENDED_LIMIT_INFORMATION {
  JOBOBJECT_BASIC_LIMIT_INFORMATION BasicLimitInformation;
  IO_COUNTERS IoInfo;
  SIZE_T ProcessMemoryLimit;
  SIZE_T JobMemoryLimit;
  SIZE_T PeakProcessMemoryUsed;
  SIZE_T PeakJobMemoryUsed;
} JOBOBJECT_EXTENDED_LIMIT_INFORMATION, *PJOBOBJECT_EXTENDED_LIMIT_INFORMATION;

typedef struct _JOBOBJECT_BASIC_PROCESS_ID_LIST {
  DWORD NumberOfAssignedProcesses;
  DWORD NumberOfProcessIdsInList;
  ULONG_PTR ProcessIdList[1];
} JOBOBJECT_BASIC_PROCESS_ID_LIST, *PJOBOBJECT_BASIC_PROCESS_ID_LIST;

// Linux: a set of process groups (the groups of assigned processes and of live descendants of
// members, found through /proc parent links at each query and at the close); a name already in
// use in this process opens that job with ERROR_ALREADY_EXISTS. Security attributes are ignored.
HANDLE CreateJobObjectW(LPSECURITY_ATTRIBUTES lpJobAttributes, LPCWSTR lpName);
// Linux: JobObjectExtendedLimitInformation (its size exactly) keeps the limit flags, of which only
// JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE acts: closing the last handle SIGKILLs every member group.
// ERROR_BAD_LENGTH, ERROR_INVALID_PARAMETER for another class, ERROR_INVALID_HANDLE.
BOOL SetInformationJobObject(HANDLE hJob, JOBOBJECTINFOCLASS JobObjectInformationClass, LPVOID lpJobObjectInformation,
                             DWORD cbJobObjectInformationLength);
// Linux: adds the process's group (a layer child leads its own); ERROR_ACCESS_DENIED for an
// ended process or one in the caller's own group, ERROR_INVALID_HANDLE.
BOOL AssignProcessToJobObject(HANDLE hJob, HANDLE hProcess);
// Linux: JobObjectBasicProcessIdList: the live, non-zombie processes of the member groups; as many
// ids as fit, ERROR_MORE_DATA (both counts set) when more; ERROR_BAD_LENGTH below the two counts.
// JobObjectExtendedLimitInformation: the limits set. ERROR_INVALID_PARAMETER for another class.
BOOL QueryInformationJobObject(HANDLE hJob, JOBOBJECTINFOCLASS JobObjectInformationClass, LPVOID lpJobObjectInformation,
                               DWORD cbJobObjectInformationLength, LPDWORD lpReturnLength);
