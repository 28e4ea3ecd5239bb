// Registry keys and values by full path ("HKEY_LOCAL_MACHINE\SOFTWARE\QXReNewSystem"), in the
// 64-bit view. A non-empty user hive name (a user's SID under HKEY_USERS) sends paths under
// HKEY_CURRENT_USER and HKEY_CLASSES_ROOT into that user's hive. Failures are return values;
// only the key objects' constructors throw.
#pragma once
#include <windows.h>

#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

// A root key and the sub-key path below it; a null root stands for a path that did not parse.
using RegKeyPair = std::pair<HKEY, std::wstring>;

// The root is the name the text starts with ("HKEY_LOCAL_MACHINE\..."); only when none starts it
// does a name found further in decide. A bare root name parses with an empty sub-key path.
RegKeyPair ParseRegistryPath(std::wstring fullPath);
// "HKEY_LOCAL_MACHINE" and the other root names; the empty text for any other key.
std::wstring RegistryRootName(HKEY root);

bool RegCreateKeyByPath(const std::wstring& fullPath, const std::wstring& userHive = L"");
// Deletes the key with everything below it. A bare root (empty sub-key path) is refused.
bool RegDeleteKeyByPath(const std::wstring& fullPath, const std::wstring& userHive = L"");
bool RegKeyExistsByPath(const std::wstring& fullPath, const std::wstring& userHive = L"");
bool RegDeleteValueByPath(const std::wstring& fullPath, const std::wstring& valueName,
                          const std::wstring& userHive = L"");
bool RegChildKeyExists(const RegKeyPair& pair, const std::wstring& child, const std::wstring& userHive = L"");

RegKeyPair MakeKeyPair(HKEY root, const std::wstring& subKey);
RegKeyPair ChildKeyPair(const RegKeyPair& pair, const std::wstring& child);
RegKeyPair ParseRegistryPathCopy(const std::wstring& fullPath);

// A named value of a key that a RegistryKey keeps open.
class RegistryValue {
 public:
  RegistryValue(HKEY key, std::wstring name) : m_key(key), m_name(std::move(name)) {}

  bool Exists() const;
  // 0xFFFFFFFF when missing or not a REG_DWORD (also for a stored 0xFFFFFFFF).
  DWORD GetDword() const;
  // The text of a REG_SZ, or of a REG_EXPAND_SZ expanded; empty otherwise.
  std::wstring GetString() const;
  std::wstring GetExpandString() const;
  // All one bits when missing or not a REG_QWORD.
  ULONGLONG GetQword() const;
  // REG_NONE when the value cannot be read.
  DWORD GetType() const;

 private:
  HKEY m_key;
  std::wstring m_name;
};

// An opened key; closed when the object goes.
class RegistryKey {
 public:
  // Opened with the extra access and KEY_READ in the 64-bit view; throws std::runtime_error
  // "failed to open key! error_code: <code>".
  explicit RegistryKey(const RegKeyPair& pair, REGSAM extraAccess = 0, const std::wstring& userHive = L"");
  RegistryKey(HKEY root, const std::wstring& subKey, REGSAM extraAccess = 0, const std::wstring& userHive = L"");
  RegistryKey(RegistryKey&& other) noexcept;
  RegistryKey(const RegistryKey&) = delete;
  RegistryKey& operator=(const RegistryKey&) = delete;
  RegistryKey& operator=(RegistryKey&&) = delete;
  ~RegistryKey();

  static RegistryKey Open(const std::wstring& fullPath, const std::wstring& userHive = L"");
  static RegistryKey OpenEx(const std::wstring& fullPath, REGSAM extraAccess, const std::wstring& userHive = L"");
  static RegistryKey OpenChild(const RegistryKey& parent, const std::wstring& child,
                               const std::wstring& userHive = L"");

  RegistryValue Value(const std::wstring& name) const { return RegistryValue(m_key, name); }
  std::wstring GetFullPath() const;
  // The sub-key path after its last "\".
  std::wstring GetName() const;
  HKEY GetHandle() const { return m_key; }

  std::set<std::wstring> EnumSubKeys() const;
  std::set<std::wstring> EnumValueNames() const;
  std::map<std::wstring, DWORD> EnumValues() const;
  std::map<std::wstring, std::wstring> GetAllValuesAsText() const;
  // Full paths of every key below, depth-first, each parent before its children.
  std::vector<std::wstring> CollectTree() const;

  // REG_DWORD (low four bytes) or REG_QWORD only.
  bool SetNumber(const std::wstring& name, ULONGLONG number, DWORD type);
  // REG_SZ, REG_EXPAND_SZ or REG_MULTI_SZ only, stored with its terminator.
  bool SetString(const std::wstring& name, const std::wstring& text, DWORD type);

 private:
  HKEY m_root;
  std::wstring m_subKey;
  HKEY m_key = nullptr;
};

// The same operations without user hives and without the view bit, for plain writes.
namespace RegistryPlain {

// A path without "\" does not parse.
RegKeyPair ParsePath(const std::wstring& fullPath);
bool CreateKey(const std::wstring& fullPath);
// Deletes the pair's key and everything below it; a bare root is refused.
bool DeleteTree(const RegKeyPair& pair);
bool KeyExists(const std::wstring& fullPath);
bool ChildKeyExists(const RegKeyPair& pair, const std::wstring& child);
RegKeyPair MakeKeyPair(HKEY root, const std::wstring& subKey);
RegKeyPair ChildKeyPair(const RegKeyPair& pair, const std::wstring& child);
RegKeyPair ParseRegistryPathCopy(const std::wstring& fullPath);

// A key opened for writing (64-bit view); throws std::runtime_error "failed to open key!".
class WriteKey {
 public:
  explicit WriteKey(const std::wstring& fullPath);
  explicit WriteKey(const RegKeyPair& pair);
  WriteKey(const RegKeyPair& pair, const std::wstring& child);
  WriteKey(const WriteKey&) = delete;
  WriteKey& operator=(const WriteKey&) = delete;
  ~WriteKey();

  std::wstring GetFullPath() const;
  std::wstring GetName() const;
  HKEY GetHandle() const { return m_key; }
  bool SetNumber(const std::wstring& name, ULONGLONG number, DWORD type);
  bool SetString(const std::wstring& name, const std::wstring& text, DWORD type);

 private:
  HKEY m_root;
  std::wstring m_subKey;
  HKEY m_key = nullptr;
};

}  // namespace RegistryPlain
