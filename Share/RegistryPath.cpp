#include "RegistryPath.h"

#include <stdexcept>
#include <string>

namespace {

struct Root {
  HKEY key;
  const wchar_t* name;
};

// Search order of the root names.
const Root kRoots[] = {{HKEY_CLASSES_ROOT, L"HKEY_CLASSES_ROOT"},
                       {HKEY_CURRENT_USER, L"HKEY_CURRENT_USER"},
                       {HKEY_LOCAL_MACHINE, L"HKEY_LOCAL_MACHINE"},
                       {HKEY_USERS, L"HKEY_USERS"},
                       {HKEY_CURRENT_CONFIG, L"HKEY_CURRENT_CONFIG"}};

constexpr REGSAM kRead64 = KEY_READ | KEY_WOW64_64KEY;
constexpr REGSAM kAll64 = KEY_ALL_ACCESS | KEY_WOW64_64KEY;

// A name at the very start decides, so a root name further inside a sub-key path can never pull
// the path into another hive; otherwise the first name of the list found anywhere.
RegKeyPair ParseText(const std::wstring& text) {
  for (const auto& r : kRoots) {
    std::wstring prefix = std::wstring(r.name) + L"\\";
    if (text.compare(0, prefix.size(), prefix) == 0) return {r.key, text.substr(prefix.size())};
  }
  for (const auto& r : kRoots) {
    std::wstring name = std::wstring(r.name) + L"\\";
    size_t at = text.find(name);
    if (at != std::wstring::npos) return {r.key, text.substr(at + name.size())};
  }
  return {nullptr, L""};
}

// The root and path a user hive name sends an open to.
RegKeyPair Redirect(HKEY root, const std::wstring& subKey, const std::wstring& userHive) {
  if (!userHive.empty() && root == HKEY_CURRENT_USER) return {HKEY_USERS, userHive + L"\\" + subKey};
  if (!userHive.empty() && root == HKEY_CLASSES_ROOT) return {HKEY_USERS, userHive + L"\\Software\\Classes\\" + subKey};
  return {root, subKey};
}

LSTATUS OpenRedirected(HKEY root, const std::wstring& subKey, const std::wstring& userHive, REGSAM sam, HKEY* key) {
  RegKeyPair target = Redirect(root, subKey, userHive);
  return RegOpenKeyExW(target.first, target.second.c_str(), 0, sam, key);
}

bool ExistsWith(HKEY root, const std::wstring& subKey, REGSAM sam) {
  HKEY key = nullptr;
  if (RegOpenKeyExW(root, subKey.c_str(), 0, sam, &key) != ERROR_SUCCESS) return false;
  RegCloseKey(key);
  return true;
}

bool CreateWith(HKEY root, const std::wstring& subKey, REGSAM sam) {
  HKEY key = nullptr;
  DWORD disposition = 0;
  if (RegCreateKeyExW(root, subKey.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, sam, nullptr, &key, &disposition) !=
      ERROR_SUCCESS)
    return false;
  RegCloseKey(key);
  return true;
}

std::wstring FullPathOf(HKEY root, const std::wstring& subKey) { return RegistryRootName(root) + L"\\" + subKey; }

std::wstring NameOf(const std::wstring& subKey) {
  size_t slash = subKey.rfind(L'\\');
  return slash == std::wstring::npos ? subKey : subKey.substr(slash + 1);
}

bool WriteNumber(HKEY key, const std::wstring& name, ULONGLONG number, DWORD type) {
  if (type != REG_DWORD && type != REG_QWORD) return false;
  BYTE bytes[8];
  for (int i = 0; i < 8; ++i) bytes[i] = static_cast<BYTE>((number >> (8 * i)) & 0xFF);
  return RegSetValueExW(key, name.c_str(), 0, type, bytes, type == REG_DWORD ? 4 : 8) == ERROR_SUCCESS;
}

// Texts go in with their terminator (two for a list), as the registry expects of them.
bool WriteString(HKEY key, const std::wstring& name, const std::wstring& text, DWORD type) {
  if (type != REG_SZ && type != REG_EXPAND_SZ && type != REG_MULTI_SZ) return false;
  std::wstring data = text + L'\0';
  if (type == REG_MULTI_SZ) data += L'\0';
  return RegSetValueExW(key, name.c_str(), 0, type, reinterpret_cast<const BYTE*>(data.c_str()),
                        static_cast<DWORD>(data.size() * 2)) == ERROR_SUCCESS;
}

[[noreturn]] void ThrowOpen(LSTATUS code) {
  throw std::runtime_error("failed to open key! error_code: " + std::to_string(static_cast<long>(code)));
}

}  // namespace

