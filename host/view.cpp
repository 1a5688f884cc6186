// Views: built once when opened, then walked and searched in memory.
#include <algorithm>
#include <cstdlib>
#include <map>
#include <memory>

#include "host/host.h"
#include "host/internal/databases.h"
#include "host/internal/handles.h"
#include "host/internal/lifecycle.h"
#include "host/internal/memory.h"
#include "host/internal/text.h"
#include "host/internal/views.h"

namespace host {
namespace {

struct OpenView {
  HostHandle db;
  std::vector<ViewEntry> entries;
  // (folded first key, entry number), sorted: the index of HostFindViewKey.
  std::vector<std::pair<std::string, uint32_t>> keys;
};

HandleTable<OpenView>& Views() {
  static HandleTable<OpenView> views;
  return views;
}

void CloseAll() { Views().Clear(); }

struct Candidate {
  DocumentId id;
  DocumentId parent;
  std::vector<std::string> keys;      // as text
  std::vector<std::string> folded;    // folded, for ordering
  std::vector<std::optional<double>> numbers;
};

// Sort keys compare as numbers when both are numbers, else as text
// ignoring case; documents with equal keys stay in the order of their ids.
bool Before(const Candidate& a, const Candidate& b) {
  for (size_t i = 0; i < a.keys.size(); ++i) {
    if (a.numbers[i] && b.numbers[i]) {
      if (*a.numbers[i] != *b.numbers[i]) return *a.numbers[i] < *b.numbers[i];
      continue;
    }
    int c = a.folded[i].compare(b.folded[i]);
    if (c != 0) return c < 0;
  }
  return a.id < b.id;
}

bool Matches(const Item* item, const ViewDesign::Condition& condition) {
  if (item == nullptr) return false;
  if (condition.values.empty()) return !Trim(item->AsText()).empty();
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

}  // namespace

bool ReadViewDesign(const Note& note, ViewDesign* design) {
  const Item* kind = note.Find(kDesignKind);
  if (note.note_class != kNoteClassView && (kind == nullptr || Fold(kind->AsText()) != "view"))
    return false;
  *design = ViewDesign{};
  if (const Item* select = note.Find(kViewSelect)) {
    for (const std::string& text : select->texts) {
      ViewDesign::Condition c;
      std::string_view rest = text;
      size_t sep = rest.find(kSelectSeparator);
      c.item = Fold(Trim(rest.substr(0, sep)));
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
  if (const Item* h = note.Find(kViewHierarchical)) design->hierarchical = h->AsNumber().value_or(0) != 0;
  return true;
}

HostStatus BuildView(Store* store, const ViewDesign& design, std::vector<ViewEntry>* entries) {
  // Each item is fetched once, whether a condition or a sort key needs it.
  std::vector<std::string> names;
  auto slot = [&](const std::string& folded) {
    auto it = std::find(names.begin(), names.end(), folded);
    if (it != names.end()) return static_cast<size_t>(it - names.begin());
    names.push_back(folded);
    return names.size() - 1;
  };
  std::vector<size_t> conditionSlots, sortSlots;
  for (const auto& c : design.conditions) conditionSlots.push_back(slot(c.item));
  for (const std::string& s : design.sort) sortSlots.push_back(slot(Fold(s)));

  std::vector<Candidate> selected;
  Store::ScanFilter filter;
  if (!design.conditions.empty())
    filter = {design.conditions[0].item, design.conditions[0].values};
  HostStatus s = store->ScanDocuments(
      names, design.conditions.empty() ? nullptr : &filter, [&](const Store::DocumentSummary& doc) {
    for (size_t i = 0; i < design.conditions.size(); ++i)
      if (!Matches(doc.values[conditionSlots[i]], design.conditions[i])) return;
    Candidate c{doc.id, doc.parent, {}, {}, {}};
    for (size_t i : sortSlots) {
      const Item* item = doc.values[i];
      std::string text;
      if (item != nullptr)
        text = item->type == ItemType::kTextList && !item->texts.empty() ? item->texts[0] : item->AsText();
      c.numbers.push_back(item != nullptr && item->type == ItemType::kNumber
                              ? std::optional<double>(item->number)
                              : std::nullopt);
      c.folded.push_back(Fold(text));
      c.keys.push_back(std::move(text));
    }
    selected.push_back(std::move(c));
  });
  if (s != kHostOk) return s;

  // Responses stand below their main document when it is in the view too;
  // any other document is at the main level.
  std::map<DocumentId, size_t> byId;
  for (size_t i = 0; i < selected.size(); ++i) byId[selected[i].id] = i;
  std::map<DocumentId, std::vector<size_t>> children;
  std::vector<size_t> roots;
  for (size_t i = 0; i < selected.size(); ++i) {
    DocumentId parent = selected[i].parent;
    if (design.hierarchical && parent != 0 && parent != selected[i].id && byId.count(parent))
      children[parent].push_back(i);
    else
      roots.push_back(i);
  }
  auto order = [&](std::vector<size_t>& list) {
    std::sort(list.begin(), list.end(),
              [&](size_t a, size_t b) { return Before(selected[a], selected[b]); });
  };
  order(roots);
  for (auto& [parent, list] : children) order(list);

  entries->clear();
  entries->reserve(selected.size());
  uint32_t lastMain = 0;
  // Depth first; a parent chain that loops is cut by the visited marks.
  std::vector<bool> visited(selected.size());
  std::vector<std::pair<size_t, uint16_t>> stack;
  for (auto it = roots.rbegin(); it != roots.rend(); ++it) stack.emplace_back(*it, 0);
  while (!stack.empty()) {
    auto [index, level] = stack.back();
    stack.pop_back();
    if (visited[index]) continue;
    visited[index] = true;
    ViewEntry e;
    e.id = selected[index].id;
    e.level = level;
    e.keys = std::move(selected[index].keys);
    uint32_t number = static_cast<uint32_t>(entries->size() + 1);
    if (level == 0) {
      if (lastMain != 0) (*entries)[lastMain - 1].next_main = number;
      lastMain = number;
    }
    e.main = lastMain;
    entries->push_back(std::move(e));
    auto kids = children.find(selected[index].id);
    if (kids != children.end() && level < 0xFFFF) {
      for (auto it = kids->second.rbegin(); it != kids->second.rend(); ++it)
        stack.emplace_back(*it, static_cast<uint16_t>(level + 1));
    }
  }
  return kHostOk;
}

const std::vector<ViewEntry>* OpenViewEntries(HostHandle view) {
  OpenView* v = Views().Get(view);
  return v == nullptr ? nullptr : &v->entries;
}

namespace {

// One step from entry p (0: the start) in a mode; 0 when there is none.
// *bad is set for an unknown mode.
uint32_t Step(const std::vector<ViewEntry>& e, uint32_t p, uint16_t mode, bool* bad) {
  uint32_t n = static_cast<uint32_t>(e.size());
  if (mode != kNavNext && mode != kNavFirstChild && mode != kNavCurrentMain && mode != kNavNextMain) {
    *bad = true;
    return 0;
  }
  if (n == 0) return 0;
  if (p == 0) return mode == kNavFirstChild ? 0 : 1;
  if (p > n) return 0;
  const ViewEntry& cur = e[p - 1];
  switch (mode) {
    case kNavNext:
      return p < n ? p + 1 : 0;
    case kNavFirstChild:
      return p < n && e[p].level == cur.level + 1 ? p + 1 : 0;
    case kNavCurrentMain:
      return cur.main;
    default:  // kNavNextMain
      return cur.main == 0 ? 0 : e[cur.main - 1].next_main;
  }
}

}  // namespace
}  // namespace host

HostStatus HostOpenView(HostHandle db, DocumentId view_id, uint16_t, HostHandle* view) {
  host::Store* store = host::DatabaseStore(db);
  if (store == nullptr) return kHostErrBadHandle;
  if (view == nullptr) return kHostErrBadArgument;
  *view = 0;
  host::Note note;
  HostStatus s = store->Read(view_id, &note);
  if (s == kHostErrNoSuchDocument) return kHostErrNotFound;
  if (s != kHostOk) return s;
  host::ViewDesign design;
  if (!host::ReadViewDesign(note, &design)) return kHostErrNotView;
  auto v = std::make_unique<host::OpenView>();
  v->db = db;
  if ((s = host::BuildView(store, design, &v->entries)) != kHostOk) return s;
  if (!design.sort.empty()) {
    v->keys.reserve(v->entries.size());
    for (uint32_t i = 0; i < v->entries.size(); ++i)
      v->keys.emplace_back(host::Fold(v->entries[i].keys[0]), i + 1);
    std::sort(v->keys.begin(), v->keys.end());
  }
  host::RegisterTermHook(host::CloseAll);
  *view = host::Views().Add(std::move(v));
  return *view == 0 ? kHostErrTooManyHandles : kHostOk;
}

HostStatus HostCloseView(HostHandle view) {
  return host::Views().Remove(view) ? kHostOk : kHostErrBadHandle;
}

HostStatus HostReadViewEntries(HostHandle view, HostViewPosition* position, uint16_t skip_mode,
                               uint32_t skip_count, uint16_t return_mode, uint32_t return_count,
                               uint32_t read_mask, HostHandle* buffer, uint32_t* count) {
  host::OpenView* v = host::Views().Get(view);
  if (v == nullptr || host::DatabaseStore(v->db) == nullptr) return kHostErrBadHandle;
  if (position == nullptr || buffer == nullptr || count == nullptr) return kHostErrBadArgument;
  if ((read_mask & kReadIds) == 0 && read_mask != 0) return kHostErrBadArgument;
  *buffer = 0;
  *count = 0;
  const auto& e = v->entries;
  bool bad = false;
  uint32_t p = position->entry;
  if (p > e.size()) return kHostOk;
  for (uint32_t i = 0; i < skip_count; ++i) {
    uint32_t q = host::Step(e, p, skip_mode, &bad);
    if (bad) return kHostErrBadArgument;
    if (q == 0) return kHostOk;  // nothing there: the position stays
    if (q == p) break;           // a mode that stays in place
    p = q;
  }
  if (p == 0) {
    p = host::Step(e, 0, return_mode, &bad);
    if (bad) return kHostErrBadArgument;
  }
  if (p == 0 || return_count == 0) return kHostOk;
  std::vector<HostViewEntry> found;
  uint32_t last = 0;
  while (p != 0 && found.size() < return_count) {
    found.push_back({e[p - 1].id, e[p - 1].level});
    last = p;
    uint32_t q = host::Step(e, p, return_mode, &bad);
    if (bad) return kHostErrBadArgument;
    if (q == p) break;
    p = q;
  }
  HostHandle block;
  if ((read_mask & kReadLevels) != 0) {
    block = host::NewBlock(found.data(), static_cast<uint32_t>(found.size() * sizeof(HostViewEntry)));
  } else {
    std::vector<DocumentId> ids;
    ids.reserve(found.size());
    for (const HostViewEntry& f : found) ids.push_back(f.id);
    block = host::NewBlock(ids.data(), static_cast<uint32_t>(ids.size() * sizeof(DocumentId)));
  }
  if (block == 0) return kHostErrNoMemory;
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
  if (matches != nullptr) *matches = 0;
  std::string folded = host::Fold(key);
  auto lo = std::lower_bound(v->keys.begin(), v->keys.end(), std::make_pair(folded, uint32_t{0}));
  uint32_t first = 0;
  uint32_t n = 0;
  for (auto it = lo; it != v->keys.end() && it->first == folded; ++it) {
    // Without the case-blind option only the same letters match.
    if ((options & kFindCaseInsensitive) == 0 && v->entries[it->second - 1].keys[0] != key) continue;
    if (first == 0) first = it->second;
    ++n;
  }
  if (n == 0) return kHostErrNotFound;
  position->entry = first;
  if (matches != nullptr) *matches = n;
  return kHostOk;
}
