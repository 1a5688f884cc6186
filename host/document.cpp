// Documents by handle: open, create, write, delete, copy, and their items.
#include <climits>
#include <cmath>

#include "host/host.h"
#include "host/internal/databases.h"
#include "host/internal/handles.h"
#include "host/internal/lifecycle.h"
#include "host/internal/text.h"

namespace host {
namespace {

// Each handle has its own copy of the note. Setting items changes that copy, and the store sees it
// at HostUpdateDocument. The database is kept as a handle, not a pointer, so that its closing can
// be noticed.
struct Document {
  HostHandle db;
  Note note;
};

// Made at first use, so it does not depend on the order in which static objects of different files
// are built.
HandleTable<Document>& Documents() {
  static HandleTable<Document> documents;
  return documents;
}

void CloseAll() { Documents().Clear(); }

HostStatus NewHandle(HostHandle db, Note note, HostHandle* doc) {
  // Done before the handle is added, so no document can be open without HostTerm being able to
  // close it.
  RegisterTermHook(CloseAll);
  auto d = std::make_unique<Document>();
  d->db = db;
  d->note = std::move(note);
  *doc = Documents().Add(std::move(d));
  // Add gives 0 when it has no handle left, and the caller's *doc is then 0 as well.
  return *doc == 0 ? kHostErrTooManyHandles : kHostOk;
}

// The document of a handle whose database is still open.
Document* Live(HostHandle doc) {
  // A document handle may outlive its database. From then on it counts as unknown to the
  // operations that come through here, although its entry stays in the table until it is closed.
  Document* d = Documents().Get(doc);
  if (d == nullptr || DatabaseStore(d->db) == nullptr) return nullptr;
  return d;
}

bool SameBytes(const uint8_t* a, const uint8_t* b, int n) {
  for (int i = 0; i < n; ++i)
    if (a[i] != b[i]) return false;
  return true;
}

}  // namespace

// The pointer leads into the handle table and must not be kept beyond the closing of the document.
// Null stands for a bad handle and for a closed database alike.
Note* DocumentNote(HostHandle doc) {
  Document* d = Live(doc);
  return d == nullptr ? nullptr : &d->note;
}

}  // namespace host

HostStatus HostOpenDocument(HostHandle db, DocumentId id, uint16_t, HostHandle* doc) {
  host::Store* store = host::DatabaseStore(db);
  if (store == nullptr) return kHostErrBadHandle;
  if (doc == nullptr) return kHostErrBadArgument;
  *doc = 0;
  // Id 0 marks a note not yet written, so it can never name a stored one.
  if (id == 0) return kHostErrNoSuchDocument;
  host::Note note;
  HostStatus s = store->Read(id, &note);
  if (s != kHostOk) return s;
  return host::NewHandle(db, std::move(note), doc);
}

HostStatus HostCreateDocument(HostHandle db, HostHandle* doc) {
  if (host::DatabaseStore(db) == nullptr) return kHostErrBadHandle;
  if (doc == nullptr) return kHostErrBadArgument;
  // The empty note has id 0, by which Write later knows it as new.
  return host::NewHandle(db, host::Note{}, doc);
}

HostStatus HostUpdateDocument(HostHandle doc, uint16_t) {
  host::Document* d = host::Live(doc);
  if (d == nullptr) return kHostErrBadHandle;
  // Write gets the handle's own note, not a copy, so the id given to a new document stays with the
  // handle. HostDocumentId then returns it, and a second update writes the same document again.
  return host::DatabaseStore(d->db)->Write(&d->note);
}

HostStatus HostCloseDocument(HostHandle doc) {
  // Goes to the table directly, not through Live, so a document can still be released after its
  // database was closed.
  return host::Documents().Remove(doc) ? kHostOk : kHostErrBadHandle;
}

HostStatus HostDeleteDocument(HostHandle db, DocumentId id, uint16_t) {
  host::Store* store = host::DatabaseStore(db);
  if (store == nullptr) return kHostErrBadHandle;
  // Handles open on the note are not closed; they keep their copy and its items can still be read.
  return store->Delete(id);
}

HostStatus HostCopyDocument(HostHandle source, const HostDatabaseStamp& source_stamp,
                            const HostDatabaseIdentity& source_identity, DocumentId source_id,
                            HostHandle target, const HostDatabaseStamp& target_stamp,
                            const HostDatabaseIdentity& target_identity, DocumentId* new_id,
                            uint16_t, uint16_t) {
  host::Store* from = host::DatabaseStore(source);
  host::Store* to = host::DatabaseStore(target);
  if (from == nullptr || to == nullptr) return kHostErrBadHandle;
  // The records the caller read must be those of the two databases.
  HostDatabaseStamp stamp;
  // Both variables serve twice, first for the source and then for the target. All four comparisons
  // come before the note is read, so a mismatch writes nothing.
  HostDatabaseIdentity identity;
  HostStatus s;
  if ((s = from->Stamp(&stamp)) != kHostOk) return s;
  if ((s = from->Identity(&identity)) != kHostOk) return s;
  if (!host::SameBytes(stamp.bytes, source_stamp.bytes, kHostStampSize) ||
      !host::SameBytes(identity.bytes, source_identity.bytes, kHostIdentitySize))
    return kHostErrBadArgument;
  if ((s = to->Stamp(&stamp)) != kHostOk) return s;
  if ((s = to->Identity(&identity)) != kHostOk) return s;
  if (!host::SameBytes(stamp.bytes, target_stamp.bytes, kHostStampSize) ||
      !host::SameBytes(identity.bytes, target_identity.bytes, kHostIdentitySize))
    return kHostErrBadArgument;
  host::Note note;
  if ((s = from->Read(source_id, &note)) != kHostOk) return s;
  // Id 0 makes Write store a new note and fill in its id, which is handed out below. A design
  // element is copied the same way: unlike HostApplyTemplate, this does not use ReplaceDesign.
  note.id = 0;
  // A response keeps its place only within its own database.
  note.parent = 0;
  if ((s = to->Write(&note)) != kHostOk) return s;
  // The caller may pass null when the id is of no interest; after a failure *new_id is untouched.
  if (new_id != nullptr) *new_id = note.id;
  return kHostOk;
}

