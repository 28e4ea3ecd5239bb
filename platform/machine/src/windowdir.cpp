// windows/windows.db: the machine's windows in SQLite, one short transaction per change, so that
// every process sees the same handles and owners.
#include "qx/windowdir.h"

#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <map>
#include <mutex>
#include <sstream>
#include <unordered_map>

#include "qx/hostfile.h"
#include "qx/machine.h"
#include "qx/per_machine.h"
#include "qx/utf8.h"

namespace qx::windowdir {

namespace {

constexpr int64_t kFirstHandle = kDesktop + 4;
constexpr int64_t kLastHandle = 0x7FFFFFFE;

// No index beside the handle: the table holds a machine's live windows (a few pages to scan), and
// an index page more in every create and destroy costs more than the scans save.
const char kSchema[] =
    "CREATE TABLE IF NOT EXISTS windows("
    " hwnd INTEGER PRIMARY KEY, pid INTEGER NOT NULL, start INTEGER NOT NULL, tid INTEGER NOT NULL,"
    " class TEXT NOT NULL, title TEXT NOT NULL, parent INTEGER NOT NULL, owner INTEGER NOT NULL,"
    " raised INTEGER NOT NULL);"
    "DROP INDEX IF EXISTS windows_parent;"
    "CREATE TABLE IF NOT EXISTS state(name TEXT PRIMARY KEY, value INTEGER NOT NULL);";

// The highest handle this process took from any machine's directory. A process that switches
// machines (tests) keeps its windows: the next machine's counter starts above them, so no other
// process there is given a value this one still holds.
std::atomic<int64_t> g_highest{0};

// Dead processes' rows are only clutter (readers skip them), so a writer sweeps them at most this
// often rather than in every transaction.
constexpr auto kSweepEvery = std::chrono::seconds(1);

// One connection per machine; its mutex keeps the process's threads to one statement at a time.
class Db {
 public:
  explicit Db(const std::string& folder) {
    mkdir(folder.c_str(), 0755);
    const std::string path = folder + "/windows.db";
    if (sqlite3_open_v2(path.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, "unix") != SQLITE_OK) {
      sqlite3_close(db_);
      db_ = nullptr;
      return;
    }
    sqlite3_busy_timeout(db_, 30000);
    Exec("PRAGMA journal_mode=WAL");
    Exec("PRAGMA synchronous=NORMAL");
    Exec(kSchema);
    if (const int64_t held = g_highest.load()) {
      const std::string above = std::to_string(held + 4), first = std::to_string(kFirstHandle);
      Exec(("INSERT INTO state(name, value) VALUES('next', max(" + above + ", " + first +
            ")) ON CONFLICT(name) DO UPDATE SET value = max(value, " + above + ")")
               .c_str());
    }
  }
  ~Db() {
    for (auto& [sql, st] : prepared_) sqlite3_finalize(st);
    sqlite3_close(db_);
  }
  bool Ok() const { return db_ != nullptr; }
  bool Exec(const char* sql) { return db_ && sqlite3_exec(db_, sql, nullptr, nullptr, nullptr) == SQLITE_OK; }
  // mutex held: the connection's statement for the text, prepared on first use (null on failure).
  sqlite3_stmt* Prepared(const std::string& sql) {
    sqlite3_stmt*& st = prepared_[sql];
    if (!st) sqlite3_prepare_v3(db_, sql.c_str(), -1, SQLITE_PREPARE_PERSISTENT, &st, nullptr);
    return st;
  }
  // mutex held: whether a write should sweep dead rows now.
  bool SweepDue() {
    const auto now = std::chrono::steady_clock::now();
    if (swept_ && now - *swept_ < kSweepEvery) return false;
    swept_ = now;
    return true;
  }
  std::mutex mutex;

 private:
  sqlite3* db_ = nullptr;
  std::unordered_map<std::string, sqlite3_stmt*> prepared_;     // mutex
  std::optional<std::chrono::steady_clock::time_point> swept_;  // mutex
};

machine::PerMachine<Db>& Machine() {
  static auto* db = [] {
    auto* made = new machine::PerMachine<Db>([] { return std::make_shared<Db>(machine::HostPath("windows")); });
    // After a switch (the value was dropped before this runs), at once: before another process
    // on the new machine can take a handle this process holds.
    machine::OnReload([made] {
      if (g_highest.load()) made->Get();
    });
    return made;
  }();
  return *db;
}

// One use of a connection's prepared statement: binds in order, steps row by row, and leaves it
// reset (no read left open) for the next use.
class Stmt {
 public:
  Stmt(Db& db, const std::string& sql) : st_(db.Prepared(sql)) {}
  ~Stmt() {
    if (!st_) return;
    sqlite3_reset(st_);
    sqlite3_clear_bindings(st_);
  }
  Stmt& Int(int64_t v) {
    sqlite3_bind_int64(st_, ++bound_, v);
    return *this;
  }
  Stmt& Text(const std::wstring& v) {
    std::string s = utf8::Encode(v);
    sqlite3_bind_text(st_, ++bound_, s.data(), static_cast<int>(s.size()), SQLITE_TRANSIENT);
    return *this;
  }
  Stmt& Str(const char* v) {
    sqlite3_bind_text(st_, ++bound_, v, -1, SQLITE_TRANSIENT);
    return *this;
  }
  bool Step() { return st_ && sqlite3_step(st_) == SQLITE_ROW; }
  bool Run() {
    if (!st_) return false;
    int rc = sqlite3_step(st_);
    return rc == SQLITE_DONE || rc == SQLITE_ROW;
  }
  int64_t IntAt(int col) { return sqlite3_column_int64(st_, col); }
  std::wstring TextAt(int col) {
    auto* p = reinterpret_cast<const char*>(sqlite3_column_text(st_, col));
    return p ? utf8::Decode({p, static_cast<size_t>(sqlite3_column_bytes(st_, col))}) : std::wstring();
  }

