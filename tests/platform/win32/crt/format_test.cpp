#include <gtest/gtest.h>
#include <windows.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

int Count(const wchar_t* format, va_list ap) { return _vscwprintf(format, ap); }
int Count(const char* format, va_list ap) { return _vscprintf(format, ap); }
int Print(wchar_t* buf, size_t n, const wchar_t* format, va_list ap) { return vswprintf_s(buf, n, format, ap); }
int Print(char* buf, size_t n, const char* format, va_list ap) { return vsprintf_s(buf, n, format, ap); }

// Counts, then prints into exactly count + 1, as product code does; nullopt when refused.
template <class C>
std::optional<std::basic_string<C>> CountThenPrint(const C* format, va_list ap) {
  va_list again;
  va_copy(again, ap);
  int n = Count(format, ap);
  std::optional<std::basic_string<C>> out;
  if (n >= 0) {
    std::basic_string<C> buf(static_cast<size_t>(n) + 1, C('#'));
    EXPECT_EQ(Print(buf.data(), buf.size(), format, again), n) << "count and print disagree";
    buf.resize(static_cast<size_t>(n));
    out = buf;
  }
  va_end(again);
  return out;
}

std::optional<std::wstring> W(const wchar_t* format, ...) {
  va_list ap;
  va_start(ap, format);
  auto out = CountThenPrint(format, ap);
  va_end(ap);
  return out;
}

std::optional<std::string> A(const char* format, ...) {
  va_list ap;
  va_start(ap, format);
  auto out = CountThenPrint(format, ap);
  va_end(ap);
  return out;
}

double FromBits(uint64_t bits) {
  double v;
  std::memcpy(&v, &bits, sizeof v);
  return v;
}

const double kNan = FromBits(0x7FF8000000000000);            // what NAN gives
const double kIndeterminate = FromBits(0xFFF8000000000000);  // what 0.0 / 0.0 gives
const double kSignalling = FromBits(0x7FF0000000000001);

struct WideCase {
  const char* rule;
  std::optional<std::wstring> got;
  std::optional<std::wstring> want;  // nullopt: refused
};

