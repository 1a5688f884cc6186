// The notes of a store: reading, writing in one transaction, deleting,
// listing, design elements by name and the scan that views are built from.
#include <sqlite3.h>

#include <map>

#include "host/internal/sqlite_util.h"
#include "host/internal/store.h"
#include "host/internal/text.h"

namespace host {

using sqlite::DecodeList;
using sqlite::EncodeList;
using sqlite::Exec;
using sqlite::NowMillis;
using sqlite::ReadItem;
using sqlite::Stmt;
using sqlite::Transaction;

// Builds the note in a local, so *note is unchanged on any failure.
HostStatus Store::Read(DocumentId id, Note* note) {
  Stmt n = Statement("SELECT class, parent, modified FROM notes WHERE id = ?");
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
  // n is still on its row here and keeps SQLite's read transaction open, so the items come from
  // the same state of the file as the note's row.
  Stmt i = Statement("SELECT name, type, flags, value FROM items WHERE note = ? ORDER BY seq");
  if (!i.ok()) return StatusOfSqlite(i.prepare_rc());
  i.Bind(1, static_cast<int64_t>(id));
  while ((rc = i.Step()) == SQLITE_ROW) result.items.push_back(ReadItem(i, 0, 1));
  if (rc != SQLITE_DONE) return StatusOfSqlite(rc);
  *note = std::move(result);
  return kHostOk;
}

HostStatus Store::Write(Note* note) {
  Transaction t(db_, batch_open_);
  if (t.status() != kHostOk) return t.status();
  // Worked on as a copy: after a failed write or commit the caller's note still has its old id, 0
  // for a new note. Any return before Commit lets t roll back.
  Note copy = *note;
  HostStatus s = WriteLocked(&copy);
  if (s == kHostOk) s = t.Commit();
  if (s == kHostOk) *note = std::move(copy);
  return s;
}

// Needs a transaction opened by the caller, which also undoes the rows of a write that fails
// partway. The items of an existing note are all deleted and inserted again, numbered from 0 in
// the order of note->items.
HostStatus Store::WriteLocked(Note* note) {
  int64_t now = NowMillis();
  HostStatus s;
  if (note->id == 0) {
    Stmt ins = Statement("INSERT INTO notes(class, parent, modified) VALUES(?, ?, ?)");
    ins.Bind(1, static_cast<int64_t>(note->note_class));
    ins.Bind(2, static_cast<int64_t>(note->parent));
    ins.Bind(3, now);
    if ((s = StatusOfSqlite(ins.Step())) != kHostOk) return s;
    int64_t id = sqlite3_last_insert_rowid(db_);
    if (id <= 0 || id > 0xFFFFFFFFll) return kHostErrTooManyHandles;
    note->id = static_cast<DocumentId>(id);
  } else {
    Stmt up = Statement("UPDATE notes SET class = ?, parent = ?, modified = ? WHERE id = ?");
    up.Bind(1, static_cast<int64_t>(note->note_class));
    up.Bind(2, static_cast<int64_t>(note->parent));
    up.Bind(3, now);
    up.Bind(4, static_cast<int64_t>(note->id));
    if ((s = StatusOfSqlite(up.Step())) != kHostOk) return s;
    // sqlite3_changes counts the rows of the UPDATE itself, not those of the log's triggers, and
    // must be read before the next statement: 0 means that no note has this id.
    if (sqlite3_changes(db_) == 0) return kHostErrNoSuchDocument;
    Stmt del = Statement("DELETE FROM items WHERE note = ?");
    del.Bind(1, static_cast<int64_t>(note->id));
    if ((s = StatusOfSqlite(del.Step())) != kHostOk) return s;
  }
  note->modified = now;
  Stmt put = Statement("INSERT INTO items(note, seq, name, fold, type, flags, value) "
                "VALUES(?, ?, ?, ?, ?, ?, ?)");
  if (!put.ok()) return StatusOfSqlite(put.prepare_rc());
  int64_t seq = 0;
  for (const Item& item : note->items) {
    // SQLite takes no new bindings on a statement that has been stepped, so each round resets it
    // first.
    put.Reset();
    put.Bind(1, static_cast<int64_t>(note->id));
    put.Bind(2, seq++);
    put.Bind(3, item.name);
    put.Bind(4, Fold(item.name));
    put.Bind(5, static_cast<int64_t>(item.type));
    put.Bind(6, static_cast<int64_t>(item.flags));
    switch (item.type) {
      case ItemType::kText:
        // A default string_view has a null pointer and is stored as NULL; ReadItem gives it back
        // as one empty text.
        put.Bind(7, item.texts.empty() ? std::string_view() : std::string_view(item.texts[0]));
        break;
      case ItemType::kTextList:
        put.Bind(7, EncodeList(item.texts));
        break;
      case ItemType::kNumber:
        put.Bind(7, item.number);
        break;
      case ItemType::kTime:
        // The day is widened first, as the product outgrows 32 bits from day 498 on. Ticks must
        // stay below 8'640'000 for ReadItem to split the key again.
        put.Bind(7, static_cast<int64_t>(item.time.day) * 8'640'000 + item.time.ticks);
        break;
    }
    if ((s = StatusOfSqlite(put.Step())) != kHostOk) return s;
  }
  if (note->note_class == kNoteClassDocument) return SetMeta("modified", std::to_string(now));
  return kHostOk;
}

HostStatus Store::Delete(DocumentId id) {
  Transaction t(db_, batch_open_);
  if (t.status() != kHostOk) return t.status();
  bool exists = false;
  HostStatus s = Exists(id, &exists);
  if (s != kHostOk) return s;
  if (!exists) return kHostErrNoSuchDocument;
  // The note and every response below it.
  std::vector<DocumentId> pending{id};
  bool document = false;
  // Each round reads the responses of one note, then deletes it. With 2 and 3 below 1, 4 below 3,
  // and 3 pushed last, the notes go as 1, 3, 4, 2. A loop of parents ends too, since rows already
  // deleted are not found again.
  while (!pending.empty()) {
    DocumentId current = pending.back();
    pending.pop_back();
    Stmt kids = Statement("SELECT id FROM notes WHERE parent = ?");
    kids.Bind(1, static_cast<int64_t>(current));
    int rc;
    while ((rc = kids.Step()) == SQLITE_ROW) pending.push_back(static_cast<DocumentId>(kids.Int(0)));
    if (rc != SQLITE_DONE) return StatusOfSqlite(rc);
    Stmt cls = Statement("SELECT class FROM notes WHERE id = ?");
    cls.Bind(1, static_cast<int64_t>(current));
    // Has to be read before the row is deleted below; one document among the deleted notes is
    // enough to move the modified time.
    if (cls.Step() == SQLITE_ROW && cls.Int(0) == kNoteClassDocument) document = true;
    Stmt di = Statement("DELETE FROM items WHERE note = ?");
    di.Bind(1, static_cast<int64_t>(current));
    if ((s = StatusOfSqlite(di.Step())) != kHostOk) return s;
    Stmt dn = Statement("DELETE FROM notes WHERE id = ?");
    dn.Bind(1, static_cast<int64_t>(current));
    if ((s = StatusOfSqlite(dn.Step())) != kHostOk) return s;
  }
  if (document && (s = SetMeta("modified", std::to_string(NowMillis()))) != kHostOk) return s;
  return t.Commit();
}

HostStatus Store::Exists(DocumentId id, bool* exists) {
  Stmt s = Statement("SELECT 1 FROM notes WHERE id = ?");
  if (!s.ok()) return StatusOfSqlite(s.prepare_rc());
  s.Bind(1, static_cast<int64_t>(id));
  int rc = s.Step();
  if (rc != SQLITE_ROW && rc != SQLITE_DONE) return StatusOfSqlite(rc);
  *exists = rc == SQLITE_ROW;
  return kHostOk;
}

HostStatus Store::List(uint16_t class_mask, std::vector<DocumentId>* ids) {
  Stmt s = Statement("SELECT id FROM notes WHERE (class & ?) != 0 ORDER BY id");
  if (!s.ok()) return StatusOfSqlite(s.prepare_rc());
  // Each set bit selects a class: a mask of 3 lists the classes 1 and 2, 0 lists nothing.
  s.Bind(1, static_cast<int64_t>(class_mask));
  ids->clear();
  int rc;
  while ((rc = s.Step()) == SQLITE_ROW) ids->push_back(static_cast<DocumentId>(s.Int(0)));
  return rc == SQLITE_DONE ? kHostOk : StatusOfSqlite(rc);
}

// Titles are compared in code because they can hold aliases; when several elements match, the
// lowest id wins.
HostStatus Store::FindDesign(std::string_view name, DocumentId* id) {
  Stmt s = Statement("SELECT n.id, i.value FROM notes n JOIN items i ON i.note = n.id "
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

// Steps through rows in document order, collects the items of one document, and calls f when the
// id changes. f runs while the query is open, and its pointers lead into items, which later
// documents overwrite: they hold only during the call.
HostStatus Store::ScanDocuments(const std::vector<std::string>& folded_names,
                                const ScanFilter* filter,
                                const std::function<void(const DocumentSummary&)>& f) {
  std::map<std::string, size_t> index;
  for (size_t i = 0; i < folded_names.size(); ++i) index.emplace(folded_names[i], i);
  // One pass over the documents joined with the wanted items, in id order.
  std::string inNames;
  for (size_t i = 0; i < folded_names.size(); ++i) inNames += i == 0 ? "?" : ", ?";
  // IN (NULL) matches no item, and the LEFT JOIN still gives a row for the document.
  if (folded_names.empty()) inNames = "NULL";
  std::string sql;
  if (filter == nullptr) {
    sql =
        "SELECT n.id, n.parent, i.name, i.type, i.flags, i.value, i.fold FROM notes n "
        "LEFT JOIN items i ON i.note = n.id AND i.fold IN (" +
        inNames + ") WHERE n.class = 1 ORDER BY n.id";
  } else {
    // Driven by the item index: it yields the candidates in id order.
    sql =
        "SELECT n.id, n.parent, i.name, i.type, i.flags, i.value, i.fold FROM items c "
        "CROSS JOIN notes n ON n.id = c.note "
        "LEFT JOIN items i ON i.note = n.id AND i.fold IN (" +
        inNames + ") WHERE c.fold = ? AND n.class = 1";
    // With the value "memo", a text " Memo " passes, "Reply" does not, and an item of another type
    // (c.type != 1) passes unchecked. The given values must be lower case and trimmed already.
    if (!filter->values.empty()) {
      // Lists and numbers are left to the caller's own check.
      sql += " AND (c.type != 1 OR lower(trim(c.value, ' ' || char(9) || char(13))) IN (";
      for (size_t i = 0; i < filter->values.size(); ++i) sql += i == 0 ? "?" : ", ?";
      sql += "))";
    }
    // CROSS JOIN holds SQLite to reading c first. A document with two items of the filter's name
    // gives its rows twice, but this order keeps them together, so f is still called once for it.
    sql += " ORDER BY c.fold, c.note";
  }
  // Prepared for this call alone: Statement keys its cache by address, and this text is built anew
  // each time.
  Stmt s(db_, sql.c_str());
  if (!s.ok()) return StatusOfSqlite(s.prepare_rc());
  // Parameters are numbered as they stand in the SQL: with two names and one value, 1 and 2 are
  // the names, 3 the filter's item, 4 its value.
  int bind = 1;
  for (const std::string& name : folded_names) s.Bind(bind++, name);
  if (filter != nullptr) {
    s.Bind(bind++, filter->item);
    for (const std::string& v : filter->values) s.Bind(bind++, v);
  }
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
      // Only present is cleared; a value left in items from an earlier document is hidden by it.
      std::fill(present.begin(), present.end(), false);
    }
    std::string fold = s.Text(6);
    auto it = index.find(fold);
    // A document without a wanted item has a row whose NULL fold is read as ""; it has set current
    // already, so f still gets that document.
    if (it == index.end()) continue;
    items[it->second] = ReadItem(s, 2, 3);
    present[it->second] = true;
  }
  if (rc != SQLITE_DONE) return StatusOfSqlite(rc);
  // No further id follows the last document, so it is handed over here; after a failed step it is
  // not.
  flush();
  return kHostOk;
}

HostStatus Store::ReplaceDesign(Note* note) {
  std::string title = note->Title();
  std::string primary(Trim(std::string_view(title).substr(0, title.find('|'))));
  if (primary.empty() || note->note_class == kNoteClassDocument) return kHostErrBadArgument;
  Transaction t(db_, batch_open_);
  if (t.status() != kHostOk) return t.status();
  std::vector<DocumentId> old;
  {
    // The ids are collected and the query ended before anything is deleted, so that no row goes
    // from under it.
    Stmt s = Statement("SELECT n.id, i.value FROM notes n JOIN items i ON i.note = n.id "
                "WHERE n.class != 1 AND i.fold = '$title'");
    int rc;
    while ((rc = s.Step()) == SQLITE_ROW) {
      std::string existing = s.Text(1);
      // The aliases of the old element are cut off first: a new "person" replaces "Person|People",
      // a new "People" does not.
      if (DesignNameMatches(existing.substr(0, existing.find('|')), primary))
        old.push_back(static_cast<DocumentId>(s.Int(0)));
    }
    if (rc != SQLITE_DONE) return StatusOfSqlite(rc);
  }
  HostStatus st;
  for (DocumentId id : old) {
    Stmt di = Statement("DELETE FROM items WHERE note = ?");
    di.Bind(1, static_cast<int64_t>(id));
    if ((st = StatusOfSqlite(di.Step())) != kHostOk) return st;
    Stmt dn = Statement("DELETE FROM notes WHERE id = ?");
    dn.Bind(1, static_cast<int64_t>(id));
    if ((st = StatusOfSqlite(dn.Step())) != kHostOk) return st;
  }
  Note copy = *note;
  // Id 0 makes WriteLocked insert a row, so the element gets a new id even when it replaces one.
  copy.id = 0;
  copy.parent = 0;
  if ((st = WriteLocked(&copy)) != kHostOk) return st;
  if ((st = t.Commit()) != kHostOk) return st;
  *note = std::move(copy);
  return kHostOk;
}

HostStatus Store::Compact() {
  // Inside a transaction the log is left alone, and VACUUM, which SQLite refuses there, gives its
  // error as the status.
  if (change_log_ && !in_transaction()) {
    // The records of deleted notes go, all but the newest change (change
    // numbers must never fall back); whoever last looked before the
    // highest one dropped looks at everything again.
    Transaction t(db_);
    HostStatus s = t.status();
    int64_t pruned = 0;
    if (s == kHostOk) {
      // With the changes 3 (note kept), 5 and 6 (notes deleted), 6 is the newest and stays, so
      // pruned is 5 and the next change is 7.
      Stmt top = Statement("SELECT coalesce(max(c.seq), 0) FROM changes c WHERE c.seq < "
                    "(SELECT max(seq) FROM changes) AND NOT EXISTS "
                    "(SELECT 1 FROM notes n WHERE n.id = c.note)");
      if (!top.ok() || top.Step() != SQLITE_ROW) s = kHostErrIo;
      else pruned = top.Int(0);
    }
    if (s == kHostOk && pruned > 0) {
      int64_t before = 0;
      s = ChangesPruned(&before);
      // Stored in the same transaction as the deletion below, so that records never go without the
      // mark, which only moves upward.
      if (s == kHostOk && pruned > before) s = SetMeta("changes_pruned", std::to_string(pruned));
      Stmt drop = Statement("DELETE FROM changes WHERE seq <= ? AND NOT EXISTS "
                     "(SELECT 1 FROM notes n WHERE n.id = changes.note)");
      drop.Bind(1, pruned);
      if (s == kHostOk) s = StatusOfSqlite(drop.Step());
    }
    if (s == kHostOk) s = t.Commit();
    if (s != kHostOk) return s;
  }
  return Exec(db_, "VACUUM");
}

}  // namespace host