 private:
  sqlite3_stmt* st_ = nullptr;
  int bound_ = 0;
};

const char kColumns[] = "SELECT hwnd, pid, start, tid, class, title, parent, owner, raised FROM windows ";

// Rows of a query over kColumns whose processes live.
std::vector<Row> LiveRows(Stmt& st) {
  std::vector<Row> rows;
  std::map<std::pair<int64_t, int64_t>, bool> lives;
  while (st.Step()) {
    const auto key = std::make_pair(st.IntAt(1), st.IntAt(2));
    auto it = lives.find(key);
    if (it == lives.end())
      it = lives.emplace(key, ProcessLives(static_cast<uint32_t>(key.first), static_cast<uint64_t>(key.second))).first;
    if (!it->second) continue;
    Row r;
    r.hwnd = static_cast<uint32_t>(st.IntAt(0));
    r.pid = static_cast<uint32_t>(st.IntAt(1));
    r.start = static_cast<uint64_t>(st.IntAt(2));
    r.tid = static_cast<uint32_t>(st.IntAt(3));
    r.className = st.TextAt(4);
    r.title = st.TextAt(5);
    r.parent = static_cast<uint32_t>(st.IntAt(6));
    r.owner = static_cast<uint32_t>(st.IntAt(7));
    r.raised = st.IntAt(8);
    rows.push_back(std::move(r));
  }
  return rows;
}

// Lock held, in a write transaction: deletes the rows of processes that ended.
void DropDead(Db& db) {
  std::vector<std::pair<int64_t, int64_t>> dead;
  Stmt st(db, "SELECT DISTINCT pid, start FROM windows");
  while (st.Step())
    if (!ProcessLives(static_cast<uint32_t>(st.IntAt(0)), static_cast<uint64_t>(st.IntAt(1))))
      dead.emplace_back(st.IntAt(0), st.IntAt(1));
  for (auto& [pid, start] : dead) Stmt(db, "DELETE FROM windows WHERE pid = ? AND start = ?").Int(pid).Int(start).Run();
}

int64_t StateValue(Db& db, const char* name, int64_t fallback) {
  Stmt st(db, "SELECT value FROM state WHERE name = ?");
  st.Str(name);
  return st.Step() ? st.IntAt(0) : fallback;
}

bool SetState(Db& db, const char* name, int64_t value) {
  return Stmt(db, "INSERT OR REPLACE INTO state(name, value) VALUES(?, ?)").Str(name).Int(value).Run();
}

// Adds `step` to a counter (absent: `first`) and answers its value before the step; -1 on failure.
int64_t TakeCounter(Db& db, const char* name, int64_t first, int64_t step) {
  Stmt st(db,
          "INSERT INTO state(name, value) VALUES(?1, ?2 + ?3) "
          "ON CONFLICT(name) DO UPDATE SET value = value + ?3 RETURNING value - ?3");
  st.Str(name).Int(first).Int(step);
  return st.Step() ? st.IntAt(0) : -1;
}

// Runs `change` in one write transaction; false when the directory cannot be written.
template <class F>
bool Write(F change) {
  auto db = Machine().Get();
  if (!db->Ok()) return false;
  std::lock_guard<std::mutex> lock(db->mutex);
  if (!Stmt(*db, "BEGIN IMMEDIATE").Run()) return false;
  if (db->SweepDue()) DropDead(*db);
  if (!change(*db)) {
    Stmt(*db, "ROLLBACK").Run();
    return false;
  }
  if (Stmt(*db, "COMMIT").Run()) return true;
  Stmt(*db, "ROLLBACK").Run();
  return false;
}

template <class F>
auto Read(F query) -> decltype(query(std::declval<Db&>())) {
  auto db = Machine().Get();
  if (!db->Ok()) return {};
  std::lock_guard<std::mutex> lock(db->mutex);
  return query(*db);
}

uint64_t MyStart() {
  static const uint64_t start = ProcessStart(static_cast<uint32_t>(getpid()));
  return start;
}

}  // namespace

uint64_t ProcessStart(uint32_t pid) {
  std::string text;
  if (!qx::hostfile::Read("/proc/" + std::to_string(pid) + "/stat", &text)) return 0;
  // Fields after the command name, which may hold blanks and parentheses.
  const size_t close = text.rfind(')');
  if (close == std::string::npos) return 0;
  std::istringstream fields(text.substr(close + 1));
  std::string state, field;
  fields >> state;
  if (state == "Z" || state == "X") return 0;  // killed, not yet reaped: gone for its windows
  for (int i = 4; i <= 22 && fields >> field; ++i)
    if (i == 22) return std::stoull(field);
  return 0;
}

bool ProcessLives(uint32_t pid, uint64_t start) {
  // This process's own rows are checked on every write: it lives, without reading /proc.
  if (pid == static_cast<uint32_t>(getpid()) && (start == 0 || start == MyStart())) return true;
  const uint64_t now = ProcessStart(pid);
  return now != 0 && (start == 0 || now == start);
}

uint32_t Add(const Row& row) {
  int64_t hwnd = 0;
  bool ok = Write([&](Db& db) {
    hwnd = TakeCounter(db, "next", kFirstHandle, 4);
    const int64_t stamp = TakeCounter(db, "raise", 0, 1) + 1;
    if (hwnd < 0 || hwnd > kLastHandle || stamp <= 0) return false;
    return Stmt(db,
                "INSERT INTO windows(hwnd, pid, start, tid, class, title, parent, "
                "owner, raised) VALUES(?, ?, ?, ?, ?, ?, ?, ?, ?)")
        .Int(hwnd)
        .Int(getpid())
        .Int(static_cast<int64_t>(MyStart()))
        .Int(row.tid)
        .Text(row.className)
        .Text(row.title)
        .Int(row.parent)
        .Int(row.owner)
        .Int(stamp)
        .Run();
  });
  if (!ok) return 0;
  int64_t held = g_highest.load();
  while (hwnd > held && !g_highest.compare_exchange_weak(held, hwnd)) {
  }
  return static_cast<uint32_t>(hwnd);
}

void Remove(uint32_t hwnd) {
  Write([&](Db& db) {
    return Stmt(db, "DELETE FROM windows WHERE hwnd = ?").Int(hwnd).Run() &&
           Stmt(db, "UPDATE state SET value = 0 WHERE name = 'foreground' AND value = ?").Int(hwnd).Run();
  });
}

void SetTitle(uint32_t hwnd, const std::wstring& title) {
  Write([&](Db& db) { return Stmt(db, "UPDATE windows SET title = ? WHERE hwnd = ?").Text(title).Int(hwnd).Run(); });
}

void SetParent(uint32_t hwnd, uint32_t parent) {
  Write([&](Db& db) {
    return Stmt(db, "UPDATE windows SET parent = ?, owner = 0 WHERE hwnd = ?").Int(parent).Int(hwnd).Run();
  });
}

void SetOwner(uint32_t hwnd, uint32_t owner) {
  Write([&](Db& db) { return Stmt(db, "UPDATE windows SET owner = ? WHERE hwnd = ?").Int(owner).Int(hwnd).Run(); });
}

void Raise(uint32_t hwnd) {
  Write([&](Db& db) {
    const int64_t stamp = TakeCounter(db, "raise", 0, 1) + 1;
    return stamp > 0 && Stmt(db, "UPDATE windows SET raised = ? WHERE hwnd = ?").Int(stamp).Int(hwnd).Run();
  });
}

std::optional<Row> Get(uint32_t hwnd) {
  return Read([&](Db& db) -> std::optional<Row> {
    Stmt st(db, std::string(kColumns) + "WHERE hwnd = ?");
    st.Int(hwnd);
    auto rows = LiveRows(st);
    if (rows.empty()) return std::nullopt;
    return rows.front();
  });
}

std::vector<Row> TopLevel(uint32_t except) {
  return Read([&](Db& db) {
    Stmt st(db, std::string(kColumns) + "WHERE parent = 0 AND pid <> ? ORDER BY raised DESC, hwnd DESC");
    st.Int(except);
    return LiveRows(st);
  });
}

std::vector<Row> Children(uint32_t parent) {
  return Read([&](Db& db) {
    Stmt st(db, std::string(kColumns) + "WHERE parent = ? ORDER BY hwnd");
    st.Int(parent);
    return LiveRows(st);
  });
}

bool ThreadOwnsWindow(uint32_t tid, uint32_t except) {
  return Read([&](Db& db) {
    Stmt st(db, std::string(kColumns) + "WHERE tid = ? AND pid <> ?");
    st.Int(tid).Int(except);
    return !LiveRows(st).empty();
  });
}

uint32_t Foreground() {
  const auto hwnd = static_cast<uint32_t>(Read([](Db& db) { return StateValue(db, "foreground", 0); }));
  return hwnd && Get(hwnd) ? hwnd : 0;
}

void SetForeground(uint32_t hwnd) {
  Write([&](Db& db) { return SetState(db, "foreground", hwnd); });
}

std::string PortsFolder() { return machine::HostPath("windows/ports"); }

std::string PortPath(uint32_t pid) { return PortsFolder() + "/" + std::to_string(pid); }

}  // namespace qx::windowdir
