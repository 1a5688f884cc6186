// SQLite helpers of the store: statements and transactions as objects, the
// encoding of item values.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "host/internal/store.h"

namespace host::sqlite {

// One prepared statement: finalized at the end, or, for a statement of a
// store's cache (Store::Statement), reset for its next use.
class Stmt {
 public:
  Stmt(sqlite3* db, const char* sql) { rc_ = sqlite3_prepare_v2(db, sql, -1, &stmt_, nullptr); }
  // A statement of a cache, marked in use (*in_use) until the end.
  Stmt(sqlite3_stmt* cached, bool* in_use) : stmt_(cached), rc_(SQLITE_OK), in_use_(in_use) {
    *in_use_ = true;
  }
  ~Stmt() {
    if (in_use_ == nullptr) {
      sqlite3_finalize(stmt_);
      return;
    }
    sqlite3_reset(stmt_);
    sqlite3_clear_bindings(stmt_);
    *in_use_ = false;
  }
  Stmt(const Stmt&) = delete;
  Stmt& operator=(const Stmt&) = delete;
  bool ok() const { return rc_ == SQLITE_OK; }
  int prepare_rc() const { return rc_; }
  void Bind(int i, int64_t v) { sqlite3_bind_int64(stmt_, i, v); }
  void Bind(int i, double v) { sqlite3_bind_double(stmt_, i, v); }
  void Bind(int i, std::string_view v) {
    sqlite3_bind_text(stmt_, i, v.data(), static_cast<int>(v.size()), SQLITE_TRANSIENT);
  }
  void BindBlob(int i, const void* data, int size) {
    sqlite3_bind_blob(stmt_, i, data, size, SQLITE_TRANSIENT);
  }
  int Step() { return sqlite3_step(stmt_); }
  void Reset() {
    sqlite3_reset(stmt_);
    sqlite3_clear_bindings(stmt_);
  }
  int64_t Int(int col) { return sqlite3_column_int64(stmt_, col); }
  double Double(int col) { return sqlite3_column_double(stmt_, col); }
  std::string Text(int col) {
    const unsigned char* t = sqlite3_column_text(stmt_, col);
    int n = sqlite3_column_bytes(stmt_, col);
    return t == nullptr ? std::string() : std::string(reinterpret_cast<const char*>(t), n);
  }
  std::string Blob(int col) {
    const void* b = sqlite3_column_blob(stmt_, col);
    int n = sqlite3_column_bytes(stmt_, col);
    return b == nullptr ? std::string() : std::string(static_cast<const char*>(b), n);
  }

 private:
  sqlite3_stmt* stmt_ = nullptr;
  int rc_;
  bool* in_use_ = nullptr;  // null: finalized at the end
};


inline HostStatus Exec(sqlite3* db, const char* sql) {
  return StatusOfSqlite(sqlite3_exec(db, sql, nullptr, nullptr, nullptr));
}

// One write of the store, all or nothing. On its own it is a transaction
// (BEGIN IMMEDIATE ... COMMIT: durable when Commit returns). Inside a
// transaction the connection holds already (a batch of writes) it is a
// savepoint of that one: a failed write is undone alone, and the batch's
// owner commits or rolls back the whole batch. `batch_open` tells that such
// a batch should be open: when SQLite has ended it after an error, the
// write is refused instead of being stored on its own.
class Transaction {
 public:
  explicit Transaction(sqlite3* db, bool batch_open = false)
      : db_(db), joined_(sqlite3_get_autocommit(db) == 0) {
    if (batch_open && !joined_) status_ = kHostErrIo;
    else status_ = Exec(db, joined_ ? "SAVEPOINT write" : "BEGIN IMMEDIATE");
  }
  ~Transaction() {
    if (status_ != kHostOk || done_) return;
    if (!joined_) Exec(db_, "ROLLBACK");
    else if (sqlite3_get_autocommit(db_) == 0) Exec(db_, "ROLLBACK TO write; RELEASE write");
  }
  Transaction(const Transaction&) = delete;
  Transaction& operator=(const Transaction&) = delete;
  HostStatus status() const { return status_; }
  HostStatus Commit() {
    HostStatus s = Exec(db_, joined_ ? "RELEASE write" : "COMMIT");
    if (s == kHostOk) done_ = true;
    return s;
  }

 private:
  sqlite3* db_;
  bool joined_;
  HostStatus status_;
  bool done_ = false;
};

// Separates the values of a text list in the value column.
inline constexpr char kListSeparator = '\x1e';

std::string EncodeList(const std::vector<std::string>& values);
std::vector<std::string> DecodeList(std::string_view text);
// Reads an item from the columns name (name_col) and type, flags, value
// (from col on).
Item ReadItem(Stmt& s, int name_col, int col);
// The calendar milliseconds of the clock in force.
int64_t NowMillis();

}  // namespace host::sqlite
