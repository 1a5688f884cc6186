// Views: the design of a view, and open views over the process's kept
// indexes (internal/view_cache.h).
#include <memory>

#include "host/host.h"
#include "host/internal/databases.h"
#include "host/internal/handles.h"
#include "host/internal/lifecycle.h"
#include "host/internal/memory.h"
#include "host/internal/text.h"
#include "host/internal/view_cache.h"
#include "host/internal/view_index.h"
#include "host/internal/views.h"

namespace host {
namespace {

// Holds the database by handle, not by store pointer, so that each read looks it up again and
// fails once the database is closed. The index is shared and constant: a view goes on showing what
// it had when it was opened.
struct OpenView {
  HostHandle db;
  std::shared_ptr<const ViewIndex> index;
};

HandleTable<OpenView>& Views() {
  static HandleTable<OpenView> views;
  return views;
}

void CloseAll() {
  Views().Clear();
  DropViewIndexes();
}

}  // namespace

// A condition without values asks only that the item has some text other than blanks. Otherwise
// one match between any text of the item and any wanted value is enough. The wanted values were
// folded and trimmed by ReadViewDesign, so only the item's side is folded here.
bool ViewSelects(const Item* item, const ViewDesign::Condition& condition) {
  if (item == nullptr) return false;
  if (condition.values.empty()) return !Trim(item->AsText()).empty();
  // A text list is compared entry by entry; an item of another type, such as a number, is compared
  // through its text form.
  std::vector<std::string> values =
      item->type == ItemType::kText || item->type == ItemType::kTextList
          ? item->texts
          : std::vector<std::string>{item->AsText()};
  for (const std::string& v : values) {
    std::string f = Fold(Trim(v));
    for (const std::string& wanted : condition.values)
      if (f == wanted) return true;
  }
  return false;
}

// A note counts as a view by its class or by its design kind. On false, the caller's design is
// left untouched.
bool ReadViewDesign(const Note& note, ViewDesign* design) {
  const Item* kind = note.Find(kDesignKind);
  if (note.note_class != kNoteClassView && (kind == nullptr || Fold(kind->AsText()) != "view"))
    return false;
  *design = ViewDesign{};
  if (const Item* select = note.Find(kViewSelect)) {
    // Each text is one condition: the item name, then its values, with separators between. Type,
    // separator, Person becomes the item "type" with the single value "person".
    for (const std::string& text : select->texts) {
      ViewDesign::Condition c;
      std::string_view rest = text;
      size_t sep = rest.find(kSelectSeparator);
      c.item = Fold(Trim(rest.substr(0, sep)));
      // When no further separator is found, substr takes the whole rest as the last value and the
      // loop ends. A text without any separator skips the loop and leaves the values empty, which
      // ViewSelects takes as "has some text".
      while (sep != std::string_view::npos) {
        rest.remove_prefix(sep + 1);
        sep = rest.find(kSelectSeparator);
        c.values.push_back(Fold(Trim(rest.substr(0, sep))));
      }
      if (!c.item.empty()) design->conditions.push_back(std::move(c));
    }
  }
  if (const Item* sort = note.Find(kViewSort)) {
    for (const std::string& name : sort->texts)
      if (!Trim(name).empty()) design->sort.emplace_back(Trim(name));
  }
  // A missing item or one that gives no number leaves the view flat.
  if (const Item* h = note.Find(kViewHierarchical)) design->hierarchical = h->AsNumber().value_or(0) != 0;
  return true;
}

// The pointer is borrowed from the open view; use it only while the view stays open.
const ViewIndex* ViewIndexOf(HostHandle view) {
  OpenView* v = Views().Get(view);
  return v == nullptr ? nullptr : v->index.get();
}

}  // namespace host

HostStatus HostOpenView(HostHandle db, DocumentId view_id, uint16_t, HostHandle* view) {
  host::Store* store = host::DatabaseStore(db);
  if (store == nullptr) return kHostErrBadHandle;
  if (view == nullptr) return kHostErrBadArgument;
  *view = 0;
  host::Note note;
  HostStatus s = store->Read(view_id, &note);
  // Here the missing document is the view itself, so the caller gets the status for an entry not
  // found.
  if (s == kHostErrNoSuchDocument) return kHostErrNotFound;
  if (s != kHostOk) return s;
  host::ViewDesign design;
  if (!host::ReadViewDesign(note, &design)) return kHostErrNotView;
  auto v = std::make_unique<host::OpenView>();
  v->db = db;
  if ((s = host::CurrentViewIndex(store, view_id, design, &v->index)) != kHostOk) return s;
  // Done on each successful open; RegisterTermHook keeps only one entry.
  host::RegisterTermHook(host::CloseAll);
  *view = host::Views().Add(std::move(v));
  return *view == 0 ? kHostErrTooManyHandles : kHostOk;
}

