#include "codepage.h"

#include <errno.h>
#include <iconv.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <optional>
#include <unordered_map>

#include "composite.h"
#include "qx/faults.h"
#include "qx/machine.h"
#include "qx/utf8.h"

namespace qx::codepage {
namespace {

const iconv_t kNoConverter = reinterpret_cast<iconv_t>(-1);

// Still readable once the thread's converters are destroyed: static destructors that run after
// them (a debug console writing its last line at exit) convert with descriptors of their own.
thread_local bool t_convertersGone = false;

// iconv descriptors carry state, so every thread keeps its own and closes them when it ends.
class Converters {
 public:
  Converters() = default;
  Converters(const Converters&) = delete;
  Converters& operator=(const Converters&) = delete;
  ~Converters() {
    for (auto& entry : open_) iconv_close(entry.second);
    t_convertersGone = true;  // the thread's own set ends only at thread exit
  }

  // A descriptor in its initial state; kNoConverter when iconv does not know the page.
  iconv_t Get(UINT page, bool toBytes) {
    uint64_t key = (static_cast<uint64_t>(page) << 1) | (toBytes ? 1 : 0);
    auto it = open_.find(key);
    if (it != open_.end()) {
      iconv(it->second, nullptr, nullptr, nullptr, nullptr);
      return it->second;
    }
    if (page <= CP_THREAD_ACP) return kNoConverter;  // aliases, never iconv names
    std::string name = "CP" + std::to_string(page);
    iconv_t cd = toBytes ? iconv_open(name.c_str(), "UTF-32LE") : iconv_open("UTF-32LE", name.c_str());
    if (cd != kNoConverter) open_.emplace(key, cd);
    return cd;
  }

