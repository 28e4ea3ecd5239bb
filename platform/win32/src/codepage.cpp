#include "codepage.h"

#include <errno.h>
#include <iconv.h>

#include <climits>
#include <cstring>
#include <optional>
#include <unordered_map>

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

Converters& ThreadConverters(std::optional<Converters>& late) {
  return t_convertersGone ? late.emplace() : t_converters;
}

void AppendUtf32Le(const char* data, size_t size, std::wstring& out) {
  const auto* b = reinterpret_cast<const unsigned char*>(data);
  for (size_t i = 0; i + 4 <= size; i += 4)
    out.push_back(static_cast<wchar_t>(b[i] | (b[i + 1] << 8) | (b[i + 2] << 16) |
                                       (static_cast<uint32_t>(b[i + 3]) << 24)));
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

// Copies a converted text out, or only counts it when size is 0.
template <class Text>
int Deliver(const Text& text, typename Text::value_type* out, int size) {
  if (text.size() > static_cast<size_t>(INT_MAX)) return Fail(ERROR_ARITHMETIC_OVERFLOW);
  int n = static_cast<int>(text.size());
  if (size == 0) return n;
  if (n > size) return Fail(ERROR_INSUFFICIENT_BUFFER);
  std::memcpy(out, text.data(), text.size() * sizeof(typename Text::value_type));
  return n;
}

}  // namespace

UINT Resolve(UINT page) {
  if (page == CP_ACP || page == CP_THREAD_ACP) return qx::machine::Acp();
  if (page == CP_OEMCP) return qx::machine::Oemcp();
  return page;
}

bool ToWide(UINT page, std::string_view bytes, std::wstring& out) {
  out.clear();
  if (page == CP_UTF8) {
    out = qx::utf8::Decode(bytes);
    return true;
  }
  std::optional<Converters> late;
  iconv_t cd = ThreadConverters(late).Get(page, false);
  if (cd == kNoConverter) return false;
  // An undecodable or cut-off sequence costs one replacement for its first byte; the rest is
  // read again, so an ASCII byte after a bad lead byte survives.
  Run(cd, const_cast<char*>(bytes.data()), bytes.size(),
      [&](const char* data, size_t size) { AppendUtf32Le(data, size, out); },
      [&](char*& in, size_t& inLeft) {
        out.push_back(L'\xFFFD');
        ++in;
        --inLeft;
      });
  return true;
}

bool ToBytes(UINT page, std::wstring_view text, char defaultChar, bool* usedDefault, std::string& out) {
  out.clear();
  *usedDefault = false;
  if (page == CP_UTF8) {
    out = qx::utf8::Encode(text);
    return true;
  }
  std::optional<Converters> late;
  iconv_t cd = ThreadConverters(late).Get(page, true);
  if (cd == kNoConverter) return false;
  std::string source = ToUtf32Le(text);
  Run(cd, source.data(), source.size(), [&](const char* data, size_t size) { out.append(data, size); },
      [&](char*& in, size_t& inLeft) {
        // A character the page lacks, or none at all (a surrogate, a value past U+10FFFF).
        out.push_back(defaultChar);
        *usedDefault = true;
        in += 4;
        inLeft -= 4;
      });
  return true;
}

}  // namespace qx::codepage

namespace cp = qx::codepage;

UINT GetACP() { return qx::machine::Acp(); }

UINT GetOEMCP() { return qx::machine::Oemcp(); }

int MultiByteToWideChar(UINT CodePage, DWORD dwFlags, LPCCH lpMultiByteStr, int cbMultiByte,
                        LPWSTR lpWideCharStr, int cchWideChar) {
  if (auto error = qx::faults::Hit("MultiByteToWideChar")) return cp::Fail(*error);
  if (!lpMultiByteStr || cbMultiByte == 0 || cbMultiByte < -1 || cchWideChar < 0 ||
      (!lpWideCharStr && cchWideChar != 0) ||
      static_cast<const void*>(lpMultiByteStr) == static_cast<const void*>(lpWideCharStr))
    return cp::Fail(ERROR_INVALID_PARAMETER);
  size_t length = cbMultiByte == -1 ? std::strlen(lpMultiByteStr) + 1 : static_cast<size_t>(cbMultiByte);
  std::wstring text;
  if (!cp::ToWide(cp::Resolve(CodePage), {lpMultiByteStr, length}, text))
    return cp::Fail(ERROR_INVALID_PARAMETER);
  if (dwFlags != 0) return cp::Fail(ERROR_INVALID_FLAGS);
  return cp::Deliver(text, lpWideCharStr, cchWideChar);
}

int WideCharToMultiByte(UINT CodePage, DWORD dwFlags, LPCWCH lpWideCharStr, int cchWideChar,
                        LPSTR lpMultiByteStr, int cbMultiByte, LPCCH lpDefaultChar,
                        LPBOOL lpUsedDefaultChar) {
  if (auto error = qx::faults::Hit("WideCharToMultiByte")) return cp::Fail(*error);
  if (!lpWideCharStr || cchWideChar == 0 || cchWideChar < -1 || cbMultiByte < 0 ||
      (!lpMultiByteStr && cbMultiByte != 0) ||
      static_cast<const void*>(lpWideCharStr) == static_cast<const void*>(lpMultiByteStr))
    return cp::Fail(ERROR_INVALID_PARAMETER);
  UINT page = cp::Resolve(CodePage);
  if (page == CP_UTF8 && (lpDefaultChar || lpUsedDefaultChar)) return cp::Fail(ERROR_INVALID_PARAMETER);
  size_t length = cchWideChar == -1 ? std::wcslen(lpWideCharStr) + 1 : static_cast<size_t>(cchWideChar);
  std::string bytes;
  bool usedDefault = false;
  if (!cp::ToBytes(page, {lpWideCharStr, length}, lpDefaultChar ? *lpDefaultChar : '?', &usedDefault, bytes))
    return cp::Fail(ERROR_INVALID_PARAMETER);
  if (dwFlags != 0) return cp::Fail(ERROR_INVALID_FLAGS);
  int n = cp::Deliver(bytes, lpMultiByteStr, cbMultiByte);
  if (n > 0 && lpUsedDefaultChar) *lpUsedDefaultChar = usedDefault ? TRUE : FALSE;
  return n;
}
