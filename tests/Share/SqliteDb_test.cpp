#include "SqliteDb.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <thread>

#include "qx/machine.h"
#include "qx/testing.h"
#include "shell_pipe.h"

namespace {

namespace fs = std::filesystem;

std::string Drive(const std::string& rest) { return qx::machine::Root() + "/drives/C/" + rest; }

// The sqlite3 program's answer for a query on a host file.
std::string Sqlite3(const std::string& file, const std::string& sql) {
  return qx::test::ShellPipe("sqlite3 " + qx::test::Quote(file) + " " + qx::test::Quote(sql) + " 2>&1");
}

std::vector<SqliteRow> Rows(SqliteDb& db, const std::string& sql) {
  SqliteQuery query(db, sql);
  std::vector<SqliteRow> rows;
  db.fetchRows(query, rows);
  return rows;
}

class Sqlite : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::remove_all(Drive("ProgramData/t"));
    fs::create_directories(Drive("ProgramData/t"));
  }
};

TEST_F(Sqlite, DatabaseJournalAndWalLandOnTheMachinesDrive) {
  SqliteDb db;
  ASSERT_TRUE(db.open(L"C:\\ProgramData\\t\\a.db", L""));
  EXPECT_TRUE(db.isOpen());
  ASSERT_EQ(db.exec("CREATE TABLE t(id INTEGER PRIMARY KEY, name TEXT); INSERT INTO t VALUES(1,'中文')"), 0);
  ASSERT_EQ(db.exec("BEGIN; INSERT INTO t VALUES(2,'b')"), 0);
  EXPECT_TRUE(fs::exists(Drive("ProgramData/t/a.db-journal")));
  ASSERT_EQ(db.exec("COMMIT"), 0);
  ASSERT_EQ(db.exec("PRAGMA journal_mode=WAL; INSERT INTO t VALUES(3,'c')"), 0);
  EXPECT_TRUE(fs::exists(Drive("ProgramData/t/a.db-wal")));
  db.close();
  EXPECT_FALSE(db.isOpen());
  EXPECT_EQ(Sqlite3(Drive("ProgramData/t/a.db"), "SELECT id, name FROM t ORDER BY id"), "1|中文\n2|b\n3|c\n");
  EXPECT_FALSE(fs::exists(Drive("ProgramData/t/a.db-wal")));

  // Other spellings of the same Windows path reach the same file.
  SqliteDb again;
  ASSERT_TRUE(again.open(L"c:/programdata/T/../t/A.DB", L""));
  EXPECT_EQ(Rows(again, "SELECT count(*) FROM t")[0][0], SqliteValue(int64_t{3}));
}

TEST_F(Sqlite, RefusedPathsFailTheOpen) {
  for (const wchar_t* path :
       {L"\\\\server\\share\\a.db", L"Q:\\a.db", L"C:\\ProgramData\\t\\a?.db", L"C:\\ProgramData\\missing\\a.db",
        L"C:\\ProgramData\\t\\NUL", L"\\\\.\\PhysicalDrive0"}) {
    SqliteDb db;
    EXPECT_FALSE(db.open(path, L"")) << path;
    EXPECT_FALSE(db.isOpen());
  }
  // A link inside the drive that leads out of it.
  fs::create_directory_symlink("/tmp", Drive("ProgramData/t/out"));
  SqliteDb db;
  EXPECT_FALSE(db.open(L"C:\\ProgramData\\t\\out\\qx-escape.db", L""));
  EXPECT_FALSE(fs::exists("/tmp/qx-escape.db"));
  fs::create_symlink("/tmp/qx-nowhere.db", Drive("ProgramData/t/dangling.db"));
  EXPECT_FALSE(db.open(L"C:\\ProgramData\\t\\dangling.db", L""));
  EXPECT_FALSE(fs::exists("/tmp/qx-nowhere.db"));
  // ".." stops at the drive's root.
  ASSERT_TRUE(db.open(L"C:\\..\\..\\ProgramData\\t\\b.db", L""));
  EXPECT_EQ(db.exec("CREATE TABLE x(a)"), 0);
  EXPECT_TRUE(fs::exists(Drive("ProgramData/t/b.db")));
}

TEST_F(Sqlite, OpenWhileOpenKeepsTheConnection) {
  SqliteDb db;
  ASSERT_TRUE(db.open(L"C:\\ProgramData\\t\\a.db", L""));
  ASSERT_EQ(db.exec("CREATE TABLE t(a)"), 0);
  EXPECT_TRUE(db.open(L"C:\\ProgramData\\t\\other.db", L"key"));
  EXPECT_FALSE(fs::exists(Drive("ProgramData/t/other.db")));
  EXPECT_EQ(db.exec("INSERT INTO t VALUES(1)"), 0);
}