 private:
  std::unordered_map<uint64_t, iconv_t> open_;
};

thread_local Converters t_converters;

// Single bytes that Windows maps and iconv's tables leave out: 1252's five unassigned bytes stand
// for the C1 controls of the same value; 932 keeps 0x80 and gives 0xA0 and 0xFD-0xFF to
// private-use characters. Both directions, so they round-trip.
struct ExtraByte {
  UINT page;
  unsigned char byte;
  wchar_t wide;
};
constexpr ExtraByte kExtraBytes[] = {
    {1252, 0x81, 0x0081}, {1252, 0x8D, 0x008D}, {1252, 0x8F, 0x008F}, {1252, 0x90, 0x0090}, {1252, 0x9D, 0x009D},
    {932, 0x80, 0x0080},  {932, 0xA0, 0xF8F0},  {932, 0xFD, 0xF8F1},  {932, 0xFE, 0xF8F2},  {932, 0xFF, 0xF8F3},
};

const ExtraByte* FindExtraByte(UINT page, unsigned char byte) {
  for (const ExtraByte& e : kExtraBytes)
    if (e.page == page && e.byte == byte) return &e;
  return nullptr;
}

const ExtraByte* FindExtraChar(UINT page, wchar_t c) {
  for (const ExtraByte& e : kExtraBytes)
    if (e.page == page && e.wide == c) return &e;
  return nullptr;
}

Converters& ThreadConverters(std::optional<Converters>& late) {
  return t_convertersGone ? late.emplace() : t_converters;
}

void AppendUtf32Le(const char* data, size_t size, std::wstring& out) {
  const auto* b = reinterpret_cast<const unsigned char*>(data);
  for (size_t i = 0; i + 4 <= size; i += 4)
    out.push_back(
        static_cast<wchar_t>(b[i] | (b[i + 1] << 8) | (b[i + 2] << 16) | (static_cast<uint32_t>(b[i + 3]) << 24)));
}

std::string ToUtf32Le(std::wstring_view text) {
  std::string out;
  out.reserve(text.size() * 4);
  for (wchar_t c : text) {
    auto v = static_cast<uint32_t>(c);
    for (int k = 0; k < 4; ++k) out.push_back(static_cast<char>((v >> (8 * k)) & 0xFF));
  }
  return out;
}

// Runs iconv over the whole input; sink takes each converted chunk, and skip(in, inLeft) steps
// over a sequence iconv refuses (undecodable, cut off, or a character the page lacks).
template <class Sink, class Skip>
void Run(iconv_t cd, char* in, size_t inLeft, Sink sink, Skip skip) {
  char chunk[4096];
  bool flushed = false;
  while (!flushed) {
    char* o = chunk;
    size_t oLeft = sizeof chunk;
    size_t r;
    if (inLeft > 0) {
      r = iconv(cd, &in, &inLeft, &o, &oLeft);
    } else {
      r = iconv(cd, nullptr, nullptr, &o, &oLeft);  // back to the initial shift state
      flushed = r != static_cast<size_t>(-1);
    }
    int error = errno;
    sink(chunk, static_cast<size_t>(o - chunk));
    if (r != static_cast<size_t>(-1) || error == E2BIG) continue;
    if (inLeft == 0) break;
    skip(in, inLeft);
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
  }
}

int Fail(DWORD error) {
  SetLastError(error);
  return 0;
}

// Copies a converted text out, or only counts it when size is 0. A destination too small takes
// the first fit(size) units, whole characters only, and the call fails.
template <class Text, class Fit>
int Deliver(const Text& text, typename Text::value_type* out, int size, Fit fit) {
  if (text.size() > static_cast<size_t>(INT_MAX)) return Fail(ERROR_ARITHMETIC_OVERFLOW);
  int n = static_cast<int>(text.size());
  if (size == 0) return n;
  size_t copied = n > size ? fit(static_cast<size_t>(size)) : text.size();
  std::memcpy(out, text.data(), copied * sizeof(typename Text::value_type));
  return n > size ? Fail(ERROR_INSUFFICIENT_BUFFER) : n;
}

// Pages that take no flags at all: UTF-7, Symbol, the ISO-2022 and the ISCII pages.
bool TakesNoFlags(UINT page) {
  return page == CP_UTF7 || page == 42 || (page >= 50220 && page <= 50229) || (page >= 57002 && page <= 57011);
}

// Pages whose only flag is the one that refuses invalid input: UTF-8 and GB18030.
bool TakesOnlyErrorFlag(UINT page) { return page == CP_UTF8 || page == 54936; }

// A page Windows has: the ones with flag rules of their own and those iconv converts. Windows
// looks at the page before the flags, so an unknown page fails as one whatever the flags.
bool KnownPage(UINT page) {
  if (TakesNoFlags(page) || TakesOnlyErrorFlag(page)) return true;
  std::optional<Converters> late;
  return ThreadConverters(late).Get(page, false) != kNoConverter;
}

DWORD CheckToWideFlags(UINT page, DWORD flags) {
  constexpr DWORD kKnown = MB_PRECOMPOSED | MB_COMPOSITE | MB_USEGLYPHCHARS | MB_ERR_INVALID_CHARS;
  if (TakesNoFlags(page)) return flags ? ERROR_INVALID_FLAGS : 0;
  if (TakesOnlyErrorFlag(page)) return flags & ~MB_ERR_INVALID_CHARS ? ERROR_INVALID_FLAGS : 0;
  if (flags & ~kKnown) return ERROR_INVALID_FLAGS;
  return (flags & MB_PRECOMPOSED) && (flags & MB_COMPOSITE) ? ERROR_INVALID_FLAGS : 0;
}

DWORD CheckToBytesFlags(UINT page, DWORD flags) {
  constexpr DWORD kKnown = WC_COMPOSITECHECK | WC_DISCARDNS | WC_SEPCHARS | WC_DEFAULTCHAR | WC_NO_BEST_FIT_CHARS;
  if (TakesNoFlags(page)) return flags ? ERROR_INVALID_FLAGS : 0;
  if (TakesOnlyErrorFlag(page)) return flags & ~WC_ERR_INVALID_CHARS ? ERROR_INVALID_FLAGS : 0;
  return flags & ~kKnown ? ERROR_INVALID_FLAGS : 0;
}

// Windows 10 1709 (build 16299) began to take a default character and a used-default flag with
// UTF-8: the one is never needed, the other stays FALSE.
bool Utf8TakesDefaultChar() {
  const auto& windows = qx::machine::Current()->windows;
  return windows.major > 10 || (windows.major == 10 && windows.build >= 16299);
}

// The IBM PC's pictures for the control bytes 01-1F and 7F, shown by the OEM pages' glyph tables.
constexpr wchar_t kGlyphs[32] = {0x2302, 0x263A, 0x263B, 0x2665, 0x2666, 0x2663, 0x2660, 0x2022, 0x25D8, 0x25CB, 0x25D9,
                                 0x2642, 0x2640, 0x266A, 0x266B, 0x263C, 0x25BA, 0x25C4, 0x2195, 0x203C, 0x00B6, 0x00A7,
                                 0x25AC, 0x21A8, 0x2191, 0x2193, 0x2192, 0x2190, 0x221F, 0x2194, 0x25B2, 0x25BC};

bool HasGlyphTable(UINT page) {
  switch (page) {
    case 437:
    case 737:
    case 775:
    case 850:
    case 852:
    case 855:
    case 857:
    case 860:
    case 861:
    case 862:
    case 863:
    case 865:
    case 866:
    case 869:
      return true;
    default:
      return false;
  }
}

void UseGlyphs(std::wstring& text) {
  for (wchar_t& c : text) {
    if (c > 0 && c < 0x20) c = kGlyphs[c];
    if (c == 0x7F) c = kGlyphs[0];
  }
}

// The bytes of one character, the shift state flushed; false when the page lacks it.
bool EncodeChar(iconv_t cd, wchar_t c, std::string& out) {
  std::string in = ToUtf32Le({&c, 1});
  char buffer[16];
  char* i = in.data();
  size_t iLeft = in.size();
  char* o = buffer;
  size_t oLeft = sizeof buffer;
  bool ok = iconv(cd, &i, &iLeft, &o, &oLeft) != static_cast<size_t>(-1) &&
            iconv(cd, nullptr, nullptr, &o, &oLeft) != static_cast<size_t>(-1);
  iconv(cd, nullptr, nullptr, nullptr, nullptr);
  out.assign(buffer, static_cast<size_t>(o - buffer));
  return ok;
}

// A page that converts one character at a time, for the rules that look at each character.
class CharEncoder {
 public:
  CharEncoder(Converters& converters, UINT page, bool roundTrip)
      : page_(page), to_(converters.Get(page, true)), from_(roundTrip ? converters.Get(page, false) : kNoConverter) {}
  bool Known() const { return to_ != kNoConverter; }

