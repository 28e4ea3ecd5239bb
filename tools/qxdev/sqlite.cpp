// qxdev sqlite: the SQLite wrapper on a database at a Windows path of the machine.
#include <cstdio>
#include <stdexcept>
#include <string>
#include <vector>

#include "SqliteDb.h"
#include "qxdev.h"

namespace {

const char kFamily[] = "sqlite";

std::string Text(const SqliteValue& value) {
  switch (value.index()) {
    case 0:
      return "NULL";
    case 1:
      return std::to_string(std::get<1>(value));
    case 2:
      return std::to_string(std::get<2>(value));
    case 3:
      return std::get<3>(value);
    case 4: {
      std::string out = "x'";
      const char digits[] = "0123456789abcdef";
      for (uint8_t b : std::get<4>(value)) {
        out += digits[b >> 4];
        out += digits[b & 0xF];
      }
      return out + "'";
    }
    case 5:
      return std::to_string(std::get<5>(value));
    default:
      return std::to_string(std::get<6>(value));
  }
}

void Line(const std::string& line) {
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fputc('\n', stdout);
}

// INSERT, REPLACE and UPDATE commands binding an id and, when given, a name.
bool Run(SqliteDb& db, const std::string& label, const std::string& sql, int64_t id, const char* name) {
  SqliteCommand command(db, sql);
  int bound = command.bindInt64(1, id);
  if (bound == 0 && name) bound = command.bindText(2, name, std::string(name).size(), true);
  if (bound != 0) {
    qxdev::Err(qxdev::Wide(label + ": bind failed " + std::to_string(bound)));
    return false;
  }
  int rc = command.step();
  Line(label + ": step " + std::to_string(rc) + ", changes " + std::to_string(command.changes()));
  return rc == 0;
}

int Demo(const std::string& path) {
  SqliteDb db;
  bool opened = db.open(qxdev::Wide(path), L"");
  Line(std::string("open: ") + (opened ? "true" : "false"));
  if (!opened) {
    qxdev::Err(L"SqliteDb::open failed");
    return 1;
  }
  int rc = db.exec("CREATE TABLE IF NOT EXISTS tasks(id INTEGER PRIMARY KEY, name TEXT); DELETE FROM tasks");
  Line("exec: " + std::to_string(rc));
  if (rc != 0) return 1;
  try {
    const std::string insert = "INSERT INTO tasks(id,name) VALUES(?,?)";
    bool ok = Run(db, "insert 1 alpha", insert, 1, "alpha") && Run(db, "insert 2 beta", insert, 2, "beta") &&
              Run(db, "replace 1 gamma", "INSERT OR REPLACE INTO tasks(id,name) VALUES(?,?)", 1, "gamma") &&
              Run(db, "update 9", "UPDATE tasks SET name='x' WHERE id=?", 9, nullptr);
    if (!ok) return 1;
    SqliteQuery query(db, "SELECT id, name FROM tasks ORDER BY id");
    std::vector<SqliteRow> rows;
    db.fetchRows(query, rows);
    Line("select: " + std::to_string(rows.size()) + " rows");
    for (const auto& row : rows) {
      std::string line;
      for (size_t i = 0; i < row.size(); ++i) line += (i ? "|" : "") + Text(row[i]);
      Line(line);
    }
  } catch (const std::exception& e) {
    qxdev::Err(qxdev::Wide(e.what()));
    return 1;
  }
  db.close();
  return 0;
}

int Sqlite(const std::string& command, const std::vector<std::string>& args) {
  if (command == "demo" && args.size() == 1) return qxdev::Given("the PATH", args[0]) ? Demo(args[0]) : qxdev::kRefused;
  return qxdev::Usage(kFamily);
}

}  // namespace

QXDEV_FAMILY(kFamily, Sqlite, "demo PATH");
