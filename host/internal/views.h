// Views: the design of a view (selection, sort keys, hierarchy), and the
// open views of the process.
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
    bool operator==(const Condition&) const = default;
  };
  std::vector<Condition> conditions;  // all must hold
  std::vector<std::string> sort;      // item names as written
  bool hierarchical = false;
  bool operator==(const ViewDesign&) const = default;
};

// Reads the design of a view note; false when the note is no view.
bool ReadViewDesign(const Note& note, ViewDesign* design);

class ViewIndex;

// Whether the item satisfies the condition.
bool ViewSelects(const Item* item, const ViewDesign::Condition& condition);

// The entries of an open view handle; nullptr for an unknown handle.
const ViewIndex* ViewIndexOf(HostHandle view);

}  // namespace host
