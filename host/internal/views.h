// Views: the design of a view (selection, sort keys, hierarchy) and the
// entries built from it when the view is opened.
#pragma once

#include <string>
#include <vector>

#include "host/host_types.h"
#include "host/internal/store.h"

namespace host {

// Items of a view design note.
inline constexpr std::string_view kViewSelect = "$Select";        // text list of conditions
inline constexpr std::string_view kViewSort = "$Sort";            // text list of item names
inline constexpr std::string_view kViewHierarchical = "$Hierarchical";  // number, 1: yes
inline constexpr std::string_view kDesignKind = "$Kind";          // "view", "form"
// Separates an item name from its values inside a selection condition.
inline constexpr char kSelectSeparator = '\x1f';

struct ViewDesign {
  struct Condition {
    std::string item;                 // folded
    std::vector<std::string> values;  // folded; empty: item present and not empty
  };
  std::vector<Condition> conditions;  // all must hold
  std::vector<std::string> sort;      // item names as written
  bool hierarchical = false;
};

// Reads the design of a view note; false when the note is no view.
bool ReadViewDesign(const Note& note, ViewDesign* design);

struct ViewEntry {
  DocumentId id = 0;
  uint16_t level = 0;
  uint32_t main = 0;       // entry number of the main-level entry above (itself at level 0)
  uint32_t next_main = 0;  // for a main-level entry: the next one, 0 at the end
  std::vector<std::string> keys;  // sort key values as text
};

// Builds the entries of a view in view order (entry numbers count from 1:
// entries[0] is entry 1).
[[nodiscard]] HostStatus BuildView(Store* store, const ViewDesign& design,
                                   std::vector<ViewEntry>* entries);

// The entries of an open view handle; nullptr for an unknown handle.
const std::vector<ViewEntry>* OpenViewEntries(HostHandle view);

}  // namespace host
