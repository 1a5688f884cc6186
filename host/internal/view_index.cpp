/*
 * Keeps a view's selected documents in sets of pointers to nodes that nodes_ owns, sorted by
 * position, by main-level entry and by first sort key. Build scans the store once and files the
 * nodes level by level; Apply takes a changed document and its descendants out, edits them and
 * files them again; At, Step and Find only read. The comparators climb the nodes' own up, level
 * and keys, so these must not change while a node or one below it is filed.
 */
#include "host/internal/view_index.h"

#include <algorithm>
#include <cmath>
#include <unordered_set>

#include "host/internal/text.h"

namespace host {
namespace {

// Unsigned, as std::string compares its characters: bytes from 0x80 up sort after ASCII even where
// char is signed.
unsigned char Lower(char c) {
  return static_cast<unsigned char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
}

// Compares as Fold(a).compare(Fold(b)) would, without making copies.
int CompareFolded(std::string_view a, std::string_view b) {
  size_t n = std::min(a.size(), b.size());
  for (size_t i = 0; i < n; ++i) {
    unsigned char x = Lower(a[i]), y = Lower(b[i]);
    if (x != y) return x < y ? -1 : 1;
  }
  return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

int CompareValues(const SortValue& a, const SortValue& b) {
  if (a.kind != b.kind) return a.kind < b.kind ? -1 : 1;
  // By value 9 comes before 10, though as text "10" would come first.
  if (a.kind == SortValue::kNumber) return a.number == b.number ? 0 : (a.number < b.number ? -1 : 1);
  return CompareFolded(a.text, b.text);
}

// Siblings: by their keys, then by id.
bool Before(const ViewNode& a, const ViewNode& b) {
  for (size_t i = 0; i < a.keys.size(); ++i) {
    int c = CompareValues(a.keys[i], b.keys[i]);
    if (c != 0) return c < 0;
  }
  // Ids differ between nodes, so no two compare equal and the sets never drop an entry as a
  // duplicate.
  return a.id < b.id;
}

SortValue ValueOf(const Item* item) {
  SortValue v;
  if (item == nullptr) return v;
  v.text = item->type == ItemType::kTextList && !item->texts.empty() ? item->texts[0] : item->AsText();
  // NaN is neither equal to nor less than any number, which would break the sets' ordering, so it
  // is ranked by its text instead.
  if (item->type == ItemType::kNumber && !std::isnan(item->number)) {
    v.kind = SortValue::kNumber;
    v.number = item->number;
  } else {
    v.kind = v.text.empty() ? SortValue::kEmpty : SortValue::kText;
  }
  return v;
}

// The highest level a uint16_t holds; one more would wrap to 0 and look like the main level.
constexpr uint16_t kDeepest = 0xFFFF;

}  // namespace

// The entries' order is that of a depth-first walk: an entry's path from
// the main level decides, and an entry comes right before its descendants.
bool ViewIndex::Order::operator()(const ViewNode* a, const ViewNode* b) const {
  if (a == b) return false;
  const ViewNode* x = a;
  // Both climb to the same level, then together until they are siblings. With A2 two levels below
  // A and B1 one below B, A2 first rises to its parent, then the pair reaches A and B, whose keys
  // decide.
  const ViewNode* y = b;
  while (x->level > y->level) x = x->up;
  while (y->level > x->level) y = y->up;
  if (x == y) return a->level < b->level;  // one stands above the other
  while (x->up != y->up) {
    x = x->up;
    y = y->up;
  }
  return Before(*x, *y);
}

bool ViewIndex::KeyOrder::operator()(const ViewNode* a, const ViewNode* b) const {
  // Numbers compare by their text here, since Find looks up text; ties fall back to view order, so
  // the first match in keys_ is also the first in the view.
  int c = CompareFolded(a->keys[0].text, b->keys[0].text);
  return c != 0 ? c < 0 : Order()(a, b);
}
bool ViewIndex::KeyOrder::operator()(const ViewNode* a, std::string_view key) const {
  return CompareFolded(a->keys[0].text, key) < 0;
}
bool ViewIndex::KeyOrder::operator()(std::string_view key, const ViewNode* a) const {
  return CompareFolded(key, a->keys[0].text) < 0;
}

ViewIndex::ViewIndex(ViewDesign design) : design_(std::move(design)) {
  // Each item is read once, whether a condition or a sort key needs it.
  auto slot = [&](const std::string& folded) {
    auto it = std::find(names_.begin(), names_.end(), folded);
    if (it != names_.end()) return static_cast<size_t>(it - names_.begin());
    names_.push_back(folded);
    return names_.size() - 1;
  };
  // Conditions on "form" with sort items "Form" and "Date" give the names form, date, condition
  // slot 0 and sort slots 0 and 1.
  for (const auto& c : design_.conditions) condition_slots_.push_back(slot(c.item));
  for (const std::string& s : design_.sort) sort_slots_.push_back(slot(Fold(s)));
}

std::unique_ptr<ViewNode> ViewIndex::Select(DocumentId id, DocumentId parent,
                                            const std::vector<const Item*>& values) const {
  for (size_t i = 0; i < design_.conditions.size(); ++i)
    if (!ViewSelects(values[condition_slots_[i]], design_.conditions[i])) return nullptr;
  auto node = std::make_unique<ViewNode>();
  node->id = id;
  node->parent = parent;
  for (size_t i : sort_slots_) node->keys.push_back(ValueOf(values[i]));
  return node;
}

HostStatus ViewIndex::Build(Store* store) {
  Store::ScanFilter filter;
  // The scan is narrowed by the first condition alone; Select still tests every one.
  if (!design_.conditions.empty()) filter = {design_.conditions[0].item, design_.conditions[0].values};
  HostStatus s = store->ScanDocuments(
      names_, design_.conditions.empty() ? nullptr : &filter,
      [&](const Store::DocumentSummary& doc) {
        if (auto node = Select(doc.id, doc.parent, doc.values)) {
          ViewNode* raw = node.get();
          nodes_[doc.id] = std::move(node);
          // A response may be scanned before its main document, so it is only linked now and filed
          // once all nodes are known.
          Link(raw);
        }
      });
  if (s != kHostOk) return s;
  // Main-level entries first, then each level below the one above it.
  std::vector<ViewNode*> level;
  for (auto& [id, node] : nodes_) {
    DocumentId p = node->parent;
    // A response whose main document is not selected, or that names itself, starts at the main
    // level.
    if (!hierarchical() || p == 0 || p == id || nodes_.count(p) == 0) level.push_back(node.get());
  }
  for (ViewNode* node : level) Show(node, nullptr);
  // Documents 7 and 8 naming each other as parent are both missing from the first level, so this
  // walk never reaches them and they stay unshown.
  while (!level.empty()) {
    std::vector<ViewNode*> next;
    for (ViewNode* node : level) {
      if (node->level == kDeepest) continue;
      auto kids = children_.find(node->id);
      if (kids == children_.end()) continue;
      for (ViewNode* kid : kids->second) {
        Show(kid, node);
        next.push_back(kid);
      }
    }
    level = std::move(next);
  }
  return kHostOk;
}

void ViewIndex::Apply(DocumentId id, const Note* note) {
  std::unique_ptr<ViewNode> fresh;
  if (note != nullptr && note->note_class == kNoteClassDocument) {
    std::vector<const Item*> values;
    for (const std::string& name : names_) values.push_back(note->Find(name));
    fresh = Select(id, note->parent, values);
  }
  auto found = nodes_.find(id);
  ViewNode* node = found == nodes_.end() ? nullptr : found->second.get();

  // What may move: the document and every selected document below it (a
  // response stands at the main level while its main document is not in
  // the view). They are taken out while the order they were filed in
  // still holds, and put back in the order of a walk from the top.
  std::vector<ViewNode*> below;
  std::unordered_set<DocumentId> moving{id};
  if (hierarchical()) {
    std::vector<DocumentId> pending{id};
    for (size_t i = 0; i < pending.size(); ++i) {
      auto kids = children_.find(pending[i]);
      if (kids == children_.end()) continue;
      // children_ is keyed by parent id even when that parent is not selected, so responses
      // waiting at the main level are found when it joins the view.
      for (ViewNode* kid : kids->second) {
        if (!moving.insert(kid->id).second) continue;  // a loop
        below.push_back(kid);
        pending.push_back(kid->id);
      }
    }
  }
  if (node == nullptr && fresh == nullptr && below.empty()) return;
  std::vector<ViewNode*> moved = below;
  if (node != nullptr) moved.push_back(node);
  for (ViewNode* n : moved) Hide(n);
  // A separate pass, because Hide compares through the up pointers of other moved nodes; none may
  // be reset until the last is out.
  for (ViewNode* n : moved) {
    n->up = nullptr;
    n->level = 0;
  }

  if (node != nullptr && fresh == nullptr) {
    // children_ holds plain pointers, so the node must leave it before being freed.
    Unlink(node);
    nodes_.erase(found);
    node = nullptr;
  } else if (fresh != nullptr) {
    if (node == nullptr) {
      node = fresh.get();
      nodes_[id] = std::move(fresh);
    } else {
      // Unlink finds the list by the old parent, so it runs before the new one is stored. The node
      // itself is kept, as its address may be in use elsewhere.
      Unlink(node);
      node->parent = fresh->parent;
      node->keys = std::move(fresh->keys);
    }
    Link(node);
  }

  // Each below its main document when that is shown; the changed document
  // put below one of its own responses finds it not shown: a loop.
  auto place = [&](ViewNode* n) {
    // If 5 is put below its response 6, 5 finds 6 hidden and stays out, then 6 finds 5 hidden too.
    // If 5 is deleted instead, 6 finds no parent and moves to the main level.
    DocumentId p = n->parent;
    auto parent = hierarchical() && p != 0 && p != n->id ? nodes_.find(p) : nodes_.end();
    if (parent == nodes_.end()) return Show(n, nullptr);
    if (parent->second->shown && parent->second->level < kDeepest) Show(n, parent->second.get());
  };
  if (node != nullptr) place(node);
  for (ViewNode* kid : below) place(kid);
}

void ViewIndex::Show(ViewNode* node, const ViewNode* up) {
  // Set before the inserts, whose comparisons read them.
  node->up = up;
  node->level = up == nullptr ? 0 : static_cast<uint16_t>(up->level + 1);
  node->shown = true;
  tree_.insert(node);
  if (hierarchical() && up == nullptr) mains_.insert(node);
  if (!design_.sort.empty()) keys_.insert(node);
}

void ViewIndex::Hide(ViewNode* node) {
  // Members of a loop were never filed, so there is nothing to erase.
  if (!node->shown) return;
  tree_.erase(node);
  if (hierarchical() && node->up == nullptr) mains_.erase(node);
  if (!design_.sort.empty()) keys_.erase(node);
  node->shown = false;
}

void ViewIndex::Link(ViewNode* node) {
  if (!hierarchical() || node->parent == 0 || node->parent == node->id) return;
  children_[node->parent].push_back(node);
}

void ViewIndex::Unlink(ViewNode* node) {
  if (!hierarchical() || node->parent == 0 || node->parent == node->id) return;
  auto kids = children_.find(node->parent);
  if (kids == children_.end()) return;
  auto& list = kids->second;
  list.erase(std::remove(list.begin(), list.end(), node), list.end());
  if (list.empty()) children_.erase(kids);
}

const ViewNode* ViewIndex::At(uint32_t entry) const {
  if (entry == 0 || entry > tree_.size()) return nullptr;
  return *tree_.find_by_order(entry - 1);
}

uint32_t ViewIndex::EntryOf(const ViewNode* node) const {
  return static_cast<uint32_t>(tree_.order_of_key(node)) + 1;
}

uint32_t ViewIndex::Step(uint32_t p, uint16_t mode, bool* bad) const {
  // Checked before the size, so an unknown mode is reported even for an empty view.
  if (mode != kNavNext && mode != kNavFirstChild && mode != kNavCurrentMain && mode != kNavNextMain) {
    *bad = true;
    return 0;
  }
  const uint32_t n = size();
  if (n == 0) return 0;
  if (p == 0) return mode == kNavFirstChild ? 0 : 1;
  if (p > n) return 0;
  switch (mode) {
    case kNavNext:
      return p < n ? p + 1 : 0;
    case kNavFirstChild:
      // Children directly follow their parent, so with levels 0, 1, 2, 1 entry 1 leads to 2, while
      // entry 3 has no child.
      return p < n && At(p + 1)->level == At(p)->level + 1 ? p + 1 : 0;
    default:
      break;
  }
  if (!hierarchical()) {  // every entry is a main-level entry
    if (mode == kNavCurrentMain) return p;
    return p < n ? p + 1 : 0;
  }
  const ViewNode* main = At(p);
  while (main->up != nullptr) main = main->up;
  if (mode == kNavCurrentMain) return EntryOf(main);
  // mains_ skips the descendants: with main entries 1 and 4, a step from entry 3 goes from main 1
  // to 4.
  auto next = mains_.upper_bound(main);
  return next == mains_.end() ? 0 : EntryOf(*next);
}

uint32_t ViewIndex::Find(std::string_view key, bool ignore_case, uint32_t* matches) const {
  *matches = 0;
  if (design_.sort.empty()) return 0;
  const ViewNode* first = nullptr;
  // Equal texts form one run, walked to its end for the count: "Form", "form" and "FORM" give 3
  // for "form" ignoring case, 1 exactly.
  for (auto it = keys_.lower_bound(key); it != keys_.end() && CompareFolded((*it)->keys[0].text, key) == 0;
       ++it) {
    // Without the case-blind option only the same letters match.
    if (!ignore_case && (*it)->keys[0].text != key) continue;
    if (first == nullptr) first = *it;
    ++*matches;
  }
  return first == nullptr ? 0 : EntryOf(first);
}

}  // namespace host
