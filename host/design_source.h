// The text source of design elements (forms and views), from which
// templates are built; the format is described in doc/design_source.md.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "host/host_types.h"
#include "host/internal/store.h"

namespace host {

struct DesignSource {
  std::string title;        // "title" line: the database title, may be empty
  std::vector<Note> notes;  // forms and views in the order written
};

// Parses one source text and appends its elements to *out. On a fault
// gives false and *error "FILE:LINE: what is wrong"; *out is then
// unchanged.
bool ParseDesignSource(std::string_view text, std::string_view file_name, DesignSource* out,
                       std::string* error);

// Writes every element into the database, replacing elements of the same
// name, and sets the title when the source has one.
[[nodiscard]] HostStatus WriteDesignSource(HostHandle db, const DesignSource& source);

// The item "Form" a document gets from its form, and the defaults of a
// form's fields as items.
inline constexpr std::string_view kFormItem = "Form";
inline constexpr std::string_view kFormFields = "$Fields";
std::vector<Item> FormDefaults(const Note& form);

}  // namespace host
