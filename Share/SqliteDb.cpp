#include "SqliteDb.h"

#include <sqlite3.h>
#include <sqlite3codec.h>

#include <cstdarg>
#include <stdexcept>

#include "StringConvert.h"

// ---- SqliteField

SqliteField SqliteField::Int64(int64_t v) { return SqliteField(1, {.i64 = v}); }
SqliteField SqliteField::UInt64(uint64_t v) { return SqliteField(2, {.u64 = v}); }
SqliteField SqliteField::Text(const char* data, size_t size) { return SqliteField(3, {}, data, size); }
SqliteField SqliteField::Blob(const void* data, size_t size) { return SqliteField(4, {}, data, size); }
SqliteField SqliteField::Float(float v) { return SqliteField(5, {.f = v}); }
SqliteField SqliteField::Double(double v) { return SqliteField(6, {.d = v}); }

void SqliteField::Expect(int32_t kind) const {
  if (m_kind != kind) throw std::runtime_error("bad field access");
}

int64_t SqliteField::asInt64() const {
  Expect(1);
  return m_number.i64;
}

uint64_t SqliteField::asUInt64() const {
  Expect(2);
  return m_number.u64;
}

std::string_view SqliteField::asText() const {
  Expect(3);
  return std::string_view(static_cast<const char*>(m_data), m_size);
}

std::span<const uint8_t> SqliteField::asBlob() const {
  Expect(4);
  return std::span<const uint8_t>(static_cast<const uint8_t*>(m_data), m_size);
}

float SqliteField::asFloat() const {
  Expect(5);
  return m_number.f;
}

double SqliteField::asDouble() const {
  Expect(6);
  return m_number.d;
}

SqliteField::operator SqliteValue() const {
  switch (m_kind) {
    case 1:
      return m_number.i64;
    case 2:
      return m_number.u64;
    case 3:
      return std::string(asText());
    case 4: {
      auto blob = asBlob();
      return std::vector<uint8_t>(blob.begin(), blob.end());
    }
    case 5:
      return m_number.f;
    case 6:
      return m_number.d;
  }
  return std::monostate();
}

// ---- SqliteDb

SqliteDb::SqliteDb() = default;

SqliteDb::~SqliteDb() { close(); }

bool SqliteDb::open(const std::wstring& path, const std::wstring& key) {
  return openFile(StrW2Utf8(path), StrW2Utf8(key));
}

bool SqliteDb::openFile(const std::string& path, const std::string& key) {
  if (m_db) return true;
  return Finish(sqlite3_open(path.c_str(), &m_db), key);
}

bool SqliteDb::openWithFlags(const std::wstring& path, int flags, const char* vfs, const std::wstring& key) {
  if (m_db) return true;
  return Finish(sqlite3_open_v2(StrW2Utf8(path).c_str(), &m_db, flags, vfs), StrW2Utf8(key));
}

bool SqliteDb::Finish(int rc, const std::string& key) {
  if (rc == SQLITE_OK && (key.empty() || sqlite3_key(m_db, key.data(), static_cast<int>(key.size())) == SQLITE_OK))
    return true;
  close();
  return false;
}

void SqliteDb::close() {
  if (!m_db) return;
  // Statements still alive keep the connection until they are finalized.
  sqlite3_close_v2(m_db);
  m_db = nullptr;
}

int SqliteDb::exec(const std::string& sql) { return sqlite3_exec(m_db, sql.c_str(), nullptr, nullptr, nullptr); }

int SqliteDb::execf(const char* format, ...) {
  va_list args;
  va_start(args, format);
  char* sql = sqlite3_vmprintf(format, args);
  va_end(args);
  if (!sql) return SQLITE_NOMEM;
  int rc = exec(sql);
  sqlite3_free(sql);
  return rc;
}

void SqliteDb::fetchRows(SqliteQuery& query, std::vector<SqliteRow>& rows) {
  for (SqliteQuery& row : query) {
    SqliteRow values;
    int count = row.dataCount();
    for (int col = 0; col < count; ++col) {
      switch (row.columnType(col)) {
        case SQLITE_INTEGER:
          values.emplace_back(row.columnInt64(col));
          break;
        case SQLITE_FLOAT:
          values.emplace_back(row.columnDouble(col));
          break;
        case SQLITE_TEXT: {
          const char* text = row.columnText(col);
          values.emplace_back(std::string(text ? text : ""));  // up to the first NUL
          break;
        }
        case SQLITE_BLOB: {
          auto data = static_cast<const uint8_t*>(row.columnBlob(col));
          values.emplace_back(std::vector<uint8_t>(data, data + row.columnBytes(col)));
          break;
        }
        default:
          values.emplace_back(std::monostate());
      }
    }
    rows.push_back(std::move(values));
  }
}

