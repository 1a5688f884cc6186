// The Kivra ini file: "Name=Value" lines, names compared ignoring case,
// values as written, an optional "[Kivra]" first line, every other line kept
// as it stands.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "host/host_types.h"

namespace host {

// The ini file in force: $KIVRA_INI when set (whether or not it exists),
// else ./kivra.ini, else the first kivra.ini along PATH (names matched
// ignoring case). Empty when none is found.
std::string FindIniFile();

// The value of `name` in the ini file at `path`; nothing when the file or
// the variable is missing. The file is read again only when it changed
// (its inode, size, or times to the nanosecond), so each look-up costs one
// stat; a file changed less than two seconds before it was read is read
// again at every look-up until it is older.
std::optional<std::string> IniRead(const std::string& path, std::string_view name);

// Sets `name` to `value` in the file at `path` (created when missing):
// writes a temporary file beside it, fsyncs and renames it over the old
// one, so that readers see the old or the new file, never a mix.
[[nodiscard]] HostStatus IniWrite(const std::string& path, std::string_view name,
                                  std::string_view value);

// A variable of the ini file in force.
std::optional<std::string> IniValue(std::string_view name);

// The data directory ("Directory" of the ini file in force); empty when
// there is none.
std::string DataDirectory();

// The path of a database named as callers name them: absolute or relative
// to the data directory (the current directory without one), ".kvd" added
// when the name has no extension. For an existing file the name is
// resolved ignoring letter case.
std::string DatabasePath(std::string_view name);

}  // namespace host
