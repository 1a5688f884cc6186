#include "host/internal/store.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <map>
#include <random>

#include "host/internal/text.h"
#include "os/clock.h"
#include "os/files.h"

namespace host {
namespace {

// Long enough for a writer in another process to finish a transaction.
constexpr int kBusyTimeoutMs = 15000;
// Separates the values of a text list in the value column.
constexpr char kListSeparator = '\x1e';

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
class Stmt {
 public:
  Stmt(sqlite3* db, const char* sql) { rc_ = sqlite3_prepare_v2(db, sql, -1, &stmt_, nullptr); }
  ~Stmt() { sqlite3_finalize(stmt_); }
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
};

HostStatus Exec(sqlite3* db, const char* sql) {
  return StatusOfSqlite(sqlite3_exec(db, sql, nullptr, nullptr, nullptr));
}

// Rolls back unless committed. Inside a transaction that the caller holds
// already (a batch of writes, as the mail router makes) it joins that one: the
// caller commits or rolls back the whole batch.
class Transaction {
 public:
  explicit Transaction(sqlite3* db) : db_(db), joined_(sqlite3_get_autocommit(db) == 0) {
    status_ = joined_ ? kHostOk : Exec(db, "BEGIN IMMEDIATE");
  }
  ~Transaction() {
    if (status_ == kHostOk && !done_ && !joined_) Exec(db_, "ROLLBACK");
  }
  HostStatus status() const { return status_; }
  HostStatus Commit() {
    HostStatus s = joined_ ? kHostOk : Exec(db_, "COMMIT");
    if (s == kHostOk) done_ = true;
    return s;
  }

 private:
  sqlite3* db_;
  bool joined_;
  HostStatus status_;
  bool done_ = false;
};

std::string EncodeList(const std::vector<std::string>& values) {
  std::string out;
  for (size_t i = 0; i < values.size(); ++i) {
    if (i > 0) out += kListSeparator;
    out += values[i];
  }
  return out;
}

std::vector<std::string> DecodeList(std::string_view text) {
  std::vector<std::string> values;
  while (true) {
    size_t sep = text.find(kListSeparator);
    values.emplace_back(text.substr(0, sep));
    if (sep == std::string_view::npos) break;
    text.remove_prefix(sep + 1);
  }
  return values;
}

// Reads an item from the columns type, flags, value starting at `col`.
Item ReadItem(Stmt& s, int name_col, int col) {
  Item item;
  item.name = s.Text(name_col);
  item.type = static_cast<ItemType>(s.Int(col));
  item.flags = static_cast<uint8_t>(s.Int(col + 1));
  switch (item.type) {
    case ItemType::kText:
      item.texts.push_back(s.Text(col + 2));
      break;
    case ItemType::kTextList:
      item.texts = DecodeList(s.Text(col + 2));
      break;
    case ItemType::kNumber:
      item.number = s.Double(col + 2);
      break;
    case ItemType::kTime: {
      int64_t key = s.Int(col + 2);
      item.time = {static_cast<uint32_t>(key % 8'640'000), static_cast<uint32_t>(key / 8'640'000)};
      break;
    }
    default:
      item.type = ItemType::kText;
      item.texts.push_back(s.Text(col + 2));
  }
  return item;
}

int64_t NowMillis() { return os::CurrentClock().CalendarMillis(); }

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
  // O_EXCL: an existing file (or one made at the same moment) is refused.
  os::UniqueFd fd(open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644));
  if (!fd.valid()) {
    if (errno == EEXIST) return kHostErrFileExists;
    if (errno == ENOENT || errno == ENOTDIR) return kHostErrNoSuchFile;
    return kHostErrIo;
  }
  fd.Reset();
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr) !=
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