TEST_F(Sqlite, KeyedOpenFailsAndStaysClosed) {
  SqliteDb db;
  EXPECT_FALSE(db.open(L"C:\\ProgramData\\t\\k.db", L"secret"));
  EXPECT_FALSE(db.isOpen());
  EXPECT_FALSE(
      db.openWithFlags(L"C:\\ProgramData\\t\\k.db", SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr, L"secret"));
  EXPECT_FALSE(db.isOpen());
  ASSERT_TRUE(db.open(L"C:\\ProgramData\\t\\k.db", L""));
  EXPECT_EQ(db.exec("CREATE TABLE t(a); INSERT INTO t VALUES(7)"), 0);
  db.close();
  EXPECT_EQ(Sqlite3(Drive("ProgramData/t/k.db"), "SELECT a FROM t"), "7\n");
}

TEST_F(Sqlite, RowsByStorageClass) {
  SqliteDb db;
  ASSERT_TRUE(db.open(L"C:\\ProgramData\\t\\r.db", L""));
  ASSERT_EQ(db.exec("CREATE TABLE v(i, f, t, b, n)"), 0);
  EXPECT_TRUE(Rows(db, "SELECT * FROM v").empty());
  SqliteCommand insert(db, "INSERT INTO v VALUES(?,?,?,?,?)");
  const char text[] = "ab\0cd";
  const uint8_t blob[] = {0, 1, 0, 0xFF};
  EXPECT_EQ(insert.bindInt64(1, -5), 0);
  EXPECT_EQ(insert.bindDouble(2, 2.5), 0);
  EXPECT_EQ(insert.bindText(3, text, 5, true), 0);
  EXPECT_EQ(insert.bindBlob(4, std::span<const uint8_t>(blob), false), 0);
  EXPECT_EQ(insert.bindNull(5), 0);
  EXPECT_EQ(insert.step(), 0);
  auto rows = Rows(db, "SELECT * FROM v");
  ASSERT_EQ(rows.size(), 1u);
  ASSERT_EQ(rows[0].size(), 5u);
  EXPECT_EQ(std::get<1>(rows[0][0]), -5);
  EXPECT_EQ(std::get<6>(rows[0][1]), 2.5);
  EXPECT_EQ(std::get<3>(rows[0][2]), "ab");  // cut at the NUL
  EXPECT_EQ(std::get<4>(rows[0][3]), std::vector<uint8_t>(blob, blob + 4));
  EXPECT_EQ(rows[0][4].index(), 0u);
  EXPECT_THROW(std::get<3>(rows[0][0]), std::bad_variant_access);

  SqliteQuery query(db, "SELECT i, t, b, n, f FROM v");
  for (SqliteQuery& row : query) {
    EXPECT_EQ(row.columnCount(), 5);
    EXPECT_TRUE(row.isNull(3));
    std::string t;
    row.columnText(1, t);
    EXPECT_EQ(t, std::string("ab\0cd", 5));
    SqliteField i = row.field(0), s = row.field(1), b = row.field(2), n = row.field(3), f = row.field(4);
    EXPECT_EQ(i.kind(), 1);
    EXPECT_EQ(i.asInt64(), -5);
    EXPECT_EQ(s.asText(), std::string_view("ab\0cd", 5));
    EXPECT_EQ(b.asBlob().size(), 4u);
    EXPECT_EQ(n.kind(), 0);
    EXPECT_EQ(f.asDouble(), 2.5);
    for (auto bad :
         {+[](const SqliteField& x) { (void)x.asDouble(); }, +[](const SqliteField& x) { (void)x.asUInt64(); },
          +[](const SqliteField& x) { (void)x.asFloat(); }})
      EXPECT_THROW(bad(i), std::runtime_error);
    EXPECT_THROW((void)s.asBlob(), std::runtime_error);
    SqliteValue copied = s;
    EXPECT_EQ(std::get<3>(copied), std::string("ab\0cd", 5));
    SqliteValue copiedBlob = b;
    EXPECT_EQ(std::get<4>(copiedBlob), std::vector<uint8_t>(blob, blob + 4));
  }
  EXPECT_EQ(SqliteValue(SqliteField::UInt64(UINT64_MAX)), SqliteValue(UINT64_MAX));
  EXPECT_EQ(SqliteValue(SqliteField::Float(1.5f)).index(), 5u);
  try {
    (void)SqliteField().asText();
    FAIL();
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "bad field access");
  }
}

