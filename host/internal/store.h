// The storage of a Kivra database in one SQLite file: notes (documents and
// design elements) with their items, and the database's own records. The
// layout is described in doc/host_store.md.
//
// This is the layer that the public Host* operations, the mail files and
// the router are built on. A Store is one open connection; it is not
// shared between threads. Every write is one transaction, or one step of a
// batch (BeginBatch) that becomes durable as a whole when it is committed.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "host/host_types.h"

struct sqlite3;
struct sqlite3_stmt;

namespace host::sqlite {
class Stmt;
}

namespace host {

enum class ItemType : uint8_t { kText = 1, kTextList = 2, kNumber = 3, kTime = 4 };
inline constexpr uint8_t kItemSummary = 4;

struct Item {
  std::string name;
  ItemType type = ItemType::kText;
  uint8_t flags = kItemSummary;
  std::vector<std::string> texts;  // kText: one value; kTextList: each value
  double number = 0;
  HostTimeDate time{};

  static Item Text(std::string_view name, std::string_view value);
  static Item TextList(std::string_view name, std::vector<std::string> values);
  static Item Number(std::string_view name, double value);
  static Item Time(std::string_view name, const HostTimeDate& value);

  // The value as text: a list joined by ";", a number in its shortest form,
  // a time as "YYYY-MM-DD HH:MM:SS".
  std::string AsText() const;
  // The value as a number; nothing for a text that is not one.
  std::optional<double> AsNumber() const;
};

// The name of a design element and its aliases ("Person|People"), each
// compared ignoring case.
bool DesignNameMatches(std::string_view title, std::string_view name);

struct Note {
  DocumentId id = 0;                       // 0: not stored yet
  uint16_t note_class = kNoteClassDocument;
  DocumentId parent = 0;                   // main document of a response
  int64_t modified = 0;                    // calendar milliseconds
  std::vector<Item> items;                 // in the order they were set

  const Item* Find(std::string_view name) const;
  Item* Find(std::string_view name);
  // Adds the item, or replaces the item of that name (ignoring case) in place.
  void Set(Item item);
  bool Remove(std::string_view name);
  // "$Title" of a design element, "" when absent.
  std::string Title() const;
};

// Meta record keys.
inline constexpr std::string_view kMetaFormat = "format";
inline constexpr std::string_view kFormatName = "kivra-database-1";

class Store {
 public:
  // Opens an existing database file (the path as it exists).
  // 259 missing, kHostErrNotDatabase when not a database or damaged.
  [[nodiscard]] static HostStatus Open(const std::string& path, std::unique_ptr<Store>* out);
  // Creates a new database file; kHostErrFileExists when the path exists.
  [[nodiscard]] static HostStatus Create(const std::string& path, uint16_t db_class);

  ~Store();
  Store(const Store&) = delete;
  Store& operator=(const Store&) = delete;

  const std::string& path() const { return path_; }

  // The file as the system knows it (device and inode), for caches that
  // outlive this connection.
  struct FileId {
    uint64_t device = 0;
    uint64_t inode = 0;
    bool operator==(const FileId&) const = default;
  };
  FileId file_id() const { return file_id_; }

  [[nodiscard]] HostStatus Read(DocumentId id, Note* note);
  // Writes the note and its items in one transaction; a new note (id 0)
  // gets its id. kHostErrNoSuchDocument when the note was deleted meanwhile.
  // A document's write moves the database's modified time on.
  [[nodiscard]] HostStatus Write(Note* note);
  // Deletes the note and, for a document, its responses at every depth.
  [[nodiscard]] HostStatus Delete(DocumentId id);
  [[nodiscard]] HostStatus List(uint16_t class_mask, std::vector<DocumentId>* ids);
  [[nodiscard]] HostStatus Exists(DocumentId id, bool* exists);
  // The design element (any class but document) with that name or alias.
  // kHostErrNotFound when there is none.
  [[nodiscard]] HostStatus FindDesign(std::string_view name, DocumentId* id);