HostStatus Store::Read(DocumentId id, Note* note) {
  Stmt n(db_, "SELECT class, parent, modified FROM notes WHERE id = ?");
  if (!n.ok()) return StatusOfSqlite(n.prepare_rc());
  n.Bind(1, static_cast<int64_t>(id));
  int rc = n.Step();
  if (rc == SQLITE_DONE) return kHostErrNoSuchDocument;
  if (rc != SQLITE_ROW) return StatusOfSqlite(rc);
  Note result;
  result.id = id;
  result.note_class = static_cast<uint16_t>(n.Int(0));
  result.parent = static_cast<DocumentId>(n.Int(1));
  result.modified = n.Int(2);
  Stmt i(db_, "SELECT name, type, flags, value FROM items WHERE note = ? ORDER BY seq");
  if (!i.ok()) return StatusOfSqlite(i.prepare_rc());
  i.Bind(1, static_cast<int64_t>(id));
  while ((rc = i.Step()) == SQLITE_ROW) result.items.push_back(ReadItem(i, 0, 1));
  if (rc != SQLITE_DONE) return StatusOfSqlite(rc);
  *note = std::move(result);
  return kHostOk;
}

HostStatus Store::Write(Note* note) {
  Transaction t(db_);
  if (t.status() != kHostOk) return t.status();
  Note copy = *note;
  HostStatus s = WriteLocked(&copy);
  if (s == kHostOk) s = t.Commit();
  if (s == kHostOk) *note = std::move(copy);
  return s;
}

HostStatus Store::WriteLocked(Note* note) {
  int64_t now = NowMillis();
  HostStatus s;
  if (note->id == 0) {
    Stmt ins(db_, "INSERT INTO notes(class, parent, modified) VALUES(?, ?, ?)");
    ins.Bind(1, static_cast<int64_t>(note->note_class));
    ins.Bind(2, static_cast<int64_t>(note->parent));
    ins.Bind(3, now);
    if ((s = StatusOfSqlite(ins.Step())) != kHostOk) return s;
    int64_t id = sqlite3_last_insert_rowid(db_);
    if (id <= 0 || id > 0xFFFFFFFFll) return kHostErrTooManyHandles;
    note->id = static_cast<DocumentId>(id);
  } else {
    Stmt up(db_, "UPDATE notes SET class = ?, parent = ?, modified = ? WHERE id = ?");
    up.Bind(1, static_cast<int64_t>(note->note_class));
    up.Bind(2, static_cast<int64_t>(note->parent));
    up.Bind(3, now);
    up.Bind(4, static_cast<int64_t>(note->id));
    if ((s = StatusOfSqlite(up.Step())) != kHostOk) return s;
    if (sqlite3_changes(db_) == 0) return kHostErrNoSuchDocument;
    Stmt del(db_, "DELETE FROM items WHERE note = ?");
    del.Bind(1, static_cast<int64_t>(note->id));
    if ((s = StatusOfSqlite(del.Step())) != kHostOk) return s;
  }
  note->modified = now;
  Stmt put(db_, "INSERT INTO items(note, seq, name, fold, type, flags, value) "
                "VALUES(?, ?, ?, ?, ?, ?, ?)");
  if (!put.ok()) return StatusOfSqlite(put.prepare_rc());
  int64_t seq = 0;
  for (const Item& item : note->items) {
    put.Reset();
    put.Bind(1, static_cast<int64_t>(note->id));
    put.Bind(2, seq++);
    put.Bind(3, item.name);
    put.Bind(4, Fold(item.name));
    put.Bind(5, static_cast<int64_t>(item.type));
    put.Bind(6, static_cast<int64_t>(item.flags));
    switch (item.type) {
      case ItemType::kText:
        put.Bind(7, item.texts.empty() ? std::string_view() : std::string_view(item.texts[0]));
        break;
      case ItemType::kTextList:
        put.Bind(7, EncodeList(item.texts));
        break;
      case ItemType::kNumber:
        put.Bind(7, item.number);
        break;
      case ItemType::kTime:
        put.Bind(7, static_cast<int64_t>(item.time.day) * 8'640'000 + item.time.ticks);
        break;
    }
    if ((s = StatusOfSqlite(put.Step())) != kHostOk) return s;
  }
  if (note->note_class == kNoteClassDocument) return SetMeta("modified", std::to_string(now));
  return kHostOk;
}

