// Performance counters: "Processor", "PhysicalDisk", "Network Interface" and "GPU Engine".
// Implemented in pdh.
//
// Linux: a collection reads the host (/proc/stat, /proc/diskstats, /proc/net/dev) or the machine's
// pins (machine.json "perf"). "Processor" and "PhysicalDisk" have the one instance "_Total": the
// processor's busy share with iowait counted idle; bytes of the whole disks (/sys/block entries with
// a device, not loop, ram, zram, dm or md) as sectors x 512. "Network Interface" has an instance
// per present Net node of the device tree, named by its friendly name with "(" as "[", ")" as "]",
// "#" and "/" as "_", counting the host interface the node names (a node of the host's buses its
// own, a pinned node its "ifname"), and one per other host interface but lo, by its name; with
// "perf.net" pinned only the Net nodes, each at its pinned rate. "GPU Engine" exists only with
// "perf.gpu_engines" pinned. Rates are the change between the last two collections, over the host's
// monotonic time (a pin reads its rate); a counter collected fewer than two times reads
// PDH_CSTATUS_INVALID_DATA. The localised names are the English ones. Call faults apply.
#pragma once
#include "minwindef.h"
#include "pdhmsg.h"

typedef HANDLE PDH_HQUERY;
typedef HANDLE PDH_HCOUNTER;
typedef WCHAR* PZZWSTR;

// Value formats.
#define PDH_FMT_RAW 0x00000010
#define PDH_FMT_ANSI 0x00000020
#define PDH_FMT_UNICODE 0x00000040
#define PDH_FMT_LONG 0x00000100
#define PDH_FMT_DOUBLE 0x00000200
#define PDH_FMT_LARGE 0x00000400
#define PDH_FMT_NOSCALE 0x00001000
#define PDH_FMT_1000 0x00002000
#define PDH_FMT_NODATA 0x00004000
#define PDH_FMT_NOCAP100 0x00008000

// Detail levels of the listing.
#define PERF_DETAIL_NOVICE 100
#define PERF_DETAIL_ADVANCED 200
#define PERF_DETAIL_EXPERT 300
#define PERF_DETAIL_WIZARD 400

typedef struct _PDH_FMT_COUNTERVALUE {
  DWORD CStatus;
  union {
    LONG longValue;
    double doubleValue;
    LONGLONG largeValue;
    LPCSTR AnsiStringValue;
    LPCWSTR WideStringValue;
  };
} PDH_FMT_COUNTERVALUE, *PPDH_FMT_COUNTERVALUE;

typedef struct _PDH_FMT_COUNTERVALUE_ITEM_W {
  LPWSTR szName;
  PDH_FMT_COUNTERVALUE FmtValue;
} PDH_FMT_COUNTERVALUE_ITEM_W, *PPDH_FMT_COUNTERVALUE_ITEM_W;

// Linux: a query of the local machine; a log file (szDataSource) is reported as unsupported and
// gives PDH_INVALID_ARGUMENT.
PDH_STATUS PdhOpenQueryW(LPCWSTR szDataSource, DWORD_PTR dwUserData, PDH_HQUERY* phQuery);
// Linux: a counter "\Object(Instance)\Counter" (any case; "*" for every instance) of the objects
// above; PDH_CSTATUS_BAD_COUNTERNAME for another form, PDH_CSTATUS_NO_OBJECT, _NO_COUNTER or
// _NO_INSTANCE for a name the machine does not have, PDH_INVALID_HANDLE for an unknown query.
PDH_STATUS PdhAddEnglishCounterW(PDH_HQUERY hQuery, LPCWSTR szFullCounterPath, DWORD_PTR dwUserData,
                                 PDH_HCOUNTER* phCounter);
// Linux: PdhAddEnglishCounterW (the localised names are the English ones).
PDH_STATUS PdhAddCounterW(PDH_HQUERY hQuery, LPCWSTR szFullCounterPath, DWORD_PTR dwUserData, PDH_HCOUNTER* phCounter);
// Linux: one reading of what the query's counters count; PDH_NO_DATA for a query without counters.
PDH_STATUS PdhCollectQueryData(PDH_HQUERY hQuery);
// Linux: the rate between the last two collections as PDH_FMT_DOUBLE, PDH_FMT_LARGE (truncated) or
// PDH_FMT_LONG, percentages at most 100; PDH_CSTATUS_INVALID_DATA (also in CStatus) before the
// second collection; PDH_INVALID_ARGUMENT for a "*" counter or no format; other format flags are
// reported as ignored. *lpdwType gets the counter's type.
PDH_STATUS PdhGetFormattedCounterValue(PDH_HCOUNTER hCounter, DWORD dwFormat, LPDWORD lpdwType,
                                       PPDH_FMT_COUNTERVALUE pValue);
// Linux: one item per instance of the counter (the instances of its object at the last collection
// for "*"), the names after the items; *lpdwBufferSize in bytes. PDH_MORE_DATA with the size and
// count when the buffer is missing or short; an item read before the second collection has CStatus
// PDH_CSTATUS_INVALID_DATA.
PDH_STATUS PdhGetFormattedCounterArrayW(PDH_HCOUNTER hCounter, DWORD dwFormat, LPDWORD lpdwBufferSize,
                                        LPDWORD lpdwItemCount, PPDH_FMT_COUNTERVALUE_ITEM_W ItemBuffer);
// Linux: the object's counter and instance names as double-NUL lists, lengths in characters (an
// object without instances now lists 2, the empty list); PDH_MORE_DATA with both lengths when a
// buffer is missing or short. Only the local machine (null or empty szMachineName) and no log file;
// PDH_CSTATUS_NO_MACHINE otherwise, PDH_CSTATUS_NO_OBJECT for an unknown object. Flags are reported
// as ignored.
PDH_STATUS PdhEnumObjectItemsW(LPCWSTR szDataSource, LPCWSTR szMachineName, LPCWSTR szObjectName,
                               PZZWSTR mszCounterList, LPDWORD pcchCounterListLength, PZZWSTR mszInstanceList,
                               LPDWORD pcchInstanceListLength, DWORD dwDetailLevel, DWORD dwFlags);
// Linux: closes the query and its counters' handles; PDH_INVALID_HANDLE for an unknown query.
PDH_STATUS PdhCloseQuery(PDH_HQUERY hQuery);
