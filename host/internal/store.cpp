/*
 * Opens and creates the SQLite file behind a Store and keeps the records that belong to the
 * database as a whole. Open checks the format record and the file's length before it hands out a
 * connection; Create fills the file in one transaction and removes it again on failure. The Store
 * methods share one connection and a cache of prepared statements, which must be out of use before
 * the Store goes. Batches check SQLite's own autocommit state beside batch_open_, since SQLite can
 * end a transaction by itself after an error.
 */
#include "host/internal/store.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <map>
#include <random>

#include "host/internal/sqlite_util.h"
#include "host/internal/text.h"
#include "os/files.h"
#include "os/own_files.h"

namespace host {
namespace {

using sqlite::Exec;
using sqlite::NowMillis;
using sqlite::Stmt;
using sqlite::Transaction;

// Long enough for a writer in another process to finish a transaction.
constexpr int kBusyTimeoutMs = 15000;

// AUTOINCREMENT keeps the id of a deleted note from being given again, so its row in the change
// log cannot come to mean another note. An item's value has no declared type: it keeps the text,
// integer or real that was bound.
constexpr const char* kSchema = R"(
CREATE TABLE meta(key TEXT PRIMARY KEY, value);
CREATE TABLE notes(
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  class INTEGER NOT NULL,
  parent INTEGER NOT NULL DEFAULT 0,
  modified INTEGER NOT NULL);
CREATE INDEX notes_by_parent ON notes(parent);
CREATE INDEX notes_by_class ON notes(class);
CREATE TABLE items(
  note INTEGER NOT NULL,
  seq INTEGER NOT NULL,
  name TEXT NOT NULL,
  fold TEXT NOT NULL,
  type INTEGER NOT NULL,
  flags INTEGER NOT NULL,
  value,
  PRIMARY KEY(note, seq)) WITHOUT ROWID;
CREATE INDEX items_by_name ON items(fold, note);
)";

// The change log (doc/host_store.md): kept by triggers, so that no write of
// a note, in any process, can leave it out. A note's row holds its last
// change; a deleted note keeps its row until Compact.
constexpr const char* kChangeLog = R"(
CREATE TABLE changes(note INTEGER PRIMARY KEY, seq INTEGER NOT NULL);
CREATE INDEX changes_by_seq ON changes(seq);
CREATE TRIGGER notes_added AFTER INSERT ON notes BEGIN
  INSERT OR REPLACE INTO changes(note, seq)
    SELECT new.id, coalesce(max(seq), 0) + 1 FROM changes;
END;
CREATE TRIGGER notes_changed AFTER UPDATE ON notes BEGIN
  INSERT OR REPLACE INTO changes(note, seq)
    SELECT new.id, coalesce(max(seq), 0) + 1 FROM changes;
END;
CREATE TRIGGER notes_removed AFTER DELETE ON notes BEGIN
  INSERT OR REPLACE INTO changes(note, seq)
    SELECT old.id, coalesce(max(seq), 0) + 1 FROM changes;
END;
)";

bool HasChangeLog(sqlite3* db) {
  Stmt s(db, "SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = 'changes'");
  return s.ok() && s.Step() == SQLITE_ROW;
}

}  // namespace

// Extended codes carry the primary code in the low byte: SQLITE_BUSY_SNAPSHOT, 517, is masked to
// 5, SQLITE_BUSY. Codes without a case, such as SQLITE_READONLY, become kHostErrIo.
HostStatus StatusOfSqlite(int rc) {
  switch (rc & 0xFF) {
    case SQLITE_OK:
    case SQLITE_DONE:
    case SQLITE_ROW:
      return kHostOk;
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
      return kHostErrBusy;
    case SQLITE_NOTADB:
    case SQLITE_CORRUPT:
    case SQLITE_FORMAT:
      return kHostErrNotDatabase;
    case SQLITE_NOMEM:
      return kHostErrNoMemory;
    case SQLITE_CANTOPEN:
      return kHostErrNoSuchFile;
    default:
      return kHostErrIo;
  }
}

