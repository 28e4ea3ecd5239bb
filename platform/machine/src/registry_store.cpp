// registry.db: the machine's keys and values in SQLite.
#include "qx/registry.h"

#include <locale.h>
#include <sqlite3.h>

#include <cwctype>

#include "qx/utf8.h"

namespace qx::registry {

const wchar_t kMachineHive[] = L"HKEY_LOCAL_MACHINE";
const wchar_t kUsersHive[] = L"HKEY_USERS";

namespace {

// Registry names compare by their upper-case form, whatever locale the host process runs in.
locale_t Utf8Locale() {
  static const locale_t locale = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0));
  return locale;
}

[[noreturn]] void Throw(int rc) {
  switch (rc & 0xFF) {
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
    case SQLITE_IOERR:
    case SQLITE_FULL:
    case SQLITE_PROTOCOL:
      throw StoreError{1016};
    default:
      throw StoreError{1009};
  }
}

const char kSchema[] =
    "CREATE TABLE IF NOT EXISTS keys("
    " id INTEGER PRIMARY KEY AUTOINCREMENT,"
    " parent INTEGER NOT NULL,"  // 0 for the hives
    " name TEXT NOT NULL,"
    " fold TEXT NOT NULL,"
    " UNIQUE(parent, fold));"
    "CREATE TABLE IF NOT EXISTS vals("
    " id INTEGER PRIMARY KEY AUTOINCREMENT,"
    " key INTEGER NOT NULL,"
    " name TEXT NOT NULL,"
    " fold TEXT NOT NULL,"
    " type INTEGER NOT NULL,"
    " data BLOB NOT NULL,"
    " UNIQUE(key, fold));";

// A cached statement in use; reset when the scope ends so it can run again.
class Query {
 public:
  explicit Query(sqlite3_stmt* st) : st_(st) {}
  ~Query() {
    sqlite3_reset(st_);
    sqlite3_clear_bindings(st_);
  }
  Query(const Query&) = delete;
  Query& operator=(const Query&) = delete;

  Query& Int(int64_t v) {
    Check(sqlite3_bind_int64(st_, ++bound_, v));
    return *this;
  }
  Query& Text(std::wstring_view v) {
    std::string s = utf8::Encode(v);
    Check(sqlite3_bind_text(st_, ++bound_, s.data(), static_cast<int>(s.size()), SQLITE_TRANSIENT));
    return *this;
  }
  Query& Blob(std::string_view v) {
    if (v.empty())
      Check(sqlite3_bind_zeroblob(st_, ++bound_, 0));
    else
      Check(sqlite3_bind_blob(st_, ++bound_, v.data(), static_cast<int>(v.size()), SQLITE_TRANSIENT));
    return *this;
  }
  // True for a row, false when done.
  bool Step() {
    int rc = sqlite3_step(st_);
    if (rc == SQLITE_ROW) return true;
    if (rc == SQLITE_DONE) return false;
    Throw(rc);
  }
  void Run() {
    while (Step()) {
    }
  }
  int64_t IntAt(int col) { return sqlite3_column_int64(st_, col); }
  std::wstring TextAt(int col) {
    auto* p = reinterpret_cast<const char*>(sqlite3_column_text(st_, col));
    return p ? utf8::Decode({p, static_cast<size_t>(sqlite3_column_bytes(st_, col))}) : std::wstring();
  }
  std::string BlobAt(int col) {
    auto* p = static_cast<const char*>(sqlite3_column_blob(st_, col));
    return p ? std::string(p, static_cast<size_t>(sqlite3_column_bytes(st_, col))) : std::string();
  }

 private:
  static void Check(int rc) {
    if (rc != SQLITE_OK) Throw(rc);
  }
  sqlite3_stmt* st_;
  int bound_ = 0;
};

Value ValueFrom(Query& q) {
  Value v;
  v.name = q.TextAt(0);
  v.type = static_cast<uint32_t>(q.IntAt(1));
  v.data = q.BlobAt(2);
  return v;
}

}  // namespace

std::wstring Fold(std::wstring_view name) {
  std::wstring out(name);
  locale_t locale = Utf8Locale();
  for (auto& c : out) {
    if (locale)
      c = static_cast<wchar_t>(towupper_l(static_cast<wint_t>(c), locale));
    else if (c >= L'a' && c <= L'z')
      c = static_cast<wchar_t>(c - 32);
  }
  return out;
}

bool SameName(std::wstring_view a, std::wstring_view b) { return a.size() == b.size() && Fold(a) == Fold(b); }