RegKeyPair ParseRegistryPath(std::wstring fullPath) {
  if (fullPath.empty()) return {nullptr, L""};
  if (fullPath.find(L'\\') == std::wstring::npos) fullPath += L'\\';
  return ParseText(fullPath);
}

std::wstring RegistryRootName(HKEY root) {
  for (const auto& r : kRoots)
    if (r.key == root) return r.name;
  return L"";
}

bool RegCreateKeyByPath(const std::wstring& fullPath, const std::wstring& userHive) {
  RegKeyPair pair = ParseRegistryPath(fullPath);
  RegKeyPair target = Redirect(pair.first, pair.second, userHive);
  return CreateWith(target.first, target.second, kAll64);
}

bool RegDeleteKeyByPath(const std::wstring& fullPath, const std::wstring& userHive) {
  RegKeyPair pair = ParseRegistryPath(fullPath);
  // A bare root name would take its whole hive with it.
  if (!pair.first || pair.second.find_first_not_of(L'\\') == std::wstring::npos) return false;
  HKEY key = nullptr;
  if (OpenRedirected(pair.first, pair.second, userHive, kAll64, &key) == ERROR_SUCCESS) {
    RegDeleteTreeW(key, nullptr);
    RegCloseKey(key);
  }
  HKEY root = nullptr;
  if (OpenRedirected(pair.first, L"", userHive, kAll64, &root) != ERROR_SUCCESS) return false;
  LSTATUS code = RegDeleteKeyExW(root, pair.second.c_str(), KEY_WOW64_64KEY, 0);
  RegCloseKey(root);
  return code == ERROR_SUCCESS;
}

bool RegKeyExistsByPath(const std::wstring& fullPath, const std::wstring& userHive) {
  RegKeyPair pair = ParseRegistryPath(fullPath);
  RegKeyPair target = Redirect(pair.first, pair.second, userHive);
  return ExistsWith(target.first, target.second, kRead64);
}

bool RegDeleteValueByPath(const std::wstring& fullPath, const std::wstring& valueName, const std::wstring& userHive) {
  RegKeyPair pair = ParseRegistryPath(fullPath);
  HKEY key = nullptr;
  if (OpenRedirected(pair.first, pair.second, userHive, KEY_SET_VALUE | KEY_WOW64_64KEY, &key) != ERROR_SUCCESS)
    return false;
  LSTATUS code = RegDeleteValueW(key, valueName.c_str());
  RegCloseKey(key);
  return code == ERROR_SUCCESS;
}

bool RegChildKeyExists(const RegKeyPair& pair, const std::wstring& child, const std::wstring& userHive) {
  return RegKeyExistsByPath(FullPathOf(pair.first, pair.second) + L"\\" + child, userHive);
}

RegKeyPair MakeKeyPair(HKEY root, const std::wstring& subKey) { return {root, subKey}; }

RegKeyPair ChildKeyPair(const RegKeyPair& pair, const std::wstring& child) {
  return {pair.first, pair.second + L"\\" + child};
}

RegKeyPair ParseRegistryPathCopy(const std::wstring& fullPath) { return ParseRegistryPath(fullPath); }

bool RegistryValue::Exists() const {
  return RegGetValueW(m_key, nullptr, m_name.c_str(), RRF_RT_ANY, nullptr, nullptr, nullptr) == ERROR_SUCCESS;
}

DWORD RegistryValue::GetDword() const {
  DWORD value = 0, size = 4;
  if (RegGetValueW(m_key, nullptr, m_name.c_str(), RRF_RT_REG_DWORD, nullptr, &value, &size) != ERROR_SUCCESS)
    return 0xFFFFFFFF;
  return value;
}

ULONGLONG RegistryValue::GetQword() const {
  ULONGLONG value = 0;
  DWORD size = 8;
  if (RegGetValueW(m_key, nullptr, m_name.c_str(), RRF_RT_REG_QWORD, nullptr, &value, &size) != ERROR_SUCCESS)
    return ~0ULL;
  return value;
}