  // The character's bytes; false when the page lacks it or, checking the round trip, when its
  // bytes read back as another character (a best fit).
  bool Encode(wchar_t c, std::string& out) {
    if (const ExtraByte* extra = FindExtraChar(page_, c)) {
      out.assign(1, static_cast<char>(extra->byte));
      return true;
    }
    if (!EncodeChar(to_, c, out)) return false;
    if (from_ == kNoConverter) return true;
    std::wstring back;
    Run(
        from_, out.data(), out.size(), [&](const char* data, size_t size) { AppendUtf32Le(data, size, back); },
        [&](char*& in, size_t& inLeft) { in += inLeft, inLeft = 0; });
    iconv(from_, nullptr, nullptr, nullptr, nullptr);
    return back.size() == 1 && back[0] == c;
  }

 private:
  UINT page_;
  iconv_t to_;
  iconv_t from_;
};

// Joins base and nonspacing mark to the precomposed character when the page holds it; a pair
// that does not join keeps its parts (WC_SEPCHARS, the default), loses the mark (WC_DISCARDNS)
// or becomes one default character (WC_DEFAULTCHAR, written as kNoCharacter).
std::wstring ComposeFor(CharEncoder& page, std::wstring_view text, DWORD flags) {
  constexpr wchar_t kNoCharacter = 0x110000;  // no page holds it
  std::wstring out;
  std::string ignored;
  for (wchar_t c : text) {
    if (out.empty() || !IsNonspacing(static_cast<char32_t>(c))) {
      out.push_back(c);
      continue;
    }
    char32_t joined = Compose(static_cast<char32_t>(out.back()), static_cast<char32_t>(c));
    if (joined && page.Encode(static_cast<wchar_t>(joined), ignored))
      out.back() = static_cast<wchar_t>(joined);
    else if (flags & WC_DISCARDNS)
      continue;
    else if (flags & WC_DEFAULTCHAR)
      out.back() = kNoCharacter;
    else
      out.push_back(c);
  }
  return out;
}

// Length of the character at the start of bytes in the page: 2 for a lead byte and its trail.
size_t DefaultCharLength(UINT page, const char* bytes) {
  if (page == CP_UTF8 || !bytes[0]) return 1;
  std::optional<Converters> late;
  iconv_t cd = ThreadConverters(late).Get(page, false);
  if (cd == kNoConverter) return 1;
  char* in = const_cast<char*>(bytes);
  size_t inLeft = 1;
  char out[8];
  char* o = out;
  size_t oLeft = sizeof out;
  bool lead = iconv(cd, &in, &inLeft, &o, &oLeft) == static_cast<size_t>(-1) && errno == EINVAL;
  return lead && bytes[1] ? 2 : 1;
}

}  // namespace

UINT Resolve(UINT page) {
  if (page == CP_ACP || page == CP_THREAD_ACP) return qx::machine::Acp();
  if (page == CP_OEMCP) return qx::machine::Oemcp();
  return page;
}

bool ToWide(UINT page, std::string_view bytes, std::wstring& out, bool* invalid) {
  out.clear();
  bool bad = false;
  if (page == CP_UTF8) {
    out = qx::utf8::Decode(bytes, &bad);
    if (invalid) *invalid = bad;
    return true;
  }
  std::optional<Converters> late;
  iconv_t cd = ThreadConverters(late).Get(page, false);
  if (cd == kNoConverter) return false;
  // An undecodable or cut-off sequence costs one replacement for its first byte (unless that
  // byte is one Windows maps on its own); the rest is read again, so an ASCII byte after a bad
  // lead byte survives.
  Run(
      cd, const_cast<char*>(bytes.data()), bytes.size(),
      [&](const char* data, size_t size) { AppendUtf32Le(data, size, out); },
      [&](char*& in, size_t& inLeft) {
        const ExtraByte* extra = FindExtraByte(page, static_cast<unsigned char>(*in));
        out.push_back(extra ? extra->wide : L'\xFFFD');
        bad = bad || !extra;
        ++in;
        --inLeft;
      });
  if (invalid) *invalid = bad;
  return true;
}

// One character at a time, so that a destination too small can take whole characters and the
// round trip of WC_NO_BEST_FIT_CHARS can be checked.
bool ToBytes(UINT page, std::wstring_view text, const BytesRules& rules, bool* usedDefault, std::string& out,
             std::vector<size_t>* ends) {
  out.clear();
  *usedDefault = false;
  if (page == CP_UTF8) {
    out = qx::utf8::Encode(text);
    return true;
  }
  std::optional<Converters> late;
  CharEncoder encoder(ThreadConverters(late), page, (rules.flags & WC_NO_BEST_FIT_CHARS) != 0);
  if (!encoder.Known()) return false;
  std::wstring composed;
  if (rules.flags & WC_COMPOSITECHECK) {
    composed = ComposeFor(encoder, text, rules.flags);
    text = composed;
  }
  std::string one;
  for (wchar_t c : text) {
    // A character the page lacks, or none at all (a surrogate, a value past U+10FFFF).
    if (encoder.Encode(c, one)) {
      out += one;
    } else {
      out += rules.defaultChar;
      *usedDefault = true;
    }
    if (ends) ends->push_back(out.size());
  }
  return true;
}

}  // namespace qx::codepage

