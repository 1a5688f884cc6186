// Path names and file search of the installer. A path text holds at most
// kPathMax characters: drive, colon, directories with a separator after
// each, name, dot, extension. Both "\" and "/" are read as separators and
// kept as they stand; "/" is written wherever a separator is added. A drive
// is the text before a ":" that comes before any separator (there are no
// drives on Linux, but a path typed by a user may carry one). Existing
// files and directories are found ignoring letter case when no entry has
// the exact name.
//
// Error words take errno values: 2 no such file, 17 the file exists, 22
// invalid argument. Results are 0 or -1.
#pragma once

#include <cstddef>
#include <cstdint>

namespace installer {

inline constexpr size_t kPathMax = 260;
inline constexpr size_t kPathBufferSize = kPathMax + 1;

// The only search mode: does a file exist?
inline constexpr uint16_t kFindExists = 1;

// The error word of a search that ran to its end: the file was found (17,
// "the file exists") or not (2, "no such file").
inline constexpr uint16_t kSearchFound = 17;
inline constexpr uint16_t kSearchNotFound = 2;

// Splits path into drive (without its colon), directory (every directory,
// each with its separator, a leading separator for a path from the root),
// name (the last component up to its first ".") and extension (the rest
// after that dot). Each output holds kPathBufferSize bytes; extension may
// be null. 0, or -1 (outputs empty) when path, drive, directory or name is
// null or the path is longer than kPathMax.
[[nodiscard]] int GWSplitPath(const char* path, char* drive, char* directory, char* name,
                              char* extension);

// Builds a path into out (capacity bytes, NUL included) from its parts; any
// part may be null or empty. With both drive and directory null, the
// current directory stands for them. A drive gets its ":", a name a
// separator before it when the text so far is not empty and ends in none,
// an extension a "." before it. 0, or -1 (out empty) when out is null, a
// part does not fit, the current directory cannot be read, or the result
// would be empty.
[[nodiscard]] int GWMakePath(char* out, uint16_t capacity, const char* drive,
                             const char* directory, const char* name, const char* extension);

// Looks for a regular file matching name, whose last component may hold the
// wildcards "*" and "?"; names are compared ignoring case, directories never
// match, and a wildcard does not match a name that starts with ".". Mode
// must be kFindExists. 0 with *error kSearchFound when found (found, when
// not null, kPathBufferSize bytes, gets the directory part of name followed
// by the entry's name), 0 with *error kSearchNotFound when not found (found
// empty); -1 with *error 22 for a bad argument or any other failure of the
// search.
[[nodiscard]] int GWFindFile(const char* name, uint16_t mode, char* found, uint16_t* error);

// *flag is 1 when path names an existing directory that can be entered,
// else 0; result 0. -1 when path, flag or error is null.
[[nodiscard]] int GWDirExists(const char* path, uint16_t* flag, uint16_t* error);

// Looks for file in the current directory, then in each directory of PATH
// (":" between entries; an empty entry is the current directory). out
// (kPathBufferSize bytes) gets the current directory when the file is
// there, else the full path where it was found. 0 with *error
// kSearchFound, kSearchNotFound or 22 (no PATH); -1 with *error 22 for a
// bad argument, an entry or a name too long, or a failed search.
[[nodiscard]] int GWSearchPath(const char* file, char* out, uint16_t* error);

}  // namespace installer