DWORD RegistryValue::GetType() const {
  DWORD type = REG_NONE;
  if (RegGetValueW(m_key, nullptr, m_name.c_str(), RRF_RT_ANY, &type, nullptr, nullptr) != ERROR_SUCCESS)
    return REG_NONE;
  return type;
}

namespace {

// The value read with RegGetValueW as text, when its stored type is the one asked for. The buffer
// is the size RegQueryValueExW reports and one character more: RegGetValueW adds a terminator to
// a text stored without one (as the first start stores every text) and needs room for it.
bool ReadText(HKEY key, const std::wstring& name, DWORD wantedType, std::wstring* text) {
  DWORD type = 0, size = 0;
  if (RegQueryValueExW(key, name.c_str(), nullptr, &type, nullptr, &size) != ERROR_SUCCESS || type != wantedType)
    return false;
  std::vector<wchar_t> buffer(size / 2 + 1, L'\0');
  DWORD room = static_cast<DWORD>(buffer.size() * 2);
  if (RegGetValueW(key, nullptr, name.c_str(), RRF_RT_REG_SZ, nullptr, buffer.data(), &room) != ERROR_SUCCESS)
    return false;
  *text = buffer.data();
  return true;
}

}  // namespace

std::wstring RegistryValue::GetString() const {
  std::wstring text;
  return ReadText(m_key, m_name, REG_SZ, &text) ? text : GetExpandString();
}

std::wstring RegistryValue::GetExpandString() const {
  std::wstring text;
  if (!ReadText(m_key, m_name, REG_EXPAND_SZ, &text)) return L"";
  wchar_t expanded[MAX_PATH] = {};
  DWORD n = ExpandEnvironmentStringsW(text.c_str(), expanded, MAX_PATH);
  return n >= 1 && n <= MAX_PATH ? std::wstring(expanded) : text;
}

RegistryKey::RegistryKey(const RegKeyPair& pair, REGSAM extraAccess, const std::wstring& userHive)
    : RegistryKey(pair.first, pair.second, extraAccess, userHive) {}

RegistryKey::RegistryKey(HKEY root, const std::wstring& subKey, REGSAM extraAccess, const std::wstring& userHive)
    : m_root(root), m_subKey(subKey) {
  LSTATUS code = OpenRedirected(root, subKey, userHive, extraAccess | kRead64, &m_key);
  if (code != ERROR_SUCCESS) {
    m_key = nullptr;
    ThrowOpen(code);
  }
}

RegistryKey::RegistryKey(RegistryKey&& other) noexcept
    : m_root(other.m_root), m_subKey(std::move(other.m_subKey)), m_key(other.m_key) {
  other.m_key = nullptr;
}

RegistryKey::~RegistryKey() {
  if (m_key) RegCloseKey(m_key);
}

RegistryKey RegistryKey::Open(const std::wstring& fullPath, const std::wstring& userHive) {
  return RegistryKey(ParseRegistryPath(fullPath), 0, userHive);
}

RegistryKey RegistryKey::OpenEx(const std::wstring& fullPath, REGSAM extraAccess, const std::wstring& userHive) {
  return RegistryKey(ParseRegistryPath(fullPath), extraAccess, userHive);
}

RegistryKey RegistryKey::OpenChild(const RegistryKey& parent, const std::wstring& child, const std::wstring& userHive) {
  return RegistryKey(ChildKeyPair({parent.m_root, parent.m_subKey}, child), 0, userHive);
}

std::wstring RegistryKey::GetFullPath() const { return FullPathOf(m_root, m_subKey); }

std::wstring RegistryKey::GetName() const { return NameOf(m_subKey); }