TEST_F(Sqlite, CommandsCountTheirChanges) {
  SqliteDb db;
  ASSERT_TRUE(db.open(L"C:\\ProgramData\\t\\c.db", L""));
  {
    SqliteCommand create(db, "CREATE TABLE t(id INTEGER PRIMARY KEY, name TEXT)");
    EXPECT_EQ(create.step(), 0);
    EXPECT_EQ(create.changes(), 0);
  }
  SqliteCommand a(db, "INSERT INTO t VALUES(:id, :name)");
  EXPECT_EQ(a.bindInt(":id", 1), 0);
  EXPECT_EQ(a.bindText(":name", std::wstring(L"名")), 0);
  EXPECT_EQ(a.bindText(":nope", std::wstring(L"x")), SQLITE_RANGE);
  EXPECT_EQ(a.step(), 0);
  EXPECT_EQ(a.changes(), 1);
  SqliteCommand replace(db, "INSERT OR REPLACE INTO t VALUES(?, ?)");
  replace.bindInt(1, 1u);
  replace.bindText(2, "x", 1, false);
  EXPECT_EQ(replace.step(), 0);
  EXPECT_EQ(replace.changes(), 1);
  SqliteCommand none(db, "UPDATE t SET name='y' WHERE id=?");
  none.bindInt(1, uint64_t{9});
  EXPECT_EQ(none.step(), 0);
  EXPECT_EQ(none.changes(), 0);
  SqliteCommand select(db, "SELECT 1");
  EXPECT_EQ(select.step(), SQLITE_ROW);
  EXPECT_EQ(select.reset(), 0);

  // Several statements in one text; the later ones run without bound values.
  const std::string text = "INSERT INTO t VALUES(?, 'p'); INSERT INTO t VALUES(20, ?); UPDATE t SET name='q'";
  SqliteCommand all(db, text);
  all.bindInt64(1, 10);
  SqliteExecResult result;
  EXPECT_EQ(db.executeAll(all, result), 0);
  EXPECT_EQ(result.changes, 1 + 1 + 3);
  EXPECT_EQ(Sqlite3(Drive("ProgramData/t/c.db"), "SELECT id, name IS NULL FROM t ORDER BY id"), "1|0\n10|0\n20|0\n");
  SqliteCommand failing(db,
                        "INSERT INTO t VALUES(30, 'a'); INSERT INTO t VALUES(30, 'b'); INSERT INTO t VALUES(31, 'c')");
  EXPECT_EQ(failing.executeAll(), SQLITE_CONSTRAINT);
  EXPECT_EQ(db.execf("INSERT INTO t VALUES(%d, %Q)", 40, "it's"), 0);
  EXPECT_EQ(Sqlite3(Drive("ProgramData/t/c.db"), "SELECT name FROM t WHERE id >= 30 ORDER BY id"), "a\nit's\n");
}

TEST_F(Sqlite, MalformedSqlThrowsOnPrepare) {
  SqliteDb db;
  ASSERT_TRUE(db.open(L"C:\\ProgramData\\t\\m.db", L""));
  for (const char* sql : {"SELEKT 1", "SELECT * FROM missing"}) {
    try {
      SqliteQuery q(db, sql);
      FAIL() << sql;
    } catch (const std::runtime_error& e) {
      EXPECT_STREQ(e.what(), "failed to prepare statement");
    }
  }
  SqliteDb closed;
  EXPECT_THROW(SqliteCommand(closed, "SELECT 1"), std::runtime_error);
}

TEST_F(Sqlite, NotADatabase) {
  std::mt19937 gen(7);
  std::ofstream out(Drive("ProgramData/t/junk.db"), std::ios::binary);
  for (int i = 0; i < 8192; ++i) out.put(static_cast<char>(gen()));
  out.close();
  SqliteDb db;
  ASSERT_TRUE(db.open(L"C:\\ProgramData\\t\\junk.db", L""));
  EXPECT_EQ(db.exec("SELECT * FROM sqlite_master"), SQLITE_NOTADB);
  SqliteQuery query(db, "PRAGMA user_version");
  std::vector<SqliteRow> rows;
  try {
    db.fetchRows(query, rows);
    FAIL();
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "database error");
  }
}

TEST(SqliteClock, NowIsTheProcessClock) {
  qx::test::TempMachine m(
      qx::machine::Json::parse(R"({"clock": {"mode": "manual", "now": "2024-03-04T23:08:09.010Z"}})"));
  SqliteDb db;
  ASSERT_TRUE(db.open(L"C:\\ProgramData\\now.db", L""));
  SqliteQuery query(db, "SELECT strftime('%Y-%m-%d %H:%M:%f', 'now')");
  std::vector<SqliteRow> rows;
  db.fetchRows(query, rows);
  EXPECT_EQ(std::get<3>(rows.at(0).at(0)), "2024-03-04 23:08:09.010");
}

TEST_F(Sqlite, OneConnectionFromTwoThreads) {
  SqliteDb db;
  ASSERT_TRUE(db.open(L"C:\\ProgramData\\t\\mt.db", L""));
  ASSERT_EQ(db.exec("CREATE TABLE t(thread, n)"), 0);
  auto work = [&db](int thread) {
    for (int n = 0; n < 200; ++n) {
      SqliteCommand insert(db, "INSERT INTO t VALUES(?, ?)");
      insert.bindInt(1, thread);
      insert.bindInt(2, n);
      EXPECT_EQ(insert.step(), 0);
    }
  };
  std::thread a(work, 1), b(work, 2);
  a.join();
  b.join();
  auto rows = Rows(db, "SELECT thread, count(*) FROM t GROUP BY thread ORDER BY thread");
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(std::get<1>(rows[0][1]), 200);
  EXPECT_EQ(std::get<1>(rows[1][1]), 200);
}

}  // namespace