TEST(Format, WideFormatsFollowTheMicrosoftRuntime) {
  const wchar_t* nullWide = nullptr;
  const char* nullNarrow = nullptr;
  const std::vector<WideCase> cases = {
      {"plain text and %%", W(L"100%% 中文"), L"100% 中文"},
      {"%s wide, %S narrow", W(L"%s|%S", L"宽", "ab"), L"宽|ab"},
      {"%hs narrow, %ls and %ws wide", W(L"%hs|%ls|%ws", "h", L"l", L"w"), L"h|l|w"},
      {"%hS narrow, %lS wide", W(L"%hS|%lS", "h", L"l"), L"h|l"},
      {"%c wide, %C narrow", W(L"%c%C", L'中', 'x'), L"中x"},
      {"%hc narrow, %lc and %wc wide", W(L"%hc%lc%wc", 'a', L'b', L'文'), L"ab文"},
      {"null texts", W(L"%s|%S|%.3s", nullWide, nullNarrow, nullWide), L"(null)|(null)|(nu"},
      {"string width and precision", W(L"[%5s][%-5s][%.2s][%05s]", L"ab", L"ab", L"abc", L"ab"),
       L"[   ab][ab   ][ab][000ab]"},
      {"star width and precision", W(L"[%*d][%*d][%.*s]", 4, 7, -4, 7, 1, L"xyz"), L"[   7][7   ][x]"},
      {"negative star precision is none", W(L"%.*d", -1, 5), L"5"},
      {"flags", W(L"%+d|% d|%-4d|%04d|%+05d", 5, 5, 5, -5, 5), L"+5| 5|5   |-005|+0005"},
      {"precision of integers", W(L"%.3d|%.0d|%5.2d|%05.2d", 7, 0, 3, 3), L"007||   03|   03"},
      {"alternate forms", W(L"%#x|%#X|%#o|%#x|%#o", 255, 255, 8, 0, 0), L"0xff|0XFF|010|0|0"},
      {"d i u o x X", W(L"%d %i %u %o %x %X", -1, 42, -1, 8, 0xBEEF, 0xBEEF), L"-1 42 4294967295 10 beef BEEF"},
      {"hh is 8 bits", W(L"%hhd|%hhu|%hhx", 300, -1, 0x1FF), L"44|255|ff"},
      {"h is 16 bits", W(L"%hd|%hu", 70000, -1), L"4464|65535"},
      {"l and I32 are 32 bits", W(L"%ld|%I32u|%lx", -5, 4000000000u, 0xFFFFFFFFu), L"-5|4000000000|ffffffff"},
      {"ll, I64, I and z are 64 bits",
       W(L"%lld|%I64d|%Iu|%zu|%I64X", -9000000000LL, -9000000000LL, size_t(1) << 40, size_t(1) << 33,
         0xFEDCBA9876543210ULL),
       L"-9000000000|-9000000000|1099511627776|8589934592|FEDCBA9876543210"},
      {"smallest 64-bit value", W(L"%I64d", INT64_MIN), L"-9223372036854775808"},
      {"t, j and z are 64 bits",
       W(L"%tx|%jd|%zd|%td|%ju", ptrdiff_t{-1}, intmax_t{-9000000000}, static_cast<size_t>(-5), ptrdiff_t{-2},
         uintmax_t{1} << 63),
       L"ffffffffffffffff|-9000000000|-5|-2|9223372036854775808"},
      {"%p is 16 upper-case digits",
       W(L"%p|%p|%20p", reinterpret_cast<void*>(0xabc), nullptr, reinterpret_cast<void*>(1)),
       L"0000000000000ABC|0000000000000000|    0000000000000001"},
      {"e E f F", W(L"%e|%E|%f|%.2f|%F", 12345.678, 0.5, 3.14159, 2.005, INFINITY),
       L"1.234568e+04|5.000000E-01|3.141590|2.00|INF"},
      {"g G a A", W(L"%g|%G|%.1a|%.1A|%lf", 0.0001, 1e-10, 1.0, 1.0, 1.5), L"0.0001|1E-10|0x1.0p+0|0X1.0P+0|1.500000"},
      {"float width and flags", W(L"[%8.3f][%-8.1e][%+08.2f]", 3.14159, 1.0, -2.5), L"[   3.142][1.0e+00 ][-0002.50]"},
      {"%#p has 0X unless null",
       W(L"%#p|%#p|%#20p", reinterpret_cast<void*>(0xabc), nullptr, reinterpret_cast<void*>(1)),
       L"0X0000000000000ABC|0000000000000000|  0X0000000000000001"},
      {"NaN", W(L"%f|%e|%g|%F|%+f|% .3f", kNan, kNan, kNan, kNan, kNan, kNan), L"nan|nan|nan|NAN|+nan| nan"},
      {"NaN of an invalid operation",
       W(L"%f|%E|%12f|%-11f|%012.2f", kIndeterminate, kIndeterminate, kIndeterminate, kIndeterminate, kIndeterminate),
       L"-nan(ind)|-NAN(IND)|   -nan(ind)|-nan(ind)  |   -nan(ind)"},
      {"signalling NaN", W(L"%f|%G", kSignalling, -kSignalling), L"nan(snan)|-NAN(SNAN)"},
      {"%c of 0 is one character", W(L"a%cb", 0), std::wstring(L"a\0b", 3)},
      {"trailing %", W(L"abc%"), std::nullopt},
      {"trailing % after flags", W(L"abc%-5"), std::nullopt},
      {"unknown conversion", W(L"%y", 1), std::nullopt},
      {"unknown conversion beyond ASCII", W(L"%\u0164", 1), std::nullopt},
      {"%n", W(L"%n", nullptr), std::nullopt},
      {"positional argument", W(L"%1$d", 1), std::nullopt},
      {"size on a pointer", W(L"%lp", nullptr), std::nullopt},
      {"64-bit size on a text", W(L"%I64s", L"x"), std::nullopt},
      {"null format", W(nullptr), std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(c.got, c.want) << c.rule;
}

struct NarrowCase {
  const char* rule;
  std::optional<std::string> got;
  std::optional<std::string> want;
};

TEST(Format, NarrowFormatsTakeTheOtherWidthThroughTheAnsiPage) {
  const std::vector<NarrowCase> cases = {
      {"%s narrow, %S wide", A("%s|%S", "n", L"中文"), "n|\xD6\xD0\xCE\xC4"},
      {"%hs narrow, %ls and %ws wide", A("%hs|%ls|%ws", "h", L"l", L"w"), "h|l|w"},
      {"%c narrow, %C wide", A("%c%C", 'x', L'中'), "x\xD6\xD0"},
      {"precision never splits a character", A("[%.3S][%.4S]", L"中文", L"中文"), "[\xD6\xD0][\xD6\xD0\xCE\xC4]"},
      {"a character the page lacks", A("%S", L"\u0E01"), "?"},
      {"integers", A("%I64d|%08X|%d", -9000000000LL, 48879u, 87), "-9000000000|0000BEEF|87"},
      {"unknown conversion", A("%k"), std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(c.got, c.want) << c.rule;
}

TEST(Format, ChineseNarrowTextUnderAnsiPage936) {
  ASSERT_EQ(GetACP(), 936u);
  EXPECT_EQ(W(L"错误:%S", "\xD6\xD0\xCE\xC4"), L"错误:中文");
  EXPECT_EQ(W(L"%.1S|%C", "\xD6\xD0\xCE\xC4", 'A'), L"中|A");
}

TEST(Format, SecureFormsEmptyTheBufferOnEveryFailure) {
  wchar_t buf[6];
  EXPECT_EQ(swprintf_s(buf, L"%d", 12345), 5);
  EXPECT_STREQ(buf, L"12345");
  EXPECT_EQ(swprintf_s(buf, L"%d", 123456), -1);  // no room for the terminator
  EXPECT_STREQ(buf, L"");
  buf[0] = L'x';
  EXPECT_EQ(swprintf_s(buf, L"%q"), -1);
  EXPECT_STREQ(buf, L"");
  buf[0] = L'x';
  EXPECT_EQ(swprintf_s(buf, 6, nullptr), -1);
  EXPECT_STREQ(buf, L"");
  EXPECT_EQ(swprintf_s(nullptr, 6, L"x"), -1);
  EXPECT_EQ(swprintf_s(buf, 0, L"x"), -1);

  char narrow[4];
  EXPECT_EQ(sprintf_s(narrow, "%s", "abc"), 3);
  EXPECT_STREQ(narrow, "abc");
  EXPECT_EQ(sprintf_s(narrow, "%s", "abcd"), -1);
  EXPECT_STREQ(narrow, "");
}

TEST(Format, CountedFormsCutUnterminated) {
  wchar_t buf[5];
  wmemset(buf, L'#', 5);
  EXPECT_EQ(_snwprintf(buf, 5, L"%s", L"ab"), 2);
  EXPECT_EQ(std::wstring(buf, 3), std::wstring(L"ab\0", 3));

  wmemset(buf, L'#', 5);
  EXPECT_EQ(_snwprintf(buf, 4, L"%s", L"abcd"), 4);  // fills exactly: no terminator
  EXPECT_EQ(std::wstring(buf, 5), L"abcd#");

  wmemset(buf, L'#', 5);
  EXPECT_EQ(_snwprintf(buf, 3, L"%s", L"abcd"), -1);
  EXPECT_EQ(std::wstring(buf, 5), L"abc##");

  EXPECT_EQ(_snwprintf(nullptr, 0, L"%d", 1234), 4);  // the size a caller needs
  EXPECT_EQ(_snwprintf(buf, 5, L"%"), -1);
  EXPECT_EQ(buf[0], L'\0');

  char narrow[4] = {'#', '#', '#', '#'};
  EXPECT_EQ(_snprintf(narrow, 2, "%d", 123), -1);
  EXPECT_EQ(std::string(narrow, 4), "12##");
  EXPECT_EQ(_scprintf("%s-%d", "ab", 7), 4);
  EXPECT_EQ(_scwprintf(L"%S", "ab"), 2);
  EXPECT_EQ(_scwprintf(L"%n", nullptr), -1);
}

TEST(Format, BoundedCopies) {
  wchar_t buf[4];
  EXPECT_EQ(wcsncpy_s(buf, L"abcdef", _TRUNCATE), STRUNCATE);
  EXPECT_STREQ(buf, L"abc");
  EXPECT_EQ(wcsncpy_s(buf, L"ab", _TRUNCATE), 0);
  EXPECT_STREQ(buf, L"ab");
  EXPECT_EQ(wcsncpy_s(buf, L"abcdef", 2), 0);
  EXPECT_STREQ(buf, L"ab");
  EXPECT_EQ(wcsncpy_s(buf, L"abcdef", 4), ERANGE);
  EXPECT_STREQ(buf, L"");
  EXPECT_EQ(wcsncpy_s(buf, nullptr, 2), EINVAL);
  EXPECT_EQ(wcsncpy_s(nullptr, 4, L"a", 1), EINVAL);
  EXPECT_EQ(wcscpy_s(buf, L"abc"), 0);
  EXPECT_STREQ(buf, L"abc");
  EXPECT_EQ(wcscpy_s(buf, L"abcd"), ERANGE);
  EXPECT_STREQ(buf, L"");

  char narrow[3];
  EXPECT_EQ(strncpy_s(narrow, "xyz", _TRUNCATE), STRUNCATE);
  EXPECT_STREQ(narrow, "xy");
  EXPECT_EQ(strcpy_s(narrow, "xy"), 0);
  EXPECT_STREQ(narrow, "xy");
  EXPECT_EQ(strcpy_s(narrow, nullptr), EINVAL);
  EXPECT_STREQ(narrow, "");
}

}  // namespace

// A precision reads no further than it can print: a field of a record need not end in a zero.
TEST(Format, APrecisionReadsNoFurtherThanItPrints) {
  // Each text ends its heap block without a zero, so a read past the precision is caught.
  auto narrow = std::make_unique<char[]>(8);
  std::memcpy(narrow.get(), "QXFAT16 ", 8);
  auto wide = std::make_unique<wchar_t[]>(3);
  std::wmemcpy(wide.get(), L"abc", 3);
  EXPECT_EQ(A("[%.8s][%.3S]", narrow.get(), wide.get()), "[QXFAT16 ][abc]");
  EXPECT_EQ(W(L"[%.3s]", wide.get()), L"[abc]");
}
