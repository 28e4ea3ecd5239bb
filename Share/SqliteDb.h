// A thin object layer over SQLite: a connection, prepared statements with binding and a change
// count, and result rows read into owned values. SQLite failures come back as its result codes;
// a failed prepare ("failed to prepare statement"), a failed step while reading rows ("database
// error") and typed access to a field of another kind ("bad field access") throw runtime errors.
#pragma once
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

// Kinds in order: 0 NULL, 1 integer, 2 unsigned integer, 3 UTF-8 text, 4 blob, 5 float, 6 double.
using SqliteValue = std::variant<std::monostate, int64_t, uint64_t, std::string, std::vector<uint8_t>, float, double>;
using SqliteRow = std::vector<SqliteValue>;

// One column of the current row, valid until the statement steps.
class SqliteField {
 public:
  SqliteField() = default;
  static SqliteField Int64(int64_t v);
  static SqliteField UInt64(uint64_t v);
  static SqliteField Text(const char* data, size_t size);
  static SqliteField Blob(const void* data, size_t size);
  static SqliteField Float(float v);
  static SqliteField Double(double v);

  int32_t kind() const { return m_kind; }
  int64_t asInt64() const;
  uint64_t asUInt64() const;
  std::string_view asText() const;
  std::span<const uint8_t> asBlob() const;
  float asFloat() const;
  double asDouble() const;
  // Copies text and blob bytes.
  operator SqliteValue() const;

 private:
  union Number {
    int64_t i64;
    uint64_t u64;
    float f;
    double d;
  };
  SqliteField(int32_t kind, Number number, const void* data = nullptr, size_t size = 0)
      : m_kind(kind), m_number(number), m_data(data), m_size(size) {}
  void Expect(int32_t kind) const;

  int32_t m_kind = 0;
  Number m_number = {};
  const void* m_data = nullptr;
  size_t m_size = 0;
};

class SqliteQuery;
class SqliteCommand;

struct SqliteExecResult {
  int64_t changes = 0;
};

class SqliteDb {
 public:
  SqliteDb();
  ~SqliteDb();
  SqliteDb(const SqliteDb&) = delete;
  SqliteDb& operator=(const SqliteDb&) = delete;

  // Path and key as UTF-8; an empty key never reaches sqlite3_key. A failed open or key closes
  // the connection again. An open connection answers true and is left as it is.
  bool open(const std::wstring& path, const std::wstring& key);
  bool openFile(const std::string& path, const std::string& key);
  bool openWithFlags(const std::wstring& path, int flags, const char* vfs, const std::wstring& key);
  void close();
  bool isOpen() const { return m_db != nullptr; }

  int exec(const std::string& sql);
  // sqlite3_vmprintf formatting.
  int execf(const char* format, ...);
  // Appends one row per result row; throws "database error" when a step fails.
  void fetchRows(SqliteQuery& query, std::vector<SqliteRow>& rows);
  int executeAll(SqliteCommand& command, SqliteExecResult& result);

  sqlite3* handle() const { return m_db; }

 private:
  bool Finish(int rc, const std::string& key);

  sqlite3* m_db = nullptr;
};

class SqliteStatement {
 public:
  SqliteStatement(const SqliteStatement&) = delete;
  SqliteStatement& operator=(const SqliteStatement&) = delete;
  virtual ~SqliteStatement();

  void finalize();
  int reset();

  // Positions count from 1; a name is looked up as written in the SQL (":id"), an unknown
  // name gives position 0, which SQLite refuses with its range error.
  int bindNull(int pos);
  int bindNull(const char* name);
  int bindInt(int pos, int32_t value);
  int bindInt(int pos, uint32_t value);
  int bindInt(int pos, uint64_t value);
  int bindInt(const char* name, int32_t value);
  int bindInt(const char* name, uint32_t value);
  int bindInt(const char* name, uint64_t value);
  int bindInt64(int pos, int64_t value);
  int bindInt64(const char* name, int64_t value);
  int bindDouble(int pos, double value);
  int bindDouble(int pos, float value);
  int bindDouble(const char* name, double value);
  int bindDouble(const char* name, float value);
  // copy false: SQLite keeps the pointer, the caller keeps the bytes alive until the statement is done.
  int bindText(int pos, const char* text, size_t size, bool copy);
  int bindText(const char* name, const char* text, size_t size, bool copy);
  int bindText(int pos, const std::wstring& text);
  int bindText(const char* name, const std::wstring& text);
  int bindBlob(int pos, const void* data, size_t size, bool copy);
  int bindBlob(int pos, std::span<const uint8_t> data, bool copy);
  int bindBlob(const char* name, const void* data, size_t size, bool copy);
  int bindBlob(const char* name, std::span<const uint8_t> data, bool copy);

  sqlite3_stmt* handle() const { return m_stmt; }

 protected:
  // Prepares the first statement of the text; throws "failed to prepare statement".
  SqliteStatement(SqliteDb& db, const char* sql, size_t size);
  int Position(const char* name) const;

  std::string m_tail;  // what follows the prepared statement in the text
  sqlite3_stmt* m_stmt = nullptr;
  SqliteDb* m_db = nullptr;
};

class SqliteRowIterator {
 public:
  SqliteRowIterator() = default;  // the end
  // Steps once; throws "database error" unless the step gives a row or the end.
  explicit SqliteRowIterator(SqliteQuery& query);
  SqliteQuery& operator*() const { return *m_query; }
  SqliteRowIterator& operator++();
  bool operator==(const SqliteRowIterator& other) const { return AtEnd() == other.AtEnd(); }

 private:
  bool AtEnd() const;
  void Step();

  SqliteQuery* m_query = nullptr;
  int m_rc = 101;  // SQLITE_DONE
};

class SqliteQuery : public SqliteStatement {
 public:
  SqliteQuery(SqliteDb& db, const char* sql, size_t size);
  SqliteQuery(SqliteDb& db, const std::string& sql);

  SqliteRowIterator begin() { return SqliteRowIterator(*this); }
  SqliteRowIterator end() { return SqliteRowIterator(); }

  int columnInt(int col) const;
  int64_t columnInt64(int col) const;
  double columnDouble(int col) const;
  const char* columnText(int col) const;
  void columnText(int col, std::string& text) const;
  const void* columnBlob(int col) const;
  int columnBytes(int col) const;
  int columnType(int col) const;
  bool isNull(int col) const;
  int columnCount() const;
  int dataCount() const;
  // The column as a field by its storage class (integers kind 1, floats kind 6).
  SqliteField field(int col) const;
};

class SqliteCommand : public SqliteStatement {
 public:
  SqliteCommand(SqliteDb& db, const char* sql, size_t size);
  SqliteCommand(SqliteDb& db, const std::string& sql);

  // 0 when the statement ran to its end, else SQLite's step result (100 a row, or an error).
  int step();
  int64_t changes() const { return m_changes; }
  // Runs this statement and every further one of the text; the later ones get no bound values.
  int executeAll();

 private:
  int64_t m_changes = 0;
};
