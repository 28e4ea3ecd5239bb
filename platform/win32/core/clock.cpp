// The process clock: real, manual (tests move it with Advance) or scaled (faster than real).
#include "qx/clock.h"

#include <sched.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <iterator>
#include <optional>
#include <set>
#include <vector>

#include "qx/calendar.h"
#include "qx/faults.h"
#include "qx/machine.h"
#include "qx/sync.h"
#include "qx/timezone.h"

namespace qx::clock {
namespace {

using calendar::kFileTimeUnixEpoch;
using calendar::kSecondsPerDay;
using calendar::kUnitsPerSecond;

constexpr int64_t kUnitsPerMs = 10000;
constexpr uint64_t kDefaultManualTicks = 10000000;
constexpr uint32_t kForever = 0xFFFFFFFFu;
// A manual-mode wait re-checks this often in case it missed Advance's notification.
constexpr auto kManualSlice = std::chrono::milliseconds(5);
// The years a FILETIME or SYSTEMTIME can hold.
constexpr int64_t kFirstSecond = calendar::DaysFromCivil(1601, 1, 1) * kSecondsPerDay;
constexpr int64_t kLastSecond = calendar::DaysFromCivil(30828, 1, 1) * kSecondsPerDay - 1;

int64_t HostNs(clockid_t id) {
  timespec ts;
  clock_gettime(id, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

struct State {
  std::mutex mutex;
  std::condition_variable sleepers;
  std::multiset<std::condition_variable*> timedWaits;  // WaitFor's, notified by Advance
  std::multiset<int64_t> deadlines;                    // in ticks, of every Sleep and timed wait under way
  bool loaded = false;
  std::string settings;  // what the clock was made from; a reload with the same keeps it running
  Mode mode = Mode::Real;
  double factor = 1;
  int64_t ticks = 0;     // 100 ns; manual: now, scaled: at the anchor
  int64_t wall = 0;      // FILETIME; manual: now, scaled: at the anchor
  int64_t anchorNs = 0;  // scaled: host boot clock at the anchor
  std::shared_ptr<const tz::Zone> zone;
};

// Never destroyed: threads may still sleep while the process exits.
State& S() {
  static auto* state = [] {
    auto* st = new State;
    sync::RegisterKernelLock(st->mutex);
    return st;
  }();
  return *state;
}

// Clock time gone by since the anchor: none for a manual clock, which only Advance moves.
int64_t SinceAnchor(const State& s) {
  if (s.mode != Mode::Scaled) return 0;
  return static_cast<int64_t>(static_cast<double>(HostNs(CLOCK_BOOTTIME) - s.anchorNs) * s.factor / 100);
}

int64_t TicksLocked(const State& s) {
  return s.mode == Mode::Real ? HostNs(CLOCK_BOOTTIME) / 100 : s.ticks + SinceAnchor(s);
}

int64_t WallLocked(const State& s) {
  return s.mode == Mode::Real ? HostNs(CLOCK_REALTIME) / 100 + kFileTimeUnixEpoch : s.wall + SinceAnchor(s);
}

// Real time that `units` of clock time take in a real or scaled clock, rounded up.
std::chrono::nanoseconds RealSpan(const State& s, int64_t units) {
  return std::chrono::nanoseconds(static_cast<int64_t>(std::ceil(static_cast<double>(units) * 100 / s.factor)));
}

void RegisterForReloads() {
  static std::once_flag once;
  std::call_once(once, [] { machine::OnReload(Reset); });
}

std::unique_lock<std::mutex> Locked() {
  State& s = S();
  std::unique_lock<std::mutex> lock(s.mutex);
  if (!s.loaded) {
    lock.unlock();
    Reset();
    lock.lock();
  }
  return lock;
}

int64_t LocalToUtcIn(const tz::Zone* zone, int64_t local, int isdst) {
  if (!zone) return local;
  if (isdst >= 0) {
    const int64_t probe = local - zone->At(local).seconds;
    if (auto offset = zone->OffsetOfKind(probe, isdst > 0)) return local - *offset;
  }
  // Every offset near there that reads this local time; none when a change skipped it.
  std::optional<int64_t> earliest;
  for (int day = -2; day <= 2; ++day) {
    const int64_t offset = zone->At(local + day * kSecondsPerDay).seconds;
    const int64_t utc = local - offset;
    if (zone->At(utc).seconds == offset && (!earliest || utc < *earliest)) earliest = utc;
  }
  if (earliest) return *earliest;
  return local - zone->At(local - 2 * kSecondsPerDay).seconds;
}

bool IsoToFileTime(const tz::IsoTime& t, const tz::Zone* zone, int64_t* fileTime) {
  const int64_t utc = t.offset ? t.seconds - *t.offset : LocalToUtcIn(zone, t.seconds, -1);
  const int64_t value = utc * kUnitsPerSecond + t.units + kFileTimeUnixEpoch;
  if (value < 0) return false;
  *fileTime = value;
  return true;
}

std::shared_ptr<const tz::Zone> ZoneOrWarn(const std::string& name) {
  auto zone = tz::Load(name);
  if (!zone) {
    static std::mutex mutex;
    static auto* warned = new std::set<std::string>;
    std::lock_guard<std::mutex> lock(mutex);
    if (warned->insert(name).second)
      std::fprintf(stderr, "qx: the time zone \"%s\" cannot be read from /usr/share/zoneinfo; local time is UTC\n",
                   name.c_str());
  }
  return zone;
}

void NotifyAllLocked(State& s) {
  s.sleepers.notify_all();
  for (auto* cv : s.timedWaits) cv->notify_all();
}

}  // namespace

void Reset() {
  RegisterForReloads();
  auto snap = machine::Current();
  const machine::Clock& clock = snap->clock;
  const std::string& zoneName = snap->timezone;
  // What the clock is made from: a reload that changes none of it keeps the running clock.
  std::string settings = snap->root + "\n" + clock.mode + "\n" + clock.now.value_or("") + "\n" +
                         (clock.ticks ? std::to_string(*clock.ticks) : "") + "\n" + std::to_string(clock.factor) +
                         "\n" + zoneName;
  auto zone = ZoneOrWarn(zoneName);

  Mode mode = Mode::Real;
  if (clock.mode == "manual") mode = Mode::Manual;
  if (clock.mode == "scaled") mode = Mode::Scaled;
  double factor = mode == Mode::Scaled ? clock.factor : 1;
  std::optional<int64_t> ticks;
  if (clock.ticks) ticks = static_cast<int64_t>(*clock.ticks) * kUnitsPerMs;
  if (mode == Mode::Manual && !ticks) ticks = kDefaultManualTicks * kUnitsPerMs;
  std::optional<int64_t> wall;
  if (clock.now) {
    tz::IsoTime t;
    int64_t value;
    if (tz::ParseIso(*clock.now, &t) && IsoToFileTime(t, zone.get(), &value))
      wall = value;
    else
      std::fprintf(stderr, "qx: clock.now \"%s\" is not an ISO 8601 time; the clock starts at the host's time\n",
                   clock.now->c_str());
  }

  State& s = S();
  std::lock_guard<std::mutex> lock(s.mutex);
  if (s.loaded && s.settings == settings) return;
  s.settings = settings;
  s.zone = zone;
  s.mode = mode;
  s.factor = factor;
  s.anchorNs = HostNs(CLOCK_BOOTTIME);
  s.ticks = ticks ? *ticks : s.anchorNs / 100;
  s.wall = wall ? *wall : HostNs(CLOCK_REALTIME) / 100 + kFileTimeUnixEpoch;
  s.loaded = true;
  NotifyAllLocked(s);
}

Mode CurrentMode() {
  auto lock = Locked();
  return S().mode;
}

uint64_t TickUnits() {
  auto lock = Locked();
  return static_cast<uint64_t>(TicksLocked(S()));
}

uint64_t TickMs() { return TickUnits() / kUnitsPerMs; }

int64_t NowFileTime() {
  auto lock = Locked();
  return WallLocked(S());
}

bool Advance(uint64_t ms) {
  auto lock = Locked();
  State& s = S();
  if (s.mode != Mode::Manual) return false;
  const auto units = static_cast<int64_t>(ms) * kUnitsPerMs;
  s.ticks += units;
  s.wall += units;
  NotifyAllLocked(s);
  return true;
}

size_t Waiters() {
  auto lock = Locked();
  State& s = S();
  // A waiter whose time has come is on its way out: counting it would let a test step the clock
  // twice past one wait.
  return static_cast<size_t>(std::distance(s.deadlines.upper_bound(TicksLocked(s)), s.deadlines.end()));
}

void SleepMs(uint32_t ms) {
  if (ms == 0) {
    sched_yield();
    return;
  }
  auto lock = Locked();
  State& s = S();
  const int64_t deadline = ms == kForever ? INT64_MAX : TicksLocked(s) + static_cast<int64_t>(ms) * kUnitsPerMs;
  auto mine = s.deadlines.insert(deadline);
  for (;;) {
    const int64_t now = TicksLocked(s);
    if (ms != kForever && now >= deadline) break;
    if (ms == kForever || s.mode == Mode::Manual)
      s.sleepers.wait(lock);
    else
      s.sleepers.wait_for(lock, RealSpan(s, deadline - now));
  }
  s.deadlines.erase(mine);
}

// Call fault rules' delays pass on this clock, though the rules live in the machine core below it.
[[maybe_unused]] const bool kFaultDelays = (faults::SetDelayClock(SleepMs), true);

bool WaitFor(std::unique_lock<std::mutex>& lock, std::condition_variable& cv, uint32_t timeoutMs,
             const std::function<bool()>& pred) {
  if (pred()) return true;
  if (timeoutMs == 0) return false;
  if (timeoutMs == kForever) {
    cv.wait(lock, pred);
    return true;
  }
  State& s = S();
  int64_t deadline;
  std::multiset<int64_t>::iterator mine;
  {
    auto clockLock = Locked();
    deadline = TicksLocked(s) + static_cast<int64_t>(timeoutMs) * kUnitsPerMs;
    s.timedWaits.insert(&cv);
    mine = s.deadlines.insert(deadline);
  }
  bool result = false;
  for (;;) {
    if (pred()) {
      result = true;
      break;
    }
    Mode mode;
    std::chrono::nanoseconds span;
    {
      std::lock_guard<std::mutex> clockLock(s.mutex);
      const int64_t now = TicksLocked(s);
      if (now >= deadline) break;
      mode = s.mode;
      span = RealSpan(s, deadline - now);
    }
    if (mode == Mode::Manual)
      cv.wait_for(lock, kManualSlice);
    else
      cv.wait_for(lock, span);
  }
  std::lock_guard<std::mutex> clockLock(s.mutex);
  s.timedWaits.erase(s.timedWaits.find(&cv));
  s.deadlines.erase(mine);
  return result;
}

LocalInfo UtcToLocal(int64_t utcSeconds) {
  std::shared_ptr<const tz::Zone> zone;
  {
    auto lock = Locked();
    zone = S().zone;
  }
  if (!zone) return {};
  const tz::Offset o = zone->At(utcSeconds);
  return {o.seconds, o.dst};
}

bool LocalToUtc(int64_t localSeconds, int isdst, int64_t* utcSeconds) {
  if (localSeconds < kFirstSecond || localSeconds > kLastSecond) return false;
  std::shared_ptr<const tz::Zone> zone;
  {
    auto lock = Locked();
    zone = S().zone;
  }
  *utcSeconds = LocalToUtcIn(zone.get(), localSeconds, isdst);
  return true;
}

bool IsKnownZone(const std::string& name) { return tz::Load(name) != nullptr; }

bool ParseIsoTime(const std::string& text, int64_t* fileTime) {
  tz::IsoTime t;
  if (!tz::ParseIso(text, &t)) return false;
  int64_t unused;
  if (!fileTime) return IsoToFileTime(t, nullptr, &unused);
  std::shared_ptr<const tz::Zone> zone;
  if (!t.offset) {
    auto lock = Locked();
    zone = S().zone;
  }
  return IsoToFileTime(t, zone.get(), fileTime);
}

}  // namespace qx::clock