std::vector<std::wstring> SplitPath(std::wstring_view path) {
  std::vector<std::wstring> out;
  size_t start = 0;
  while (start <= path.size()) {
    size_t end = path.find(L'\\', start);
    if (end == std::wstring_view::npos) end = path.size();
    if (end > start) out.emplace_back(path.substr(start, end - start));
    start = end + 1;
  }
  return out;
}

std::optional<std::vector<std::wstring>> RootPath(std::wstring_view root, const std::wstring& sid,
                                                  std::wstring* canonical) {
  struct Root {
    const wchar_t* name;
    const wchar_t* shortName;
  };
  static const Root kRoots[] = {{L"HKEY_LOCAL_MACHINE", L"HKLM"},
                                {L"HKEY_USERS", L"HKU"},
                                {L"HKEY_CURRENT_USER", L"HKCU"},
                                {L"HKEY_CLASSES_ROOT", L"HKCR"},
                                {L"HKEY_CURRENT_CONFIG", L"HKCC"}};
  for (size_t i = 0; i < std::size(kRoots); ++i) {
    if (!SameName(root, kRoots[i].name) && !SameName(root, kRoots[i].shortName)) continue;
    if (canonical) *canonical = kRoots[i].name;
    switch (i) {
      case 0:
        return std::vector<std::wstring>{kMachineHive};
      case 1:
        return std::vector<std::wstring>{kUsersHive};
      case 2:
        return std::vector<std::wstring>{kUsersHive, sid};
      case 3:
        return std::vector<std::wstring>{kMachineHive, L"SOFTWARE", L"Classes"};
      default:
        return std::vector<std::wstring>{kMachineHive, L"SYSTEM", L"CurrentControlSet", L"Hardware Profiles",
                                         L"Current"};
    }
  }
  return std::nullopt;
}

Store::Store(const std::string& path) {
  // A host path: the default VFS reads names as Windows paths on the machine's drives.
  int rc = sqlite3_open_v2(path.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, "unix");
  if (rc != SQLITE_OK) {
    sqlite3_close(db_);
    db_ = nullptr;
    Throw(rc);
  }
  try {
    sqlite3_busy_timeout(db_, 30000);
    Exec("PRAGMA journal_mode=WAL");
    Exec("PRAGMA synchronous=NORMAL");
    Write([&] {
      Exec(kSchema);
      for (const wchar_t* hive : {kMachineHive, kUsersHive}) CreateChild(0, hive);
    });
  } catch (...) {
    for (auto& [sql, st] : cache_) sqlite3_finalize(st);
    cache_.clear();
    sqlite3_close(db_);
    db_ = nullptr;
    throw;
  }
}

Store::~Store() {
  for (auto& [sql, st] : cache_) sqlite3_finalize(st);
  sqlite3_close(db_);
}

void Store::Exec(const char* sql) {
  int rc = sqlite3_exec(db_, sql, nullptr, nullptr, nullptr);
  if (rc != SQLITE_OK) Throw(rc);
}

void Store::Fail(int rc) { Throw(rc); }

sqlite3_stmt* Store::Prepare(const char* sql) {
  for (auto& [text, st] : cache_)
    if (text == sql) return st;
  sqlite3_stmt* st = nullptr;
  int rc = sqlite3_prepare_v3(db_, sql, -1, SQLITE_PREPARE_PERSISTENT, &st, nullptr);
  if (rc != SQLITE_OK) Fail(rc);
  cache_.emplace_back(sql, st);
  return st;
}

Store::Txn::Txn(Store& s, bool write) : s_(s) { s_.Exec(write ? "BEGIN IMMEDIATE" : "BEGIN"); }

Store::Txn::~Txn() {
  if (!done_) sqlite3_exec(s_.db_, "ROLLBACK", nullptr, nullptr, nullptr);
}

void Store::Txn::Commit() {
  s_.Exec("COMMIT");
  done_ = true;
}

KeyId Store::Hive(std::wstring_view name) {
  auto id = Child(0, name);
  if (!id) throw StoreError{1009};
  return *id;
}

bool Store::Exists(KeyId key) {
  Query q(Prepare("SELECT 1 FROM keys WHERE id=?"));
  return q.Int(key).Step();
}

std::optional<KeyId> Store::Child(KeyId parent, std::wstring_view name) {
  Query q(Prepare("SELECT id FROM keys WHERE parent=? AND fold=?"));
  if (!q.Int(parent).Text(Fold(name)).Step()) return std::nullopt;
  return q.IntAt(0);
}