namespace cp = qx::codepage;

UINT GetACP() { return qx::machine::Acp(); }

UINT GetOEMCP() { return qx::machine::Oemcp(); }

int MultiByteToWideChar(UINT CodePage, DWORD dwFlags, LPCCH lpMultiByteStr, int cbMultiByte, LPWSTR lpWideCharStr,
                        int cchWideChar) {
  if (auto error = qx::faults::Hit("MultiByteToWideChar")) return cp::Fail(*error);
  if (!lpMultiByteStr || cbMultiByte == 0 || cchWideChar < 0 || (!lpWideCharStr && cchWideChar != 0) ||
      static_cast<const void*>(lpMultiByteStr) == static_cast<const void*>(lpWideCharStr))
    return cp::Fail(ERROR_INVALID_PARAMETER);
  UINT page = cp::Resolve(CodePage);
  if (!cp::KnownPage(page)) return cp::Fail(ERROR_INVALID_PARAMETER);
  if (DWORD error = cp::CheckToWideFlags(page, dwFlags)) return cp::Fail(error);
  // Every negative length reads up to the terminator, as -1 does.
  size_t length = cbMultiByte < 0 ? std::strlen(lpMultiByteStr) + 1 : static_cast<size_t>(cbMultiByte);
  std::wstring text;
  bool invalid = false;
  if (!cp::ToWide(page, {lpMultiByteStr, length}, text, &invalid)) return cp::Fail(ERROR_INVALID_PARAMETER);
  if (invalid && (dwFlags & MB_ERR_INVALID_CHARS)) return cp::Fail(ERROR_NO_UNICODE_TRANSLATION);
  if (dwFlags & MB_COMPOSITE) text = cp::Decompose(text);
  if ((dwFlags & MB_USEGLYPHCHARS) && cp::HasGlyphTable(page)) cp::UseGlyphs(text);
  return cp::Deliver(text, lpWideCharStr, cchWideChar, [](size_t room) { return room; });
}

