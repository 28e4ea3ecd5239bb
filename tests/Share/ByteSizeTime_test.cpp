#include <gtest/gtest.h>
#include <windows.h>

#include <fstream>
#include <sstream>
#include <string>

#include "ByteSizeTime.h"
#include "qx/clock.h"
#include "qx/testing.h"
#include "sizes.h"

namespace {

using qx::test::TempMachine;

using qx::test::kGiB;
constexpr uint64_t kTB = 1ULL << 40;

qx::machine::Json ManualAt(const char* now, const char* zone) {
  return qx::machine::Json{{"clock", {{"mode", "manual"}, {"now", now}}}, {"timezone", zone}};
}

TEST(ByteSize, ChoosesTheUnitAndPrintsTwoDecimals) {
  const std::pair<ByteSize::Amount, const wchar_t*> cases[] = {
      {{1, 0}, L"0.00B"},
      {{1, 512}, L"512.00B"},
      {{1, 1024}, L"1024.00B"},  // exactly 1024 of a unit stays in it
      {{1, 1025}, L"1.00KB"},
      {{1, 1048576}, L"1024.00KB"},
      {{1, 1048577 * 1024ULL}, L"1024.00MB"},  // whole units are truncated before comparing
      {{1, 1025 * 1048576ULL}, L"1.00GB"},
      {{1, 4091000000}, L"3.81GB"},
      {{1, 5000000000}, L"4.66GB"},
      {{1, 15518924800}, L"14.45GB"},
      {{1, 2000 * kTB}, L"2000.00TB"},
      {{kGiB, 32}, L"32.00GB"},  // a count of GiB keeps its unit
      {{kGiB, 1024}, L"1024.00GB"},
      {{kGiB, 1025}, L"1.00TB"},
  };
  for (const auto& [amount, text] : cases)
    EXPECT_EQ(ByteSize::AutoScale(amount).ToString(2), text) << amount.numerator << " x " << amount.count;
  EXPECT_EQ(ByteSize::FromBytes(77).numerator, 1u);
  EXPECT_EQ(ByteSize::FromBytes(77).count, 77u);
  EXPECT_EQ(ByteSize::AutoScale(ByteSize::FromBytes(5000000000)).denominator, kGiB);
}

TEST(ByteSize, OtherUnitsPrintWithoutUnitText) {
  EXPECT_EQ((ByteSize{1500, 1, 1000}.ToString(2)), L"1.50");
  EXPECT_EQ((ByteSize{3, 1024, 1024}.ToString(1)), L"3.0KB");
  const std::pair<uint64_t, const wchar_t*> units[] = {{1, L"B"},    {1024, L"KB"}, {1048576, L"MB"},  {kGiB, L"GB"},
                                                       {kTB, L"TB"}, {1000, L""},   {1024 * kTB, L""}, {0, L""}};
  for (auto [unit, text] : units) EXPECT_EQ(ByteSizeUnitText(unit), text) << unit;
}

TEST(TimeTexts, SpansInHoursMinutesSecondsAndMilliseconds) {
  const std::pair<uint32_t, const wchar_t*> cases[] = {
      {0, L"00-00-00.000"},
      {3723004, L"01-02-03.004"},
      {90000000, L"25-00-00.000"},  // hours do not wrap
      {4294967295u, L"1193-02-47.295"},
  };
  for (auto [ms, text] : cases) EXPECT_EQ(MsToTimeText(ms), text) << ms;
  EXPECT_EQ(TickSpanText(1000, 4723004), L"01-18-42.004");
  EXPECT_EQ(TickSpanText(4723004, 1000), TickSpanText(1000, 4723004));
  EXPECT_EQ(MsToTimeTextA(3723004), "01-02-03.004");
  EXPECT_EQ(TickSpanTextA(5, 3723009), "01-02-03.004");
}

TEST(TimeTexts, MakeTimeReadsStandardTime) {
  TempMachine m(qx::machine::Json{{"timezone", "Europe/Berlin"}});
  EXPECT_EQ(TimeToText(MakeTime(2024, 7, 1, 12, 0, 0)), L"2024-07-01#13-00-00");
  EXPECT_EQ(TimeToText(MakeTime(2024, 1, 10, 12, 0, 0)), L"2024-01-10#12-00-00");
  EXPECT_EQ(MakeTime(2024, 0, 10, 12, 0, 0), MakeTime(2024, 1, 10, 12, 0, 0));
  tm local{};
  ASSERT_TRUE(TimeToLocalTm(MakeTime(2024, 12, 31, 23, 59, 59), local));
  EXPECT_EQ(TmToText(local), L"2024-12-31#23-59-59");
  EXPECT_EQ(local.tm_yday, 365);
}

TEST(TimeTexts, CurrentLocalTimeFromTheClock) {
  TempMachine m(ManualAt("2024-03-04T23:08:09.010Z", "Asia/Shanghai"));
  EXPECT_EQ(GetLocalTimeString(L"%.4d%.2d%.2d#%.2d-%.2d-%.2d.%.3d"), L"20240305#07-08-09.010");
  EXPECT_EQ(GetDateTime(), L"20240305#07-08-09");
  time_t now = 0;
  ASSERT_TRUE(GetLocalTimeValue(now, true));
  EXPECT_EQ(TimeToText(now), L"2024-03-05#07-08-09");
  qx::clock::Advance(3600 * 1000);
  EXPECT_EQ(GetDateTime(), L"20240305#08-08-09");
}

std::string Slurp(const std::string& path) {
  std::ifstream in(path);
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

TEST(TimeTexts, ConversionFailures) {
  // The runtime reads no time past the year 3000.
  TempMachine m(ManualAt("3001-06-01T00:00:00Z", "UTC"));
  EXPECT_EQ(GetDateTime(), L"Error,GetDateTime");
  EXPECT_EQ(TimeToText(-100000), L"");
  tm local{};
  EXPECT_FALSE(TimeToLocalTm(-100000, local));
  EXPECT_TRUE(TimeToLocalTm(0, local));

  time_t kept = 42;
  EXPECT_FALSE(GetLocalTimeValue(kept, false));
  EXPECT_EQ(Slurp(m.Path("out/messageboxes.jsonl")), "");
  EXPECT_FALSE(GetLocalTimeValue(kept, true));
  EXPECT_EQ(kept, 42);
  qx::machine::Json box = qx::machine::Json::parse(Slurp(m.Path("out/messageboxes.jsonl")));
  EXPECT_EQ(box["owner"], 0);
  EXPECT_EQ(box["caption"], "GetLocalTimeValue");
  EXPECT_EQ(box["text"], "ErrorCode:22");
  EXPECT_EQ(box["type"], MB_SYSTEMMODAL);
}

}  // namespace