int SqliteDb::executeAll(SqliteCommand& command, SqliteExecResult& result) {
  int rc = command.executeAll();
  result.changes = command.changes();
  return rc;
}

// ---- SqliteStatement

SqliteStatement::SqliteStatement(SqliteDb& db, const char* sql, size_t size) : m_db(&db) {
  const char* tail = nullptr;
  if (sqlite3_prepare_v2(db.handle(), sql, static_cast<int>(size), &m_stmt, &tail) != SQLITE_OK) {
    sqlite3_finalize(m_stmt);
    m_stmt = nullptr;
    throw std::runtime_error("failed to prepare statement");
  }
  if (tail) m_tail.assign(tail, sql + size);
}

SqliteStatement::~SqliteStatement() { finalize(); }

void SqliteStatement::finalize() {
  if (!m_stmt) return;
  sqlite3_finalize(m_stmt);
  m_stmt = nullptr;
}

int SqliteStatement::reset() { return sqlite3_reset(m_stmt); }

int SqliteStatement::Position(const char* name) const { return sqlite3_bind_parameter_index(m_stmt, name); }

int SqliteStatement::bindNull(int pos) { return sqlite3_bind_null(m_stmt, pos); }
int SqliteStatement::bindNull(const char* name) { return bindNull(Position(name)); }
int SqliteStatement::bindInt(int pos, int32_t value) { return sqlite3_bind_int(m_stmt, pos, value); }
int SqliteStatement::bindInt(int pos, uint32_t value) { return sqlite3_bind_int64(m_stmt, pos, value); }
int SqliteStatement::bindInt(int pos, uint64_t value) {
  return sqlite3_bind_int64(m_stmt, pos, static_cast<sqlite3_int64>(value));
}
int SqliteStatement::bindInt(const char* name, int32_t value) { return bindInt(Position(name), value); }
int SqliteStatement::bindInt(const char* name, uint32_t value) { return bindInt(Position(name), value); }
int SqliteStatement::bindInt(const char* name, uint64_t value) { return bindInt(Position(name), value); }
int SqliteStatement::bindInt64(int pos, int64_t value) { return sqlite3_bind_int64(m_stmt, pos, value); }
int SqliteStatement::bindInt64(const char* name, int64_t value) { return bindInt64(Position(name), value); }
int SqliteStatement::bindDouble(int pos, double value) { return sqlite3_bind_double(m_stmt, pos, value); }
int SqliteStatement::bindDouble(int pos, float value) { return sqlite3_bind_double(m_stmt, pos, value); }
int SqliteStatement::bindDouble(const char* name, double value) { return bindDouble(Position(name), value); }
int SqliteStatement::bindDouble(const char* name, float value) { return bindDouble(Position(name), value); }

int SqliteStatement::bindText(int pos, const char* text, size_t size, bool copy) {
  return sqlite3_bind_text64(m_stmt, pos, text, size, copy ? SQLITE_TRANSIENT : SQLITE_STATIC, SQLITE_UTF8);
}
int SqliteStatement::bindText(const char* name, const char* text, size_t size, bool copy) {
  return bindText(Position(name), text, size, copy);
}
int SqliteStatement::bindText(int pos, const std::wstring& text) {
  std::string utf8 = StrW2Utf8(text);
  return bindText(pos, utf8.data(), utf8.size(), true);
}
int SqliteStatement::bindText(const char* name, const std::wstring& text) { return bindText(Position(name), text); }

int SqliteStatement::bindBlob(int pos, const void* data, size_t size, bool copy) {
  return sqlite3_bind_blob64(m_stmt, pos, data, size, copy ? SQLITE_TRANSIENT : SQLITE_STATIC);
}
int SqliteStatement::bindBlob(int pos, std::span<const uint8_t> data, bool copy) {
  return bindBlob(pos, data.data(), data.size(), copy);
}
int SqliteStatement::bindBlob(const char* name, const void* data, size_t size, bool copy) {
  return bindBlob(Position(name), data, size, copy);
}
int SqliteStatement::bindBlob(const char* name, std::span<const uint8_t> data, bool copy) {
  return bindBlob(Position(name), data, copy);
}