HostStatus Store::Delete(DocumentId id) {
  Transaction t(db_);
  if (t.status() != kHostOk) return t.status();
  bool exists = false;
  HostStatus s = Exists(id, &exists);
  if (s != kHostOk) return s;
  if (!exists) return kHostErrNoSuchDocument;
  // The note and every response below it.
  std::vector<DocumentId> pending{id};
  bool document = false;
  while (!pending.empty()) {
    DocumentId current = pending.back();
    pending.pop_back();
    Stmt kids(db_, "SELECT id FROM notes WHERE parent = ?");
    kids.Bind(1, static_cast<int64_t>(current));
    int rc;
    while ((rc = kids.Step()) == SQLITE_ROW) pending.push_back(static_cast<DocumentId>(kids.Int(0)));
    if (rc != SQLITE_DONE) return StatusOfSqlite(rc);
    Stmt cls(db_, "SELECT class FROM notes WHERE id = ?");
    cls.Bind(1, static_cast<int64_t>(current));
    if (cls.Step() == SQLITE_ROW && cls.Int(0) == kNoteClassDocument) document = true;
    Stmt di(db_, "DELETE FROM items WHERE note = ?");
    di.Bind(1, static_cast<int64_t>(current));
    if ((s = StatusOfSqlite(di.Step())) != kHostOk) return s;
    Stmt dn(db_, "DELETE FROM notes WHERE id = ?");
    dn.Bind(1, static_cast<int64_t>(current));
    if ((s = StatusOfSqlite(dn.Step())) != kHostOk) return s;
  }
  if (document && (s = SetMeta("modified", std::to_string(NowMillis()))) != kHostOk) return s;
  return t.Commit();
}

HostStatus Store::Exists(DocumentId id, bool* exists) {
  Stmt s(db_, "SELECT 1 FROM notes WHERE id = ?");
  if (!s.ok()) return StatusOfSqlite(s.prepare_rc());
  s.Bind(1, static_cast<int64_t>(id));
  int rc = s.Step();
  if (rc != SQLITE_ROW && rc != SQLITE_DONE) return StatusOfSqlite(rc);
  *exists = rc == SQLITE_ROW;
  return kHostOk;
}

HostStatus Store::List(uint16_t class_mask, std::vector<DocumentId>* ids) {
  Stmt s(db_, "SELECT id FROM notes WHERE (class & ?) != 0 ORDER BY id");
  if (!s.ok()) return StatusOfSqlite(s.prepare_rc());
  s.Bind(1, static_cast<int64_t>(class_mask));
  ids->clear();
  int rc;
  while ((rc = s.Step()) == SQLITE_ROW) ids->push_back(static_cast<DocumentId>(s.Int(0)));
  return rc == SQLITE_DONE ? kHostOk : StatusOfSqlite(rc);
}

HostStatus Store::FindDesign(std::string_view name, DocumentId* id) {
  Stmt s(db_, "SELECT n.id, i.value FROM notes n JOIN items i ON i.note = n.id "
              "WHERE n.class != 1 AND i.fold = '$title' ORDER BY n.id");
  if (!s.ok()) return StatusOfSqlite(s.prepare_rc());
  int rc;
  while ((rc = s.Step()) == SQLITE_ROW) {
    if (DesignNameMatches(s.Text(1), name)) {
      *id = static_cast<DocumentId>(s.Int(0));
      return kHostOk;
    }
  }
  return rc == SQLITE_DONE ? kHostErrNotFound : StatusOfSqlite(rc);
}

