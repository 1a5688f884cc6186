// The entries of one view in view order, kept sorted while documents come,
// change and go: built once from the store, then brought up to date one
// changed note at a time, so that finding an entry by its number, by its
// first sort key or by its place costs O(log n).
//
// View order: the selected documents sorted by their sort keys (a number
// item compares with a number by value; an empty or missing key comes
// before every other, a number before a text; texts compare ignoring case),
// equal keys in the order of their DocumentIds. In a hierarchical view a
// response stands directly below its main document when that is in the
// view too, among its siblings in the same order; a document whose chain of
// main documents loops (or runs deeper than 65,535 levels) is left out.
#pragma once

#include <ext/pb_ds/assoc_container.hpp>
#include <ext/pb_ds/tree_policy.hpp>

#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "host/host_types.h"
#include "host/internal/store.h"
#include "host/internal/views.h"

namespace host {

// One sort key of an entry.
struct SortValue {
  enum Kind : uint8_t { kEmpty = 0, kNumber = 1, kText = 2 };
  std::string text;  // as the view shows it
  double number = 0;
  Kind kind = kEmpty;
};

// A selected document.
struct ViewNode {
  DocumentId id = 0;
  DocumentId parent = 0;        // its main document as stored (0: none)
  std::vector<SortValue> keys;  // one per sort item of the view
  const ViewNode* up = nullptr; // the entry it stands below; null at the main level
  uint16_t level = 0;
  bool shown = false;           // false: left out (a loop of main documents)
};

class ViewIndex {
 public:
  explicit ViewIndex(ViewDesign design);
  ViewIndex(const ViewIndex&) = delete;
  ViewIndex& operator=(const ViewIndex&) = delete;

  // Fills the index from every document of the store (an empty index).
  [[nodiscard]] HostStatus Build(Store* store);
  // Brings note `id` up to date: `note` is what it is now, nullptr when it
  // is deleted. Notes that are no documents are never in the view.
  void Apply(DocumentId id, const Note* note);

  const ViewDesign& design() const { return design_; }
  uint32_t size() const { return static_cast<uint32_t>(tree_.size()); }
  // The entry of number `entry` (from 1); nullptr when there is none.
  const ViewNode* At(uint32_t entry) const;
  // One step of a navigation mode (kNav...) from entry p (0: the start);
  // 0 when there is no such entry. *bad is set for an unknown mode.
  uint32_t Step(uint32_t p, uint16_t mode, bool* bad) const;
  // The first entry (in view order) whose first sort key equals `key`,
  // ignoring case or exactly; 0 when none (or the view is not sorted).
  // *matches gets the number of such entries.
  uint32_t Find(std::string_view key, bool ignore_case, uint32_t* matches) const;

  template <typename F>
  void ForEach(F f) const {
    for (const ViewNode* node : tree_) f(*node);
  }

 private:
  struct Order {
    bool operator()(const ViewNode* a, const ViewNode* b) const;
  };
  struct KeyOrder {
    using is_transparent = void;
    bool operator()(const ViewNode* a, const ViewNode* b) const;
    bool operator()(const ViewNode* a, std::string_view key) const;
    bool operator()(std::string_view key, const ViewNode* a) const;
  };
  using Tree = __gnu_pbds::tree<const ViewNode*, __gnu_pbds::null_type, Order,
                                __gnu_pbds::rb_tree_tag,
                                __gnu_pbds::tree_order_statistics_node_update>;

  // The node a document makes when the view selects it.
  std::unique_ptr<ViewNode> Select(DocumentId id, DocumentId parent,
                                   const std::vector<const Item*>& values) const;
  uint32_t EntryOf(const ViewNode* node) const;
  // Files a node below `up` (null: at the main level).
  void Show(ViewNode* node, const ViewNode* up);
  // Takes a node out; its place (up, level) and those of the entries above
  // it must still be the ones it was filed with.
  void Hide(ViewNode* node);
  void Link(ViewNode* node);
  void Unlink(ViewNode* node);
  bool hierarchical() const { return design_.hierarchical; }

  ViewDesign design_;
  std::vector<std::string> names_;          // folded item names the view reads
  std::vector<size_t> condition_slots_, sort_slots_;
  std::unordered_map<DocumentId, std::unique_ptr<ViewNode>> nodes_;  // selected documents
  // Selected responses by their main document's id (hierarchical views).
  std::unordered_map<DocumentId, std::vector<ViewNode*>> children_;
  Tree tree_;                                // shown entries in view order
  std::set<const ViewNode*, Order> mains_;   // main-level entries (hierarchical views)
  std::set<const ViewNode*, KeyOrder> keys_; // by first sort key (sorted views)
};

}  // namespace host