int WideCharToMultiByte(UINT CodePage, DWORD dwFlags, LPCWCH lpWideCharStr, int cchWideChar, LPSTR lpMultiByteStr,
                        int cbMultiByte, LPCCH lpDefaultChar, LPBOOL lpUsedDefaultChar) {
  if (lpUsedDefaultChar) *lpUsedDefaultChar = FALSE;  // whatever follows, a failure too
  if (auto error = qx::faults::Hit("WideCharToMultiByte")) return cp::Fail(*error);
  if (!lpWideCharStr || cchWideChar == 0 || cbMultiByte < 0 || (!lpMultiByteStr && cbMultiByte != 0) ||
      static_cast<const void*>(lpWideCharStr) == static_cast<const void*>(lpMultiByteStr))
    return cp::Fail(ERROR_INVALID_PARAMETER);
  UINT page = cp::Resolve(CodePage);
  if (!cp::KnownPage(page)) return cp::Fail(ERROR_INVALID_PARAMETER);
  if (DWORD error = cp::CheckToBytesFlags(page, dwFlags)) return cp::Fail(error);
  bool utf = page == CP_UTF8 || page == CP_UTF7;
  if ((lpDefaultChar || lpUsedDefaultChar) && utf && !(page == CP_UTF8 && cp::Utf8TakesDefaultChar()))
    return cp::Fail(ERROR_INVALID_PARAMETER);
  size_t length = cchWideChar < 0 ? std::wcslen(lpWideCharStr) + 1 : static_cast<size_t>(cchWideChar);
  std::wstring_view text(lpWideCharStr, length);
  if ((dwFlags & WC_ERR_INVALID_CHARS) &&
      !std::all_of(text.begin(), text.end(), [](wchar_t c) { return qx::utf8::IsScalar(static_cast<char32_t>(c)); }))
    return cp::Fail(ERROR_NO_UNICODE_TRANSLATION);
  cp::BytesRules rules;
  rules.flags = dwFlags;
  if (lpDefaultChar && !utf) rules.defaultChar = {lpDefaultChar, cp::DefaultCharLength(page, lpDefaultChar)};
  std::string bytes;
  bool usedDefault = false;
  std::vector<size_t> ends;
  if (!cp::ToBytes(page, text, rules, &usedDefault, bytes, &ends)) return cp::Fail(ERROR_INVALID_PARAMETER);
  int n = cp::Deliver(bytes, lpMultiByteStr, cbMultiByte, [&](size_t room) {
    if (page == CP_UTF8) {
      while (room > 0 && (static_cast<unsigned char>(bytes[room]) & 0xC0) == 0x80) --room;
      return room;
    }
    auto end = std::upper_bound(ends.begin(), ends.end(), room);
    return end == ends.begin() ? size_t{0} : *(end - 1);
  });
  if (n > 0 && lpUsedDefaultChar) *lpUsedDefaultChar = usedDefault ? TRUE : FALSE;
  return n;
}