HostStatus Store::ScanDocuments(const std::vector<std::string>& folded_names,
                                const std::function<void(const DocumentSummary&)>& f) {
  std::map<std::string, size_t> index;
  for (size_t i = 0; i < folded_names.size(); ++i) index.emplace(folded_names[i], i);
  // One pass over the documents joined with the wanted items, in id order.
  std::string sql =
      "SELECT n.id, n.parent, i.name, i.type, i.flags, i.value, i.fold FROM notes n "
      "LEFT JOIN items i ON i.note = n.id AND i.fold IN (";
  for (size_t i = 0; i < folded_names.size(); ++i) sql += i == 0 ? "?" : ", ?";
  if (folded_names.empty()) sql += "NULL";
  sql += ") WHERE n.class = 1 ORDER BY n.id";
  Stmt s(db_, sql.c_str());
  if (!s.ok()) return StatusOfSqlite(s.prepare_rc());
  for (size_t i = 0; i < folded_names.size(); ++i) s.Bind(static_cast<int>(i + 1), folded_names[i]);
  DocumentId current = 0;
  DocumentId parent = 0;
  std::vector<Item> items(folded_names.size());
  std::vector<bool> present(folded_names.size());
  auto flush = [&] {
    if (current == 0) return;
    DocumentSummary summary{current, parent, {}};
    for (size_t i = 0; i < items.size(); ++i) summary.values.push_back(present[i] ? &items[i] : nullptr);
    f(summary);
  };
  int rc;
  while ((rc = s.Step()) == SQLITE_ROW) {
    DocumentId id = static_cast<DocumentId>(s.Int(0));
    if (id != current) {
      flush();
      current = id;
      parent = static_cast<DocumentId>(s.Int(1));
      std::fill(present.begin(), present.end(), false);
    }
    std::string fold = s.Text(6);
    auto it = index.find(fold);
    if (it == index.end()) continue;
    items[it->second] = ReadItem(s, 2, 3);
    present[it->second] = true;
  }
  if (rc != SQLITE_DONE) return StatusOfSqlite(rc);
  flush();
  return kHostOk;
}

HostStatus Store::ReplaceDesign(Note* note) {
  std::string title = note->Title();
  std::string primary(Trim(std::string_view(title).substr(0, title.find('|'))));
  if (primary.empty() || note->note_class == kNoteClassDocument) return kHostErrBadArgument;
  Transaction t(db_);
  if (t.status() != kHostOk) return t.status();
  std::vector<DocumentId> old;
  {
    Stmt s(db_, "SELECT n.id, i.value FROM notes n JOIN items i ON i.note = n.id "
                "WHERE n.class != 1 AND i.fold = '$title'");
    int rc;
    while ((rc = s.Step()) == SQLITE_ROW) {
      std::string existing = s.Text(1);
      if (DesignNameMatches(existing.substr(0, existing.find('|')), primary))
        old.push_back(static_cast<DocumentId>(s.Int(0)));
    }
    if (rc != SQLITE_DONE) return StatusOfSqlite(rc);
  }
  HostStatus st;
  for (DocumentId id : old) {
    Stmt di(db_, "DELETE FROM items WHERE note = ?");
    di.Bind(1, static_cast<int64_t>(id));
    if ((st = StatusOfSqlite(di.Step())) != kHostOk) return st;
    Stmt dn(db_, "DELETE FROM notes WHERE id = ?");
    dn.Bind(1, static_cast<int64_t>(id));
    if ((st = StatusOfSqlite(dn.Step())) != kHostOk) return st;
  }
  Note copy = *note;
  copy.id = 0;
  copy.parent = 0;
  if ((st = WriteLocked(&copy)) != kHostOk) return st;
  if ((st = t.Commit()) != kHostOk) return st;
  *note = std::move(copy);
  return kHostOk;
}

HostStatus Store::Compact() { return Exec(db_, "VACUUM"); }

}  // namespace host