KeyId Store::CreateChild(KeyId parent, std::wstring_view name, bool* created) {
  if (auto id = Child(parent, name)) {
    if (created) *created = false;
    return *id;
  }
  Query q(Prepare("INSERT INTO keys(parent, name, fold) VALUES(?, ?, ?)"));
  q.Int(parent).Text(name).Text(Fold(name)).Run();
  if (created) *created = true;
  return sqlite3_last_insert_rowid(db_);
}

std::optional<KeyId> Store::Find(KeyId from, const std::vector<std::wstring>& names) {
  KeyId id = from;
  for (const auto& n : names) {
    auto next = Child(id, n);
    if (!next) return std::nullopt;
    id = *next;
  }
  return id;
}

KeyId Store::CreatePath(KeyId from, const std::vector<std::wstring>& names, bool* created) {
  KeyId id = from;
  bool made = false;
  for (const auto& n : names) id = CreateChild(id, n, &made);
  if (created) *created = made;
  return id;
}

std::wstring Store::Name(KeyId key) {
  Query q(Prepare("SELECT name FROM keys WHERE id=?"));
  return q.Int(key).Step() ? q.TextAt(0) : std::wstring();
}

std::vector<std::pair<KeyId, std::wstring>> Store::Children(KeyId key) {
  Query q(Prepare("SELECT id, name FROM keys WHERE parent=? ORDER BY fold"));
  q.Int(key);
  std::vector<std::pair<KeyId, std::wstring>> out;
  while (q.Step()) out.emplace_back(q.IntAt(0), q.TextAt(1));
  return out;
}

std::optional<std::wstring> Store::ChildAt(KeyId key, uint32_t index) {
  Query q(Prepare("SELECT name FROM keys WHERE parent=? ORDER BY fold LIMIT 1 OFFSET ?"));
  if (!q.Int(key).Int(index).Step()) return std::nullopt;
  return q.TextAt(0);
}

bool Store::HasChildren(KeyId key) {
  Query q(Prepare("SELECT 1 FROM keys WHERE parent=? LIMIT 1"));
  return q.Int(key).Step();
}

std::vector<Value> Store::Values(KeyId key) {
  Query q(Prepare("SELECT name, type, data FROM vals WHERE key=? ORDER BY id"));
  q.Int(key);
  std::vector<Value> out;
  while (q.Step()) out.push_back(ValueFrom(q));
  return out;
}

std::optional<Value> Store::ValueAt(KeyId key, uint32_t index) {
  Query q(Prepare("SELECT name, type, data FROM vals WHERE key=? ORDER BY id LIMIT 1 OFFSET ?"));
  if (!q.Int(key).Int(index).Step()) return std::nullopt;
  return ValueFrom(q);
}

std::optional<Value> Store::GetValue(KeyId key, std::wstring_view name) {
  Query q(Prepare("SELECT name, type, data FROM vals WHERE key=? AND fold=?"));
  if (!q.Int(key).Text(Fold(name)).Step()) return std::nullopt;
  return ValueFrom(q);
}

void Store::SetValue(KeyId key, std::wstring_view name, uint32_t type, std::string_view data) {
  Query q(
      Prepare("INSERT INTO vals(key, name, fold, type, data) VALUES(?, ?, ?, ?, ?)"
              " ON CONFLICT(key, fold) DO UPDATE SET type=excluded.type, data=excluded.data"));
  q.Int(key).Text(name).Text(Fold(name)).Int(type).Blob(data).Run();
}

bool Store::DeleteValue(KeyId key, std::wstring_view name) {
  Query q(Prepare("DELETE FROM vals WHERE key=? AND fold=?"));
  q.Int(key).Text(Fold(name)).Run();
  return sqlite3_changes(db_) > 0;
}

void Store::DeleteBelow(KeyId key, bool self) {
  {
    Query q(
        Prepare("WITH RECURSIVE below(id) AS (SELECT ?1 UNION ALL"
                " SELECT keys.id FROM keys JOIN below ON keys.parent=below.id)"
                " DELETE FROM vals WHERE key IN below"));
    q.Int(key).Run();
  }
  {
    Query q(
        Prepare("WITH RECURSIVE below(id) AS (SELECT id FROM keys WHERE parent=?1 UNION ALL"
                " SELECT keys.id FROM keys JOIN below ON keys.parent=below.id)"
                " DELETE FROM keys WHERE id IN below"));
    q.Int(key).Run();
  }
  if (self) {
    Query q(Prepare("DELETE FROM keys WHERE id=?"));
    q.Int(key).Run();
  }
}

}  // namespace qx::registry