HostStatus Store::Open(const std::string& path, std::unique_ptr<Store>* out) {
  uint16_t error = 0;
  auto found = os::ResolveExisting(path, &error);
  if (!found) return kHostErrNoSuchFile;
  if (os::IsDirectory(*found)) return kHostErrNotDatabase;
  sqlite3* db = nullptr;
  int rc = sqlite3_open_v2(found->c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX,
                           nullptr);
  // A failed open can still give a handle, which has to be closed before the second try. That try
  // is read-only, for a file that cannot be opened for writing.
  if (rc != SQLITE_OK) {
    sqlite3_close(db);
    db = nullptr;
    rc = sqlite3_open_v2(found->c_str(), &db, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX, nullptr);
    if (rc != SQLITE_OK) {
      sqlite3_close(db);
      return kHostErrIo;
    }
  }
  sqlite3_busy_timeout(db, kBusyTimeoutMs);
  // Each write inside a batch is a savepoint, whose journal of the pages it
  // changes then stays in memory rather than in a temporary file.
  Exec(db, "PRAGMA temp_store = MEMORY");
  std::unique_ptr<Store> store(new Store(db, *found));
  std::string format;
  HostStatus s = store->GetMeta(kMetaFormat, &format);
  // Busy says nothing about the file's format, so it is passed on; any other failure, such as a
  // missing meta table, means not a database.
  if (s == kHostErrBusy) return s;
  if (s != kHostOk || format != kFormatName) return kHostErrNotDatabase;
  // A file cut short must not pass as a database: the pages the header
  // counts have to be there. (Damage inside a page shows later as a status.)
  {
    Stmt count(db, "SELECT page_count * page_size FROM pragma_page_count, pragma_page_size");
    struct stat st {};
    // With 10 pages of 4096 bytes the file must hold 40960 bytes: 36864 is refused, a longer file
    // passes.
    if (!count.ok() || count.Step() != SQLITE_ROW || stat(found->c_str(), &st) != 0 ||
        count.Int(0) > static_cast<int64_t>(st.st_size))
      return kHostErrNotDatabase;
    store->file_id_ = {static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino)};
  }
  store->change_log_ = HasChangeLog(db);
  if (!store->change_log_) store->AddChangeLog();
  *out = std::move(store);
  return kHostOk;
}

HostStatus Store::Create(const std::string& path, uint16_t db_class) {
  // O_EXCL: an existing file or link (or one made at the same moment) is
  // refused. The mode is the server's whatever the umask; SQLite gives its
  // journal files the database's mode.
  os::UniqueFd fd(open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, os::kOwnFileMode));
  if (!fd.valid()) {
    if (errno == EEXIST) return kHostErrFileExists;
    if (errno == ENOENT || errno == ENOTDIR) return kHostErrNoSuchFile;
    return kHostErrIo;
  }
  bool moded = fchmod(fd.get(), os::kOwnFileMode) == 0;
  // Closed before SQLite opens the file: closing any descriptor of a file drops the POSIX locks
  // the process holds on it, so a later close would take SQLite's locks away.
  fd.Reset();
  sqlite3* db = nullptr;
  if (!moded ||
      sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr) !=
          SQLITE_OK) {
    sqlite3_close(db);
    unlink(path.c_str());
    return kHostErrIo;
  }
  sqlite3_busy_timeout(db, kBusyTimeoutMs);
  std::unique_ptr<Store> store(new Store(db, path));
  HostStatus s;
  {
    // t lives in its own block so that, when a step failed, its ROLLBACK runs before store.reset()
    // closes the connection.
    Transaction t(db);
    s = t.status();
    if (s == kHostOk) s = Exec(db, kSchema);
    if (s == kHostOk) s = Exec(db, kChangeLog);
    std::random_device random;
    uint8_t identity[kHostIdentitySize];
    for (uint8_t& b : identity) b = static_cast<uint8_t>(random());
    int64_t now = NowMillis();
    if (s == kHostOk) s = store->SetMeta(kMetaFormat, kFormatName);
    if (s == kHostOk) s = store->SetMeta("class", std::to_string(db_class));
    if (s == kHostOk) s = store->SetMeta("stamp", std::to_string(now));
    if (s == kHostOk) s = store->SetMeta("modified", std::to_string(now));
    if (s == kHostOk) s = store->SetMeta("header", "");
    if (s == kHostOk) {
      Stmt put(db, "INSERT OR REPLACE INTO meta(key, value) VALUES('identity', ?)");
      put.BindBlob(1, identity, sizeof identity);
      s = StatusOfSqlite(put.Step());
    }
    if (s == kHostOk) s = t.Commit();
  }
  store.reset();
  if (s != kHostOk) unlink(path.c_str());
  return s;
}

