// The machine's registry: keys and values in registry.db (SQLite, WAL), shared by every process
// that runs on the machine. Two hives are stored, HKEY_LOCAL_MACHINE and HKEY_USERS; the other
// roots are keys inside them. Key and value names compare without case and keep their spelling.
// Values keep their bytes as Windows stores them: strings are UTF-16LE.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "qx/description.h"

struct sqlite3;
struct sqlite3_stmt;

namespace qx::registry {

// A store failure as the Windows code the registry calls answer: 1009 (ERROR_BADDB) when the
// file is not a readable store, 1016 (ERROR_REGISTRY_IO_FAILED) when it stays locked past 30 s
// or the disk fails.
struct StoreError {
  uint32_t code;
};

using KeyId = int64_t;

// The value types the machine writes itself, numbered as Windows numbers them.
constexpr uint32_t kTypeSz = 1;     // REG_SZ
constexpr uint32_t kTypeDword = 4;  // REG_DWORD

struct Value {
  std::wstring name;
  uint32_t type = 0;
  std::string data;
};

// Key names are at most this long.
constexpr size_t kMaxKeyName = 255;

extern const wchar_t kMachineHive[];  // "HKEY_LOCAL_MACHINE"
extern const wchar_t kUsersHive[];    // "HKEY_USERS"

// Case-insensitive comparison of names, as the store compares them.
std::wstring Fold(std::wstring_view name);
bool SameName(std::wstring_view a, std::wstring_view b);

// One connection to a registry.db. Every call below runs inside Read or Write.
class Store {
 public:
  // Opens the file, making the schema and the two hives when missing. Throws StoreError.
  explicit Store(const std::string& path);
  ~Store();
  Store(const Store&) = delete;
  Store& operator=(const Store&) = delete;

  // Runs fn in one transaction: deferred for reads, immediate for writes (waiting up to 30 s for
  // other writers). A throw rolls everything back, so a write call is never half done.
  template <class F>
  auto Read(F&& fn) {
    return InTransaction(false, fn);
  }
  template <class F>
  auto Write(F&& fn) {
    return InTransaction(true, fn);
  }

  KeyId Hive(std::wstring_view name);  // kMachineHive or kUsersHive
  bool Exists(KeyId key);
  std::optional<KeyId> Child(KeyId parent, std::wstring_view name);
  // The child, made when missing (*created tells which).
  KeyId CreateChild(KeyId parent, std::wstring_view name, bool* created = nullptr);
  // Walks names below from; nullopt at the first missing one.
  std::optional<KeyId> Find(KeyId from, const std::vector<std::wstring>& names);
  KeyId CreatePath(KeyId from, const std::vector<std::wstring>& names, bool* created = nullptr);
  std::wstring Name(KeyId key);
  // Sub-keys sorted by their folded names.
  std::vector<std::pair<KeyId, std::wstring>> Children(KeyId key);
  std::optional<std::wstring> ChildAt(KeyId key, uint32_t index);
  bool HasChildren(KeyId key);
  // Values in the order they were made.
  std::vector<Value> Values(KeyId key);
  std::optional<Value> ValueAt(KeyId key, uint32_t index);
  std::optional<Value> GetValue(KeyId key, std::wstring_view name);
  // Replaces the data of an existing value in place, so it keeps its position.
  void SetValue(KeyId key, std::wstring_view name, uint32_t type, std::string_view data);
  bool DeleteValue(KeyId key, std::wstring_view name);
  // Removes every sub-key and value below key; with self, key too.
  void DeleteBelow(KeyId key, bool self);

 private:
  class Txn {
   public:
    Txn(Store& s, bool write);
    ~Txn();
    void Commit();

   private:
    Store& s_;
    bool done_ = false;
  };
  template <class F>
  auto InTransaction(bool write, F& fn) {
    Txn t(*this, write);
    if constexpr (std::is_void_v<decltype(fn())>) {
      fn();
      t.Commit();
    } else {
      auto r = fn();
      t.Commit();
      return r;
    }
  }
  sqlite3_stmt* Prepare(const char* sql);
  void Exec(const char* sql);
  [[noreturn]] void Fail(int rc);

  sqlite3* db_ = nullptr;
  std::vector<std::pair<const char*, sqlite3_stmt*>> cache_;
};

// Splits a key path at "\"; empty pieces are dropped.
std::vector<std::wstring> SplitPath(std::wstring_view path);

// A root name of a full path ("HKEY_LOCAL_MACHINE", "HKLM", ... in any case) as the hive path it
// stands for: HKEY_CURRENT_USER is HKEY_USERS\<sid>, HKEY_CLASSES_ROOT is
// HKEY_LOCAL_MACHINE\SOFTWARE\Classes and HKEY_CURRENT_CONFIG is
// HKEY_LOCAL_MACHINE\SYSTEM\CurrentControlSet\Hardware Profiles\Current.
// *canonical gets the long name. nullopt for an unknown root.
std::optional<std::vector<std::wstring>> RootPath(std::wstring_view root, const std::wstring& sid,
                                                  std::wstring* canonical = nullptr);

// Makes or completes registry.db of the machine folder dir from its description: the roots,
// HKLM\SOFTWARE\Wow6432Node, HKU\<user.sid>\Software and the version values of
// HKLM\SOFTWARE\Microsoft\Windows NT\CurrentVersion (rewritten from "windows" every time).
bool Seed(const std::string& dir, const machine::Description& desc, std::string* error);

// .reg files (qxmachine reg). Import applies the whole file in one transaction or nothing;
// errors read "FILE:LINE: reason". Export writes UTF-8 with CRLF.
bool ImportRegFile(const std::string& dir, const std::string& file, std::string* error);
bool ExportRegKey(const std::string& dir, const std::wstring& key, std::string* out, std::string* error);

}  // namespace qx::registry
