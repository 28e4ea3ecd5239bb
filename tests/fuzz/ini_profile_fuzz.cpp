// The input is an ini file a user or another program wrote, read twice: as its bytes stand (the
// machine's ANSI page, or UTF-16LE when they start FF FE) and as the UTF-16LE text of a file that
// starts FF FE. The program's settings reader gets every section and key the file names, as
// strings, numbers and lists, then a value is written and read back. Checks: a read never copies
// more than its buffer holds, a written value reads back, and a Unicode file stays Unicode.
#include <windows.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "FileIni.h"
#include "fuzz_support.h"
#include "qx/utf16.h"

namespace {

constexpr size_t kLargestFile = 64 << 10;
constexpr size_t kMostNames = 16;
const wchar_t kFile[] = L"C:\\fuzz.ini";

std::wstring Trimmed(std::wstring_view s) {
  while (!s.empty() && (s.front() == L' ' || s.front() == L'\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == L' ' || s.back() == L'\t' || s.back() == L'\r')) s.remove_suffix(1);
  return std::wstring(s);
}

struct Name {
  std::wstring section, key;
};

// The sections and keys the text names, by a reading of its own: a line "[name]" starts a
// section, a line "key=value" names a key of it.
std::vector<Name> NamesIn(const std::wstring& text) {
  std::vector<Name> names;
  std::wstring section;
  for (size_t start = 0; start < text.size() && names.size() < kMostNames;) {
    size_t end = std::min(text.find(L'\n', start), text.size());
    std::wstring line = Trimmed(std::wstring_view(text).substr(start, end - start));
    start = end + 1;
    if (!line.empty() && line[0] == L'[')
      section = Trimmed(std::wstring_view(line).substr(1, line.find(L']') - 1));
    else if (size_t eq = line.find(L'='); eq != std::wstring::npos)
      names.push_back({section, Trimmed(std::wstring_view(line).substr(0, eq))});
  }
  return names;
}

std::string HostFile() { return qx::fuzz::Machine() + "/drives/C/fuzz.ini"; }

void ReadAll(const std::vector<Name>& names) {
  CFileIni ini;
  ini.SetFilePath(kFile);
  for (const auto& n : names) {
    ini.SetSection(n.section.c_str());
    QX_FUZZ_CHECK(ini.GetString(n.key, L"").size() < MAX_PATH);
    ini.GetInt(n.key, 7);
    ini.GetInt64(n.key, 7);
    ini.GetDouble(n.key, 0.5);
    ini.GetList(n.key, L",");
    // The short buffer the callers of the call itself give: its last place stays the terminator.
    wchar_t small[5] = {L'\x2603', L'\x2603', L'\x2603', L'\x2603', L'\x2603'};
    DWORD n4 = GetPrivateProfileStringW(n.section.c_str(), n.key.c_str(), L"", small, 4, kFile);
    QX_FUZZ_CHECK(n4 <= 3 && small[n4] == L'\0' && small[4] == L'\x2603');
  }
}

void WriteAndReadBack(bool unicode) {
  CFileIni ini;
  ini.SetFilePath(kFile);
  ini.SetSection(L"Fuzz");
  if (!ini.WriteString(L"Key", L"value 1")) return;
  QX_FUZZ_CHECK(ini.GetString(L"Key", L"") == L"value 1");
  std::ifstream in(HostFile(), std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  QX_FUZZ_CHECK(!unicode || bytes.rfind("\xFF\xFE", 0) == 0);
}

void Run(const std::string& bytes, const std::wstring& text) {
  QX_FUZZ_CHECK(qx::fuzz::WriteFresh(HostFile(), bytes));
  ReadAll(NamesIn(text));
  WriteAndReadBack(bytes.rfind("\xFF\xFE", 0) == 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > kLargestFile) return -1;
  const std::string input(qx::fuzz::Bytes(data, size));
  int n = MultiByteToWideChar(CP_ACP, 0, input.data(), static_cast<int>(input.size()), nullptr, 0);
  std::wstring ansi(n > 0 ? n : 0, L'\0');
  if (n > 0) MultiByteToWideChar(CP_ACP, 0, input.data(), static_cast<int>(input.size()), ansi.data(), n);
  Run(input, ansi);
  Run("\xFF\xFE" + input, qx::utf16::Decode(input));
  return 0;
}