Store::~Store() {
  // sqlite3_close refuses a connection with statements left, so the cache is finalized first.
  for (auto& [sql, kept] : statements_) sqlite3_finalize(kept.statement);
  // An open batch is undone: only CommitBatch stores it.
  if (sqlite3_get_autocommit(db_) == 0) Exec(db_, "ROLLBACK");
  sqlite3_close(db_);
}

// Keys are compared as pointers, so a text built at run time must not be passed: its address could
// come back with other SQL.
Stmt Store::Statement(const char* sql) {
  auto it = statements_.find(sql);
  if (it == statements_.end()) {
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(db_, sql, -1, &statement, nullptr) != SQLITE_OK) {
      sqlite3_finalize(statement);
      // The failed statement is not cached, so a later call compiles again, which can succeed once
      // a missing table exists.
      return Stmt(db_, sql);  // gives the caller the failure
    }
    it = statements_.emplace(sql, Kept{statement, false}).first;
  }
  if (it->second.in_use) return Stmt(db_, sql);
  // The Stmt keeps a pointer to in_use inside the map; unordered_map leaves its elements in place
  // when it grows, so the pointer holds while other statements are added.
  return Stmt(it->second.statement, &it->second.in_use);
}

void Store::AddChangeLog() {
  // A file made before the change log: it starts empty, which is right, as
  // whoever reads it next reads everything once.
  Transaction t(db_);
  // Asked again under the write lock, since another process may have added the log after Open
  // looked; creating it twice would fail.
  if (t.status() != kHostOk || (HasChangeLog(db_) ? kHostOk : Exec(db_, kChangeLog)) != kHostOk ||
      t.Commit() != kHostOk)
    return;
  change_log_ = true;
}

HostStatus Store::LastChange(int64_t* seq) {
  Stmt s = Statement("SELECT coalesce(max(seq), 0) FROM changes");
  if (!s.ok()) return StatusOfSqlite(s.prepare_rc());
  int rc = s.Step();
  if (rc != SQLITE_ROW) return StatusOfSqlite(rc);
  *seq = s.Int(0);
  return kHostOk;
}

// A note has one row, its last change: written as changes 7 and 12, it is absent from (5, 10] and
// present in (10, 15]. Deleted notes are listed too while their row is kept.
HostStatus Store::ChangesSince(int64_t after, int64_t upto, std::vector<DocumentId>* notes) {
  Stmt s = Statement("SELECT note FROM changes WHERE seq > ? AND seq <= ? ORDER BY seq");
  if (!s.ok()) return StatusOfSqlite(s.prepare_rc());
  s.Bind(1, after);
  s.Bind(2, upto);
  notes->clear();
  int rc;
  while ((rc = s.Step()) == SQLITE_ROW) notes->push_back(static_cast<DocumentId>(s.Int(0)));
  return rc == SQLITE_DONE ? kHostOk : StatusOfSqlite(rc);
}

HostStatus Store::ChangesPruned(int64_t* seq) {
  std::string text;
  HostStatus s = GetMeta("changes_pruned", &text);
  if (s != kHostOk && s != kHostErrNotFound) return s;
  *seq = s == kHostOk ? std::strtoll(text.c_str(), nullptr, 10) : 0;
  return kHostOk;
}