  // For views: every document with its parent and the values of the given
  // items (names folded to lower case), one call per document.
  struct DocumentSummary {
    DocumentId id;
    DocumentId parent;
    std::vector<const Item*> values;  // per requested name, nullptr when absent
  };
  // A pre-selection through the item index: only documents that have the
  // item (folded name) and, when values are given, whose text item equals
  // one of them (folded) are scanned. Callers still check each document.
  struct ScanFilter {
    std::string item;
    std::vector<std::string> values;
  };
  [[nodiscard]] HostStatus ScanDocuments(const std::vector<std::string>& folded_names,
                                         const ScanFilter* filter,
                                         const std::function<void(const DocumentSummary&)>& f);

  // Database records.
  [[nodiscard]] HostStatus GetMeta(std::string_view key, std::string* value);
  [[nodiscard]] HostStatus SetMeta(std::string_view key, std::string_view value);
  // Calendar milliseconds of the last document change.
  [[nodiscard]] HostStatus DataModified(int64_t* millis);
  [[nodiscard]] HostStatus Identity(HostDatabaseIdentity* identity);
  [[nodiscard]] HostStatus Stamp(HostDatabaseStamp* stamp);

  // Writes a design element as a new note in one transaction, first
  // deleting the design elements of the same name (its first name, ignoring
  // case). Gives the new note's id in note->id.
  [[nodiscard]] HostStatus ReplaceDesign(Note* note);

  // Rebuilds the file without free pages (daily upkeep of mail files); also
  // drops the change records of deleted notes (see ChangesPruned).
  [[nodiscard]] HostStatus Compact();

  // The change log: every write or deletion of a note, by any process,
  // gives the note a new change number, higher than every one before it
  // (doc/host_store.md). False for a file without one (opened read-only
  // before it got one): callers then cannot tell what changed.
  bool has_change_log() const { return change_log_; }
  // The highest change number (0 when nothing was written yet).
  [[nodiscard]] HostStatus LastChange(int64_t* seq);
  // The notes whose last change number is in (after, upto], in that order.
  [[nodiscard]] HostStatus ChangesSince(int64_t after, int64_t upto, std::vector<DocumentId>* notes);
  // Change numbers up to this one may have lost the record of a deletion:
  // whoever last looked before it must look at everything again.
  [[nodiscard]] HostStatus ChangesPruned(int64_t* seq);

  // A batch: the writes and deletions that follow, up to CommitBatch, are
  // one transaction, made durable together (one set of syncs) by
  // CommitBatch and undone by AbortBatch or by closing the store. The file
  // stays locked for other writers while a batch is open. kHostErrBadArgument
  // when a batch (or another transaction) is open already / none is open.
  [[nodiscard]] HostStatus BeginBatch();
  // A commit that gives kHostErrBusy (readers kept the file) leaves the
  // batch open: commit again or abort. Any other failure ends it.
  [[nodiscard]] HostStatus CommitBatch();
  HostStatus AbortBatch();
  bool batch_open() const { return batch_open_; }
  // Whether the connection is inside a transaction (a batch, or a write
  // batch of the mail router): what it reads may not be committed.
  bool in_transaction() const;

  sqlite3* raw() { return db_; }

 private:
  // The statement of `sql` (a string literal: its address is the key),
  // prepared once and kept for the connection's life, so that a statement
  // (and the change log's triggers in it) is compiled once, not at every
  // use. While it is in use, the same text gives a statement of its own.
  sqlite::Stmt Statement(const char* sql);

  Store(sqlite3* db, std::string path) : db_(db), path_(std::move(path)) {}
  HostStatus WriteLocked(Note* note);
  // Gives an older file its change log (once, when it can be written).
  void AddChangeLog();

  sqlite3* db_;
  std::string path_;
  FileId file_id_;
  bool change_log_ = false;
  bool batch_open_ = false;
  struct Kept {
    sqlite3_stmt* statement;
    bool in_use;
  };
  std::unordered_map<const char*, Kept> statements_;
};

// A host status for an SQLite result code.
HostStatus StatusOfSqlite(int rc);

}  // namespace host