// ---- rows

SqliteRowIterator::SqliteRowIterator(SqliteQuery& query) : m_query(&query) { Step(); }

SqliteRowIterator& SqliteRowIterator::operator++() {
  Step();
  return *this;
}

bool SqliteRowIterator::AtEnd() const { return m_rc == SQLITE_DONE; }

void SqliteRowIterator::Step() {
  m_rc = sqlite3_step(m_query->handle());
  if (m_rc != SQLITE_ROW && m_rc != SQLITE_DONE) throw std::runtime_error("database error");
}

// ---- SqliteQuery

SqliteQuery::SqliteQuery(SqliteDb& db, const char* sql, size_t size) : SqliteStatement(db, sql, size) {}
SqliteQuery::SqliteQuery(SqliteDb& db, const std::string& sql) : SqliteStatement(db, sql.data(), sql.size()) {}

int SqliteQuery::columnInt(int col) const { return sqlite3_column_int(m_stmt, col); }
int64_t SqliteQuery::columnInt64(int col) const { return sqlite3_column_int64(m_stmt, col); }
double SqliteQuery::columnDouble(int col) const { return sqlite3_column_double(m_stmt, col); }
const char* SqliteQuery::columnText(int col) const {
  return reinterpret_cast<const char*>(sqlite3_column_text(m_stmt, col));
}
void SqliteQuery::columnText(int col, std::string& text) const {
  const char* p = columnText(col);
  text.assign(p ? p : "", p ? static_cast<size_t>(columnBytes(col)) : 0);
}
const void* SqliteQuery::columnBlob(int col) const { return sqlite3_column_blob(m_stmt, col); }
int SqliteQuery::columnBytes(int col) const { return sqlite3_column_bytes(m_stmt, col); }
int SqliteQuery::columnType(int col) const { return sqlite3_column_type(m_stmt, col); }
bool SqliteQuery::isNull(int col) const { return columnType(col) == SQLITE_NULL; }
int SqliteQuery::columnCount() const { return sqlite3_column_count(m_stmt); }
int SqliteQuery::dataCount() const { return sqlite3_data_count(m_stmt); }

SqliteField SqliteQuery::field(int col) const {
  switch (columnType(col)) {
    case SQLITE_INTEGER:
      return SqliteField::Int64(columnInt64(col));
    case SQLITE_FLOAT:
      return SqliteField::Double(columnDouble(col));
    case SQLITE_TEXT: {
      const char* text = columnText(col);
      return SqliteField::Text(text, static_cast<size_t>(columnBytes(col)));
    }
    case SQLITE_BLOB: {
      const void* data = columnBlob(col);
      return SqliteField::Blob(data, static_cast<size_t>(columnBytes(col)));
    }
  }
  return SqliteField();
}

// ---- SqliteCommand

SqliteCommand::SqliteCommand(SqliteDb& db, const char* sql, size_t size) : SqliteStatement(db, sql, size) {}
SqliteCommand::SqliteCommand(SqliteDb& db, const std::string& sql) : SqliteStatement(db, sql.data(), sql.size()) {}

int SqliteCommand::step() {
  int rc = sqlite3_step(m_stmt);
  m_changes += sqlite3_changes(m_db->handle());
  return rc == SQLITE_DONE ? 0 : rc;
}

int SqliteCommand::executeAll() {
  for (;;) {
    int rc = step();
    if (rc != 0) return rc;
    if (m_tail.empty()) return 0;
    std::string rest = std::move(m_tail);
    m_tail.clear();
    sqlite3_stmt* next = nullptr;
    const char* tail = nullptr;
    rc = sqlite3_prepare_v2(m_db->handle(), rest.data(), static_cast<int>(rest.size()), &next, &tail);
    if (rc != SQLITE_OK) return rc;
    if (tail) m_tail.assign(tail, static_cast<const char*>(rest.data() + rest.size()));
    finalize();
    m_stmt = next;
    if (!m_stmt) return 0;  // only blanks or comments were left
  }
}