HostStatus Store::BeginBatch() {
  if (batch_open_ || in_transaction()) return kHostErrBadArgument;
  // IMMEDIATE takes the write lock now, waiting up to kBusyTimeoutMs, so that the batch's writes
  // do not meet another writer halfway.
  HostStatus s = Exec(db_, "BEGIN IMMEDIATE");
  if (s == kHostOk) batch_open_ = true;
  return s;
}

HostStatus Store::CommitBatch() {
  if (!batch_open_) return kHostErrBadArgument;
  if (!in_transaction()) {
    // SQLite ended it after a failed write: nothing of it is stored.
    batch_open_ = false;
    return kHostErrIo;
  }
  HostStatus s = Exec(db_, "COMMIT");
  // Busy: readers kept the file, the batch stays for another try.
  if (s == kHostErrBusy && in_transaction()) return s;
  // After a success no transaction is left and this does nothing; after a failure it ends one that
  // SQLite kept open, so that batch_open_ and the connection agree.
  if (in_transaction()) Exec(db_, "ROLLBACK");
  batch_open_ = false;
  return s;
}

HostStatus Store::AbortBatch() {
  if (!batch_open_) return kHostErrBadArgument;
  batch_open_ = false;
  return in_transaction() ? Exec(db_, "ROLLBACK") : kHostOk;
}

bool Store::in_transaction() const { return sqlite3_get_autocommit(db_) == 0; }

HostStatus Store::GetMeta(std::string_view key, std::string* value) {
  Stmt s = Statement("SELECT value FROM meta WHERE key = ?");
  if (!s.ok()) return StatusOfSqlite(s.prepare_rc());
  s.Bind(1, key);
  int rc = s.Step();
  if (rc == SQLITE_ROW) {
    *value = s.Text(0);
    return kHostOk;
  }
  return rc == SQLITE_DONE ? kHostErrNotFound : StatusOfSqlite(rc);
}

HostStatus Store::SetMeta(std::string_view key, std::string_view value) {
  Stmt s = Statement("INSERT OR REPLACE INTO meta(key, value) VALUES(?, ?)");
  if (!s.ok()) return StatusOfSqlite(s.prepare_rc());
  s.Bind(1, key);
  s.Bind(2, value);
  return StatusOfSqlite(s.Step());
}

HostStatus Store::DataModified(int64_t* millis) {
  std::string text;
  HostStatus s = GetMeta("modified", &text);
  if (s != kHostOk) return s == kHostErrNotFound ? kHostErrNotDatabase : s;
  *millis = std::strtoll(text.c_str(), nullptr, 10);
  return kHostOk;
}

HostStatus Store::Identity(HostDatabaseIdentity* identity) {
  Stmt s = Statement("SELECT value FROM meta WHERE key = 'identity'");
  if (!s.ok()) return StatusOfSqlite(s.prepare_rc());
  int rc = s.Step();
  if (rc != SQLITE_ROW) return rc == SQLITE_DONE ? kHostErrNotDatabase : StatusOfSqlite(rc);
  std::string blob = s.Blob(0);
  // The copy below writes blob.size() bytes into a fixed array, so another size must stop here.
  if (blob.size() != kHostIdentitySize) return kHostErrNotDatabase;
  std::copy(blob.begin(), blob.end(), identity->bytes);
  return kHostOk;
}

HostStatus Store::Stamp(HostDatabaseStamp* stamp) {
  std::string text;
  HostStatus s = GetMeta("stamp", &text);
  if (s != kHostOk) return s == kHostErrNotFound ? kHostErrNotDatabase : s;
  uint64_t value = std::strtoull(text.c_str(), nullptr, 10);
  // Lowest byte first: 258 gives the bytes 2, 1, then zeros. kHostStampSize may be at most 8, as
  // the shift has to stay below 64.
  for (int i = 0; i < kHostStampSize; ++i) stamp->bytes[i] = static_cast<uint8_t>(value >> (8 * i));
  return kHostOk;
}

}  // namespace host