DocumentId HostDocumentId(HostHandle doc) {
  host::Note* note = host::DocumentNote(doc);
  // A bad handle and a document not yet written both give 0.
  return note == nullptr ? 0 : note->id;
}

HostStatus HostItemIsPresent(HostHandle doc, std::string_view name) {
  host::Note* note = host::DocumentNote(doc);
  if (note == nullptr) return kHostErrBadHandle;
  return note->Find(name) != nullptr ? kHostOk : kHostErrItemNotFound;
}

HostStatus HostListItems(HostHandle doc, std::vector<std::string>* names) {
  host::Note* note = host::DocumentNote(doc);
  // A null list is reported as a bad handle too. The list is cleared only after this test, so a
  // failure leaves its contents alone.
  if (note == nullptr || names == nullptr) return kHostErrBadHandle;
  names->clear();
  for (const host::Item& item : note->items) names->push_back(item.name);
  return kHostOk;
}

uint16_t HostGetItemText(HostHandle doc, std::string_view name, char* buffer, uint16_t size) {
  host::Note* note = host::DocumentNote(doc);
  const host::Item* item = note == nullptr ? nullptr : note->Find(name);
  // Bad handle, missing item and empty text all give "" and length 0; HostItemIsPresent tells them
  // apart.
  return host::CopyOut(item == nullptr ? std::string() : item->AsText(), buffer, size);
}

int32_t HostGetItemNumber(HostHandle doc, std::string_view name, int32_t default_value) {
  host::Note* note = host::DocumentNote(doc);
  const host::Item* item = note == nullptr ? nullptr : note->Find(name);
  if (item == nullptr) return default_value;
  auto value = item->AsNumber();
  if (!value) return default_value;
  // Cuts toward zero: 1.9 gives 1 and -1.9 gives -1.
  double v = std::trunc(*value);
  // The limits are tested before the cast, because converting a double outside the range of
  // int32_t is undefined in C++. So 3e9 gives INT32_MAX.
  if (v >= static_cast<double>(INT32_MAX)) return INT32_MAX;
  if (v <= static_cast<double>(INT32_MIN)) return INT32_MIN;
  return static_cast<int32_t>(v);
}

HostStatus HostGetItemTime(HostHandle doc, std::string_view name, HostTimeDate* time) {
  host::Note* note = host::DocumentNote(doc);
  if (note == nullptr) return kHostErrBadHandle;
  const host::Item* item = note->Find(name);
  // No conversion is tried: a text that reads like a date is "not found", whereas
  // HostGetItemNumber does parse texts.
  if (item == nullptr || item->type != host::ItemType::kTime) return kHostErrItemNotFound;
  // With a null time the call only tells whether a time item is there.
  if (time != nullptr) *time = item->time;
  return kHostOk;
}

HostStatus HostSetItemText(HostHandle doc, std::string_view name, std::string_view text) {
  host::Note* note = host::DocumentNote(doc);
  if (note == nullptr) return kHostErrBadHandle;
  if (name.empty()) return kHostErrBadArgument;
  // Changes the handle's note alone; closing the document without an update drops it.
  note->Set(host::Item::Text(name, text));
  return kHostOk;
}

HostStatus HostSetItemNumber(HostHandle doc, std::string_view name, double number) {
  host::Note* note = host::DocumentNote(doc);
  if (note == nullptr) return kHostErrBadHandle;
  if (name.empty()) return kHostErrBadArgument;
  note->Set(host::Item::Number(name, number));
  return kHostOk;
}

HostStatus HostSetItemTime(HostHandle doc, std::string_view name, const HostTimeDate& time) {
  host::Note* note = host::DocumentNote(doc);
  if (note == nullptr) return kHostErrBadHandle;
  if (name.empty()) return kHostErrBadArgument;
  note->Set(host::Item::Time(name, time));
  return kHostOk;
}

HostStatus HostSetDocumentParent(HostHandle doc, DocumentId parent) {
  host::Document* d = host::Live(doc);
  if (d == nullptr) return kHostErrBadHandle;
  // Parent 0 needs no lookup and turns a response back into a main document.
  if (parent != 0) {
    host::Note main;
    // Read from the store, so the parent must have been written before, in the same database as
    // the document.
    HostStatus s = host::DatabaseStore(d->db)->Read(parent, &main);
    if (s != kHostOk) return s;
    // Forms and views cannot have responses, and a document cannot be its own parent. A new
    // document has id 0 and so never equals the parent here.
    if (main.note_class != kNoteClassDocument || parent == d->note.id) return kHostErrNoSuchDocument;
  }
  // Set only after every check, so a refused parent leaves the former one in place.
  d->note.parent = parent;
  return kHostOk;
}

DocumentId HostGetDocumentParent(HostHandle doc) {
  host::Note* note = host::DocumentNote(doc);
  // Taken from the handle's note, so it shows a parent that was set but not yet written.
  return note == nullptr ? 0 : note->parent;
}
