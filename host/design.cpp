// Design elements by name, and copying design and documents between
// databases (templates).
#include <map>

#include "host/host.h"
#include "host/internal/databases.h"
#include "host/internal/sqlite_util.h"
#include "host/internal/time_convert.h"

HostStatus HostFindView(HostHandle db, std::string_view name, DocumentId* id) {
  host::Store* store = host::DatabaseStore(db);
  if (store == nullptr) return kHostErrBadHandle;
  if (id == nullptr) return kHostErrBadArgument;
  *id = 0;
  return store->FindDesign(name, id);
}

HostStatus HostApplyTemplate(HostHandle db, HostHandle templ, std::string_view template_name,
                             uint16_t) {
  host::Store* to = host::DatabaseStore(db);
  host::Store* from = host::DatabaseStore(templ);
  if (to == nullptr || from == nullptr) return kHostErrBadHandle;
  if (to == from) return kHostErrBadArgument;
  // One transaction: the design is replaced as a whole or not at all, with
  // one wait for the disk.
  host::sqlite::Transaction t(to->raw(), to->batch_open());
  if (t.status() != kHostOk) return t.status();
  std::vector<DocumentId> ids;
  HostStatus s = from->List(kNoteClassAllDesign, &ids);
  if (s != kHostOk) return s;
  for (DocumentId id : ids) {
    host::Note note;
    if ((s = from->Read(id, &note)) != kHostOk) return s;
    if (note.Title().empty()) continue;  // nameless design cannot be replaced later
    if ((s = to->ReplaceDesign(&note)) != kHostOk) return s;
  }
  if (!template_name.empty() && (s = host::SetHeaderTemplate(to, template_name)) != kHostOk)
    return s;
  return t.Commit();
}

HostStatus HostCopyDatabaseContents(HostHandle source, HostHandle target,
                                    const HostTimeDate& until, uint16_t class_mask) {
  host::Store* from = host::DatabaseStore(source);
  host::Store* to = host::DatabaseStore(target);
  if (to == nullptr || from == nullptr) return kHostErrBadHandle;
  if (to == from) return kHostErrBadArgument;
  host::sqlite::Transaction t(to->raw(), to->batch_open());
  if (t.status() != kHostOk) return t.status();
  std::vector<DocumentId> ids;
  HostStatus s = from->List(class_mask, &ids);
  if (s != kHostOk) return s;
  const int64_t limit = host::TimeKey(until);
  std::vector<host::Note> documents;
  for (DocumentId id : ids) {
    host::Note note;
    if ((s = from->Read(id, &note)) != kHostOk) return s;
    if (host::TimeKey(host::LocalTimeDate(note.modified)) > limit) continue;
    if (note.note_class != kNoteClassDocument) {
      if (note.Title().empty()) continue;
      if ((s = to->ReplaceDesign(&note)) != kHostOk) return s;
    } else {
      documents.push_back(std::move(note));
    }
  }
  // Main documents first, so that each response gets its main document's
  // new id; a response whose main document is not copied becomes a main
  // document.
  std::map<DocumentId, DocumentId> newIds;
  std::map<DocumentId, bool> copied;
  for (const host::Note& n : documents) copied[n.id] = false;
  bool progress = true;
  while (progress) {
    progress = false;
    for (host::Note& n : documents) {
      if (copied[n.id]) continue;
      bool parentPending = n.parent != 0 && copied.count(n.parent) && !copied[n.parent];
      if (parentPending) continue;
      DocumentId oldId = n.id;
      host::Note copy = n;
      copy.id = 0;
      copy.parent = n.parent != 0 && newIds.count(n.parent) ? newIds[n.parent] : 0;
      if ((s = to->Write(&copy)) != kHostOk) return s;
      newIds[oldId] = copy.id;
      copied[oldId] = true;
      progress = true;
    }
  }
  // What is left forms a loop of parents: copied as main documents.
  for (host::Note& n : documents) {
    if (copied[n.id]) continue;
    host::Note copy = n;
    copy.id = 0;
    copy.parent = 0;
    if ((s = to->Write(&copy)) != kHostOk) return s;
    copied[n.id] = true;
  }
  return t.Commit();
}