std::set<std::wstring> RegistryKey::EnumSubKeys() const {
  std::set<std::wstring> names;
  wchar_t name[257];
  for (DWORD i = 0;; ++i) {
    DWORD length = 257;
    if (RegEnumKeyExW(m_key, i, name, &length, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
    names.emplace(name, length);
  }
  return names;
}

std::map<std::wstring, DWORD> RegistryKey::EnumValues() const {
  std::map<std::wstring, DWORD> values;
  wchar_t name[512];
  for (DWORD i = 0;; ++i) {
    DWORD length = 512, type = REG_NONE;
    if (RegEnumValueW(m_key, i, name, &length, nullptr, &type, nullptr, nullptr) != ERROR_SUCCESS) break;
    values.emplace(std::wstring(name, length), type);
  }
  return values;
}

std::set<std::wstring> RegistryKey::EnumValueNames() const {
  std::set<std::wstring> names;
  for (const auto& [name, type] : EnumValues()) names.insert(name);
  return names;
}

std::map<std::wstring, std::wstring> RegistryKey::GetAllValuesAsText() const {
  std::map<std::wstring, std::wstring> texts;
  for (const auto& [name, type] : EnumValues()) {
    RegistryValue value = Value(name);
    std::wstring text;
    if (type == REG_SZ) {
      text = value.GetString();
    } else if (type == REG_EXPAND_SZ) {
      text = value.GetExpandString();
    } else if (type == REG_DWORD) {
      DWORD v = value.GetDword();
      if (v != 0xFFFFFFFF) text = std::to_wstring(v);
    } else if (type == REG_QWORD) {
      ULONGLONG v = value.GetQword();
      if (v != ~0ULL) text = std::to_wstring(v);
    }
    texts[name] = text;
  }
  return texts;
}

std::vector<std::wstring> RegistryKey::CollectTree() const {
  std::vector<std::wstring> paths;
  for (const auto& name : EnumSubKeys()) {
    try {
      RegistryKey child = OpenChild(*this, name);
      paths.push_back(child.GetFullPath());
      for (auto& below : child.CollectTree()) paths.push_back(std::move(below));
    } catch (const std::exception&) {
      // A child that does not open (deleted meanwhile, no access) has nothing to list.
    }
  }
  return paths;
}

bool RegistryKey::SetNumber(const std::wstring& name, ULONGLONG number, DWORD type) {
  return WriteNumber(m_key, name, number, type);
}

bool RegistryKey::SetString(const std::wstring& name, const std::wstring& text, DWORD type) {
  return WriteString(m_key, name, text, type);
}

namespace RegistryPlain {

RegKeyPair ParsePath(const std::wstring& fullPath) { return ParseText(fullPath); }

bool CreateKey(const std::wstring& fullPath) {
  RegKeyPair pair = ParsePath(fullPath);
  return CreateWith(pair.first, pair.second, KEY_ALL_ACCESS);
}

bool DeleteTree(const RegKeyPair& pair) {
  if (!pair.first || pair.second.find_first_not_of(L'\\') == std::wstring::npos) return false;
  return RegDeleteTreeW(pair.first, pair.second.c_str()) == ERROR_SUCCESS;
}

bool KeyExists(const std::wstring& fullPath) {
  RegKeyPair pair = ParsePath(fullPath);
  return ExistsWith(pair.first, pair.second, KEY_READ);
}

bool ChildKeyExists(const RegKeyPair& pair, const std::wstring& child) {
  return KeyExists(FullPathOf(pair.first, pair.second) + L"\\" + child);
}

RegKeyPair MakeKeyPair(HKEY root, const std::wstring& subKey) { return {root, subKey}; }

RegKeyPair ChildKeyPair(const RegKeyPair& pair, const std::wstring& child) {
  return {pair.first, pair.second + L"\\" + child};
}

RegKeyPair ParseRegistryPathCopy(const std::wstring& fullPath) { return ParsePath(fullPath); }

WriteKey::WriteKey(const std::wstring& fullPath) : WriteKey(ParsePath(fullPath)) {}

WriteKey::WriteKey(const RegKeyPair& pair, const std::wstring& child)
    : WriteKey(RegistryPlain::ChildKeyPair(pair, child)) {}

WriteKey::WriteKey(const RegKeyPair& pair) : m_root(pair.first), m_subKey(pair.second) {
  if (RegOpenKeyExW(m_root, m_subKey.c_str(), 0, KEY_WRITE | KEY_WOW64_64KEY, &m_key) != ERROR_SUCCESS) {
    m_key = nullptr;
    throw std::runtime_error("failed to open key!");
  }
}

WriteKey::~WriteKey() {
  if (m_key) RegCloseKey(m_key);
}

std::wstring WriteKey::GetFullPath() const { return FullPathOf(m_root, m_subKey); }

std::wstring WriteKey::GetName() const { return NameOf(m_subKey); }

bool WriteKey::SetNumber(const std::wstring& name, ULONGLONG number, DWORD type) {
  return WriteNumber(m_key, name, number, type);
}

bool WriteKey::SetString(const std::wstring& name, const std::wstring& text, DWORD type) {
  return WriteString(m_key, name, text, type);
}

}  // namespace RegistryPlain