HostStatus HostCloseView(HostHandle view) {
  return host::Views().Remove(view) ? kHostOk : kHostErrBadHandle;
}

// Reads from a cursor: first skips, then collects entries, then leaves the position on the last
// one returned. Entry 0 stands before the first entry. From any other position the entry there is
// itself returned first, so a caller that reads on has to skip one: after entries 1 and 2 the
// position is 2, and skipping one entry forward starts at 3.
HostStatus HostReadViewEntries(HostHandle view, HostViewPosition* position, uint16_t skip_mode,
                               uint32_t skip_count, uint16_t return_mode, uint32_t return_count,
                               uint32_t read_mask, HostHandle* buffer, uint32_t* count) {
  host::OpenView* v = host::Views().Get(view);
  if (v == nullptr || host::DatabaseStore(v->db) == nullptr) return kHostErrBadHandle;
  if (position == nullptr || buffer == nullptr || count == nullptr) return kHostErrBadArgument;
  // A mask of 0 is accepted and gives ids; any other mask must include kReadIds.
  if ((read_mask & kReadIds) == 0 && read_mask != 0) return kHostErrBadArgument;
  *buffer = 0;
  *count = 0;
  const host::ViewIndex& e = *v->index;
  bool bad = false;
  uint32_t p = position->entry;
  // A position past the end is no error: the call succeeds with no buffer and a count of 0.
  if (p > e.size()) return kHostOk;
  for (uint32_t i = 0; i < skip_count; ++i) {
    uint32_t q = e.Step(p, skip_mode, &bad);
    if (bad) return kHostErrBadArgument;
    if (q == 0) return kHostOk;  // nothing there: the position stays
    if (q == p) break;           // a mode that stays in place
    p = q;
  }
  // From before the first entry, the return mode itself chooses where reading starts.
  if (p == 0) {
    p = e.Step(0, return_mode, &bad);
    if (bad) return kHostErrBadArgument;
  }
  if (p == 0 || return_count == 0) return kHostOk;
  std::vector<HostViewEntry> found;
  // Needed because p becomes 0 when the entries run out, while the position must stay on a real
  // entry.
  uint32_t last = 0;
  while (p != 0 && found.size() < return_count) {
    const host::ViewNode* node = e.At(p);
    found.push_back({node->id, node->level});
    last = p;
    uint32_t q = e.Step(p, return_mode, &bad);
    if (bad) return kHostErrBadArgument;
    if (q == p) break;
    p = q;
  }
  HostHandle block;
  // The mask decides the layout of the buffer: pairs of id and level, or bare ids. The caller has
  // to read it the same way.
  if ((read_mask & kReadLevels) != 0) {
    block = host::NewBlock(found.data(), static_cast<uint32_t>(found.size() * sizeof(HostViewEntry)));
  } else {
    std::vector<DocumentId> ids;
    ids.reserve(found.size());
    for (const HostViewEntry& f : found) ids.push_back(f.id);
    block = host::NewBlock(ids.data(), static_cast<uint32_t>(ids.size() * sizeof(DocumentId)));
  }
  if (block == 0) return kHostErrNoMemory;
  // Moved only once the block exists, so a call that failed for lack of memory can be repeated
  // from the same place.
  position->entry = last;
  *buffer = block;
  *count = static_cast<uint32_t>(found.size());
  return kHostOk;
}

HostStatus HostFindViewKey(HostHandle view, std::string_view key, uint16_t options,
                           HostViewPosition* position, uint32_t* matches) {
  host::OpenView* v = host::Views().Get(view);
  if (v == nullptr || host::DatabaseStore(v->db) == nullptr) return kHostErrBadHandle;
  if (position == nullptr) return kHostErrBadArgument;
  uint32_t n = 0;
  uint32_t first = v->index->Find(key, (options & kFindCaseInsensitive) != 0, &n);
  // On a miss, matches is 0 and the position stays where it was.
  if (matches != nullptr) *matches = 0;
  if (first == 0) return kHostErrNotFound;
  position->entry = first;
  if (matches != nullptr) *matches = n;
  return kHostOk;
}
