// The process clock: every tick count, wall time, sleep and timed wait of the layer reads it.
// machine.json "clock": {"mode": "real" | "manual" | "scaled", "now": ISO 8601 (manual, or the
// start of a scaled clock), "ticks": start tick count in ms (manual, default 10000000; scaled:
// default the host's), "factor": speed (scaled)}. Re-read whenever the machine is switched or
// reloaded; unchanged settings keep the running clock.
#pragma once
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>

namespace qx::clock {

enum class Mode { Real, Manual, Scaled };

Mode CurrentMode();
// Milliseconds since the machine started (GetTickCount64).
uint64_t TickMs();
// The same count in 100 ns units (QueryPerformanceCounter).
uint64_t TickUnits();
// Wall time, 100 ns units since 1601-01-01 UTC (a FILETIME value).
int64_t NowFileTime();

// Manual mode: moves ticks and wall time forward and wakes every waiter whose time has come.
// Other modes: does nothing and answers false.
bool Advance(uint64_t ms);
// How many threads wait on the clock for a time still ahead (Sleep and waits with a time-out).
// A test that sees the count rise may Advance: the waiter cannot miss it. A waiter whose time
// has come is not counted, so a test stepping the clock waits for the next wait.
size_t Waiters();

// Sleep(ms) on the clock; Sleep(0) yields; 0xFFFFFFFF never ends.
void SleepMs(uint32_t ms);

// For the layer's timed waits: waits on cv (lock held by the caller) until pred() is true or
// timeoutMs of clock time have passed (0xFFFFFFFF: no limit). Answers pred()'s last value.
// In manual mode Advance wakes the wait; a notification lost in between is caught by a
// re-check every few real milliseconds.
bool WaitFor(std::unique_lock<std::mutex>& lock, std::condition_variable& cv, uint32_t timeoutMs,
             const std::function<bool()>& pred);

// Re-reads the clock settings of the current machine (after a machine switch).
void Reset();

// Local time of the machine's time zone (machine.json "timezone", an IANA name; live host zone
// when unset, UTC when the zone cannot be read), never the host TZ variable. Seconds since 1970.
struct LocalInfo {
  int64_t offsetSeconds = 0;  // local = utc + offset
  bool dst = false;
};
LocalInfo UtcToLocal(int64_t utcSeconds);
// Local seconds to UTC seconds; isdst 0 reads standard time, > 0 daylight time, < 0 whichever
// applies (the earlier instant where a local time occurs twice; a time skipped by a change reads
// with the offset before it). A zone with no time of the asked kind near there reads as < 0.
// False for a time outside the years 1601 to 30827.
bool LocalToUtc(int64_t localSeconds, int isdst, int64_t* utcSeconds);
// True when the zone name exists in the host's zone database (checks a qxmachine value).
// Names that are absolute or contain ".." are refused.
bool IsKnownZone(const std::string& name);
// Parses "2024-03-04T23:08:09.010Z", "...+08:00" or a local time without zone (read in the
// machine's zone) into a FILETIME value; false when malformed. With fileTime null it only checks
// the form (no zone is read).
bool ParseIsoTime(const std::string& text, int64_t* fileTime);

}  // namespace qx::clock
