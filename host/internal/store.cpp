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

// One prepared statement, finalized on destruction.
}  // namespace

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
  std::unique_ptr<Store> store(new Store(db, *found));
  std::string format;
  HostStatus s = store->GetMeta(kMetaFormat, &format);
  if (s == kHostErrBusy) return s;
  if (s != kHostOk || format != kFormatName) return kHostErrNotDatabase;
  // A file cut short must not pass as a database: the pages the header
  // counts have to be there. (Damage inside a page shows later as a status.)
  {
    Stmt count(db, "SELECT page_count * page_size FROM pragma_page_count, pragma_page_size");
    struct stat st {};
    if (!count.ok() || count.Step() != SQLITE_ROW || stat(found->c_str(), &st) != 0 ||
        count.Int(0) > static_cast<int64_t>(st.st_size))
      return kHostErrNotDatabase;
  }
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
    Transaction t(db);
    s = t.status();
    if (s == kHostOk) s = Exec(db, kSchema);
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

Store::~Store() { sqlite3_close(db_); }

HostStatus Store::GetMeta(std::string_view key, std::string* value) {
  Stmt s(db_, "SELECT value FROM meta WHERE key = ?");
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
  Stmt s(db_, "INSERT OR REPLACE INTO meta(key, value) VALUES(?, ?)");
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
  Stmt s(db_, "SELECT value FROM meta WHERE key = 'identity'");
  if (!s.ok()) return StatusOfSqlite(s.prepare_rc());
  int rc = s.Step();
  if (rc != SQLITE_ROW) return rc == SQLITE_DONE ? kHostErrNotDatabase : StatusOfSqlite(rc);
  std::string blob = s.Blob(0);
  if (blob.size() != kHostIdentitySize) return kHostErrNotDatabase;
  std::copy(blob.begin(), blob.end(), identity->bytes);
  return kHostOk;
}

HostStatus Store::Stamp(HostDatabaseStamp* stamp) {
  std::string text;
  HostStatus s = GetMeta("stamp", &text);
  if (s != kHostOk) return s == kHostErrNotFound ? kHostErrNotDatabase : s;
  uint64_t value = std::strtoull(text.c_str(), nullptr, 10);
  for (int i = 0; i < kHostStampSize; ++i) stamp->bytes[i] = static_cast<uint8_t>(value >> (8 * i));
  return kHostOk;
}

}  // namespace host
