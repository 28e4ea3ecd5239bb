#include <gtest/gtest.h>
#include <windows.h>

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <ctime>
#include <mutex>
#include <string>
#include <thread>

#include "qx/clock.h"
#include "qx/testing.h"

namespace {

using qx::machine::Json;
using qx::test::TempMachine;

constexpr int64_t kUnixEpochFileTime = 116444736000000000LL;

// Seconds since 1970 of an ISO 8601 text with its zone.
int64_t Utc(const std::string& iso) {
  int64_t ft = 0;
  EXPECT_TRUE(qx::clock::ParseIsoTime(iso, &ft)) << iso;
  return (ft - kUnixEpochFileTime) / 10000000;
}

Json Manual(const Json& clock, const char* zone = "UTC") {
  Json c = clock;
  c["mode"] = "manual";
  return {{"clock", c}, {"timezone", zone}};
}

void WaitUntilWaiting(size_t n) {
  while (qx::clock::Waiters() < n) std::this_thread::yield();
}

TEST(Clock, SleepWakesOnlyWhenAdvanceReachesItsDeadline) {
  TempMachine m(Manual(Json::object()));
  std::atomic<bool> done{false};
  std::thread sleeper([&] {
    Sleep(100);
    done = true;
  });
  WaitUntilWaiting(1);
  EXPECT_TRUE(qx::clock::Advance(99));
  EXPECT_FALSE(done);
  EXPECT_EQ(qx::clock::Waiters(), 1u);
  EXPECT_TRUE(qx::clock::Advance(1));
  EXPECT_EQ(qx::clock::Waiters(), 0u) << "its time has come, woken or not";
  sleeper.join();
  EXPECT_TRUE(done);
}

TEST(Clock, ManualTicksStartAtTheirDefaultAndMoveOnlyByAdvance) {
  TempMachine m(Manual(Json::object()));
  EXPECT_EQ(qx::clock::CurrentMode(), qx::clock::Mode::Manual);
  EXPECT_EQ(GetTickCount64(), 10000000u);
  LARGE_INTEGER frequency, counter;
  ASSERT_TRUE(QueryPerformanceFrequency(&frequency));
  EXPECT_EQ(frequency.QuadPart, 10000000);
  ASSERT_TRUE(QueryPerformanceCounter(&counter));
  EXPECT_EQ(counter.QuadPart, 10000000LL * 10000);
  qx::clock::Advance(250);
  EXPECT_EQ(GetTickCount64(), 10000250u);
  ASSERT_TRUE(QueryPerformanceCounter(&counter));
  EXPECT_EQ(counter.QuadPart, 10000250LL * 10000);
}

TEST(Clock, TickCountWrapsAt32BitsWhileTheWideOneGoesOn) {
  TempMachine m(Manual({{"ticks", 4294967000u}}));
  EXPECT_EQ(GetTickCount(), 4294967000u);
  qx::clock::Advance(1000);
  EXPECT_EQ(GetTickCount(), 704u);
  EXPECT_EQ(GetTickCount64(), 4294968000u);
}

TEST(Clock, ScaledClockEndsLongSleepsSoon) {
  TempMachine m(Json{{"clock", {{"mode", "scaled"}, {"factor", 50}}}});
  EXPECT_FALSE(qx::clock::Advance(10));
  ULONGLONG before = GetTickCount64();
  Sleep(5000);
  EXPECT_GE(GetTickCount64() - before, 5000u);
}

TEST(Clock, TimedWaitEndsOnAdvanceOrWhenItsConditionHolds) {
  TempMachine m(Manual(Json::object()));
  std::mutex mutex;
  std::condition_variable cv;
  bool ready = false;
  std::atomic<int> timedOut{-1}, signalled{-1};
  std::thread late([&] {
    std::unique_lock<std::mutex> lock(mutex);
    timedOut = qx::clock::WaitFor(lock, cv, 100, [] { return false; });
  });
  std::thread early([&] {
    std::unique_lock<std::mutex> lock(mutex);
    signalled = qx::clock::WaitFor(lock, cv, 100, [&] { return ready; });
  });
  WaitUntilWaiting(2);
  {
    std::lock_guard<std::mutex> lock(mutex);
    ready = true;
  }
  cv.notify_all();
  early.join();
  EXPECT_EQ(signalled, 1);
  EXPECT_EQ(timedOut, -1);
  qx::clock::Advance(100);
  late.join();
  EXPECT_EQ(timedOut, 0);
}

TEST(Clock, ManualWallTimeReadsInTheMachineZone) {
  TempMachine m(Manual({{"now", "2024-03-04T23:08:09.010Z"}}, "Asia/Shanghai"));
  SYSTEMTIME utc, local;
  GetSystemTime(&utc);
  GetLocalTime(&local);
  EXPECT_EQ((std::array<int, 8>{utc.wYear, utc.wMonth, utc.wDayOfWeek, utc.wDay, utc.wHour, utc.wMinute, utc.wSecond,
                                utc.wMilliseconds}),
            (std::array<int, 8>{2024, 3, 1, 4, 23, 8, 9, 10}));
  EXPECT_EQ((std::array<int, 8>{local.wYear, local.wMonth, local.wDayOfWeek, local.wDay, local.wHour, local.wMinute,
                                local.wSecond, local.wMilliseconds}),
            (std::array<int, 8>{2024, 3, 2, 5, 7, 8, 9, 10}));
  EXPECT_EQ(_time64(nullptr), Utc("2024-03-04T23:08:09Z"));
  qx::clock::Advance(990);
  __time64_t t = 0;
  EXPECT_EQ(_time64(&t), Utc("2024-03-04T23:08:10Z"));
  EXPECT_EQ(t, Utc("2024-03-04T23:08:10Z"));
  FILETIME ft;
  GetSystemTimeAsFileTime(&ft);
  EXPECT_EQ((int64_t{ft.dwHighDateTime} << 32 | ft.dwLowDateTime), t * 10000000 + kUnixEpochFileTime);
}

TEST(Clock, NowWithoutZoneIsMachineLocal) {
  TempMachine m(Manual({{"now", "2024-07-01T12:00:00"}}, "Europe/Berlin"));
  EXPECT_EQ(_time64(nullptr), Utc("2024-07-01T10:00:00Z"));
}

TEST(Clock, ReloadKeepsARunningClockUnlessItsSettingsChange) {
  TempMachine m(Manual({{"ticks", 5000}}));
  qx::clock::Advance(10);
  qx::machine::Reload();
  EXPECT_EQ(GetTickCount64(), 5010u);
  m.Set("clock.ticks", 7000);
  EXPECT_EQ(GetTickCount64(), 7000u);
  m.Set("clock", nullptr);
  EXPECT_EQ(qx::clock::CurrentMode(), qx::clock::Mode::Real);
}

TEST(Clock, HostTzVariableChangesNothing) {
  TempMachine m(Manual({{"now", "2024-01-15T12:00:00Z"}}, "Asia/Shanghai"));
  auto read = [] {
    tm t{};
    __time64_t now = _time64(nullptr);
    EXPECT_EQ(localtime_s(&t, &now), 0);
    SYSTEMTIME st;
    GetLocalTime(&st);
    return std::to_string(t.tm_hour) + ":" + std::to_string(st.wHour) + ":" + std::to_string(_mktime64(&t));
  };
  std::string before = read();
  const char* old = std::getenv("TZ");
  std::string saved = old ? old : "";
  setenv("TZ", "America/New_York", 1);
  tzset();
  std::string during = read();
  if (old)
    setenv("TZ", saved.c_str(), 1);
  else
    unsetenv("TZ");
  tzset();
  EXPECT_EQ(before, "20:20:" + std::to_string(Utc("2024-01-15T12:00:00Z")));
  EXPECT_EQ(during, before);
}

// The zone reader against the C library's own reading of the same files.
TEST(TimeZone, AgreesWithTheCLibraryOverTwoCenturies) {
  const char* zones[] = {"Europe/Berlin",     "America/New_York", "Australia/Sydney", "Asia/Shanghai",
                         "America/Sao_Paulo", "Europe/Dublin",    "Asia/Kolkata",     "Pacific/Chatham"};
  const char* old = std::getenv("TZ");
  std::string saved = old ? old : "";
  for (const char* zone : zones) {
    TempMachine m(Json{{"timezone", zone}});
    setenv("TZ", (std::string(":") + zone).c_str(), 1);
    tzset();
    int mismatches = 0;
    for (int64_t t = Utc("1971-01-01T00:00:00Z"); t < Utc("2099-12-31T00:00:00Z"); t += 37 * 3600 + 1234) {
      time_t host = static_cast<time_t>(t);
      tm ref{};
      localtime_r(&host, &ref);
      auto ours = qx::clock::UtcToLocal(t);
      if (ours.offsetSeconds != ref.tm_gmtoff || ours.dst != (ref.tm_isdst > 0)) {
        if (++mismatches <= 3)
          ADD_FAILURE() << zone << " at " << t << ": " << ours.offsetSeconds << "/" << ours.dst << " vs "
                        << ref.tm_gmtoff << "/" << ref.tm_isdst;
      }
    }
    EXPECT_EQ(mismatches, 0) << zone;
  }
  if (old)
    setenv("TZ", saved.c_str(), 1);
  else
    unsetenv("TZ");
  tzset();
}

struct OffsetCase {
  const char* zone;
  const char* utc;
  int64_t offset;
  bool dst;
};

TEST(TimeZone, ChangesInTheTableAndPastItByTheFooterRule) {
  const OffsetCase cases[] = {
      {"Europe/Berlin", "2024-03-31T00:59:59Z", 3600, false},
      {"Europe/Berlin", "2024-03-31T01:00:00Z", 7200, true},
      {"Europe/Berlin", "2024-10-27T00:59:59Z", 7200, true},
      {"Europe/Berlin", "2024-10-27T01:00:00Z", 3600, false},
      // Past 2037 the files hold no more changes; the footer's rule takes over.
      {"Europe/Berlin", "2040-07-01T12:00:00Z", 7200, true},
      {"Europe/Berlin", "2040-12-01T12:00:00Z", 3600, false},
      {"America/New_York", "2100-03-14T06:59:59Z", -18000, false},
      {"America/New_York", "2100-03-14T07:00:00Z", -14400, true},
      {"Australia/Sydney", "2050-01-15T00:00:00Z", 39600, true},
      {"Australia/Sydney", "2050-07-01T00:00:00Z", 36000, false},
      {"Asia/Shanghai", "2060-07-01T00:00:00Z", 28800, false},
      {"UTC", "2024-07-01T00:00:00Z", 0, false},
  };
  for (const auto& c : cases) {
    TempMachine m(Json{{"timezone", c.zone}});
    auto local = qx::clock::UtcToLocal(Utc(c.utc));
    EXPECT_EQ(local.offsetSeconds, c.offset) << c.zone << " " << c.utc;
    EXPECT_EQ(local.dst, c.dst) << c.zone << " " << c.utc;
  }
}

struct MktimeCase {
  int year, month, day, hour, minute, isdst;
  const char* utc;    // expected instant
  int hour2, isdst2;  // normalised reading
};

TEST(TimeZone, MktimeReadsGapsOverlapsAndTheDaylightFlag) {
  TempMachine m(Json{{"timezone", "Europe/Berlin"}});
  const MktimeCase cases[] = {
      {2024, 7, 1, 12, 0, 0, "2024-07-01T11:00:00Z", 13, 1},  // standard time asked in summer
      {2024, 7, 1, 12, 0, 1, "2024-07-01T10:00:00Z", 12, 1},   {2024, 7, 1, 12, 0, -1, "2024-07-01T10:00:00Z", 12, 1},
      {2024, 1, 10, 12, 0, 1, "2024-01-10T10:00:00Z", 11, 0},   // daylight time asked in winter
      {2024, 3, 31, 2, 30, -1, "2024-03-31T01:30:00Z", 3, 1},   // skipped by the spring change
      {2024, 10, 27, 2, 30, -1, "2024-10-27T00:30:00Z", 2, 1},  // occurs twice: the earlier
      {2024, 10, 27, 2, 30, 0, "2024-10-27T01:30:00Z", 2, 0},  {2024, 10, 27, 2, 30, 1, "2024-10-27T00:30:00Z", 2, 1},
      {2045, 7, 1, 12, 0, -1, "2045-07-01T10:00:00Z", 12, 1},
  };
  for (const auto& c : cases) {
    tm t{};
    t.tm_year = c.year - 1900;
    t.tm_mon = c.month - 1;
    t.tm_mday = c.day;
    t.tm_hour = c.hour;
    t.tm_min = c.minute;
    t.tm_isdst = c.isdst;
    EXPECT_EQ(_mktime64(&t), Utc(c.utc)) << c.utc;
    EXPECT_EQ(t.tm_hour, c.hour2) << c.utc;
    EXPECT_EQ(t.tm_isdst, c.isdst2) << c.utc;
  }
}

TEST(TimeZone, MktimeNormalisesTheRecord) {
  TempMachine m(Json{{"timezone", "Asia/Shanghai"}});
  tm t{};
  t.tm_year = 2023 - 1900;
  t.tm_mon = 12;   // January of the next year
  t.tm_mday = 0;   // the day before the 1st
  t.tm_hour = 25;  // and a day more
  t.tm_min = -1;
  t.tm_isdst = -1;
  EXPECT_EQ(_mktime64(&t), Utc("2024-01-01T00:59:00+08:00"));
  EXPECT_EQ((std::array<int, 8>{t.tm_year, t.tm_mon, t.tm_mday, t.tm_hour, t.tm_min, t.tm_wday, t.tm_yday, t.tm_isdst}),
            (std::array<int, 8>{124, 0, 1, 0, 59, 1, 0, 0}));
  tm before{};
  before.tm_year = 69;
  before.tm_mday = 31;
  before.tm_mon = 11;
  EXPECT_EQ(_mktime64(&before), -1);
  EXPECT_EQ(_mktime64(nullptr), -1);
}

TEST(TimeZone, RuntimeConversionsRefuseBadArguments) {
  tm t{};
  __time64_t bad = -50000, far = 40000000000LL, zero = 0;
  EXPECT_EQ(localtime_s(nullptr, &zero), EINVAL);
  EXPECT_EQ(localtime_s(&t, nullptr), EINVAL);
  EXPECT_EQ(t.tm_year, -1);
  EXPECT_EQ(localtime_s(&t, &bad), EINVAL);
  EXPECT_EQ(_localtime64_s(&t, &far), EINVAL);
  EXPECT_EQ(gmtime_s(&t, &far), EINVAL);
  EXPECT_EQ(gmtime_s(&t, &zero), 0);
  EXPECT_EQ((std::array<int, 4>{t.tm_year, t.tm_yday, t.tm_wday, t.tm_isdst}), (std::array<int, 4>{70, 0, 4, 0}));
}

TEST(FileTime, ConvertsToAndFromSystemTime) {
  SYSTEMTIME st{};
  FILETIME ft{0, 0};
  ASSERT_TRUE(FileTimeToSystemTime(&ft, &st));
  EXPECT_EQ((std::array<int, 4>{st.wYear, st.wMonth, st.wDay, st.wDayOfWeek}), (std::array<int, 4>{1601, 1, 1, 1}));
  SYSTEMTIME leap{2024, 2, 0, 29, 23, 59, 59, 999};
  ASSERT_TRUE(SystemTimeToFileTime(&leap, &ft));
  SYSTEMTIME back{};
  ASSERT_TRUE(FileTimeToSystemTime(&ft, &back));
  EXPECT_EQ((std::array<int, 8>{back.wYear, back.wMonth, back.wDayOfWeek, back.wDay, back.wHour, back.wMinute,
                                back.wSecond, back.wMilliseconds}),
            (std::array<int, 8>{2024, 2, 4, 29, 23, 59, 59, 999}));
  const SYSTEMTIME bad[] = {{2023, 2, 0, 29, 0, 0, 0, 0}, {1600, 12, 0, 31, 0, 0, 0, 0},
                            {2024, 13, 0, 1, 0, 0, 0, 0}, {2024, 1, 0, 1, 24, 0, 0, 0},
                            {2024, 1, 0, 1, 0, 60, 0, 0}, {2024, 1, 0, 1, 0, 0, 0, 1000}};
  for (const auto& b : bad) {
    SetLastError(0);
    EXPECT_FALSE(SystemTimeToFileTime(&b, &ft));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  }
  FILETIME tooLarge{0, 0x80000000u};
  SetLastError(0);
  EXPECT_FALSE(FileTimeToSystemTime(&tooLarge, &st));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
}

TEST(FileTime, LocalConversionUsesTheBiasInForceNow) {
  TempMachine m(Manual({{"now", "2024-07-01T12:00:00Z"}}, "Europe/Berlin"));
  SYSTEMTIME winter{2024, 1, 0, 10, 12, 0, 0, 0};
  FILETIME utc, local, again;
  ASSERT_TRUE(SystemTimeToFileTime(&winter, &utc));
  ASSERT_TRUE(FileTimeToLocalFileTime(&utc, &local));
  SYSTEMTIME shown;
  FileTimeToSystemTime(&local, &shown);
  EXPECT_EQ(shown.wHour, 14);  // summer's two hours, as Windows does
  ASSERT_TRUE(LocalFileTimeToFileTime(&local, &again));
  EXPECT_EQ(again.dwLowDateTime, utc.dwLowDateTime);
  EXPECT_EQ(again.dwHighDateTime, utc.dwHighDateTime);
  // Moving past either end of the FILETIME range fails.
  const FILETIME first{0, 0}, last{0xFFFFFFFFu, 0x7FFFFFFFu};
  SetLastError(0);
  EXPECT_FALSE(LocalFileTimeToFileTime(&first, &again));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  EXPECT_FALSE(FileTimeToLocalFileTime(&last, &again));
  EXPECT_TRUE(FileTimeToLocalFileTime(&first, &again));
  EXPECT_TRUE(LocalFileTimeToFileTime(&last, &again));
}

TEST(ZoneNames, OnlyTZifFilesInsideTheZoneDatabase) {
  const std::pair<const char*, bool> cases[] = {
      {"Europe/Berlin", true},
      {"Asia/Shanghai", true},
      {"UTC", true},
      {"Mars/Base", false},
      {"", false},
      {"Europe", false},
      {"zone.tab", false},
      {"../../../etc/passwd", false},
      {"Europe/../Asia/Shanghai", false},
      {"/usr/share/zoneinfo/UTC", false},
      {"Europe/Berlin/", false},
  };
  for (auto [name, known] : cases) EXPECT_EQ(qx::clock::IsKnownZone(name), known) << name;
}

TEST(IsoTime, AcceptsTheUsualFormsOnly) {
  TempMachine m(Json{{"timezone", "Asia/Shanghai"}});
  const std::pair<const char*, int64_t> good[] = {
      {"2024-03-04T23:08:09Z", Utc("2024-03-04T23:08:09+00:00")},
      {"2024-03-05T07:08:09+08:00", Utc("2024-03-04T23:08:09Z")},
      {"2024-03-05T07:08:09+0800", Utc("2024-03-04T23:08:09Z")},
      {"2024-03-04T20:08:09-03", Utc("2024-03-04T23:08:09Z")},
      {"2024-03-05T07:08:09", Utc("2024-03-04T23:08:09Z")},
      {"2024-03-05T07:08", Utc("2024-03-04T23:08:00Z")},
  };
  for (auto [text, seconds] : good) EXPECT_EQ(Utc(text), seconds) << text;
  int64_t ft = 0;
  ASSERT_TRUE(qx::clock::ParseIsoTime("2024-03-04T23:08:09.0105Z", &ft));
  EXPECT_EQ(ft % 10000000, 105000);
  const char* bad[] = {"",
                       "2024-03-04",
                       "2024-3-4T23:08:09Z",
                       "2024-02-30T00:00:00Z",
                       "2024-03-04T24:00:00Z",
                       "2024-03-04T23:60:00Z",
                       "2024-03-04 23:08:09Z",
                       "2024-03-04T23:08:09.Z",
                       "2024-03-04T23:08:09X",
                       "2024-03-04T23:08:09+8",
                       "1600-12-31T23:59:59Z",
                       "next tuesday"};
  for (const char* text : bad) {
    EXPECT_FALSE(qx::clock::ParseIsoTime(text, &ft)) << text;
    EXPECT_FALSE(qx::clock::ParseIsoTime(text, nullptr)) << text;
  }
}

}  // namespace
