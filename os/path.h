// Path texts. Paths may be written with either separator; the code reads
// both "\" and "/" and writes "/". There are no drive letters on Linux.
#pragma once

#include <string>
#include <string_view>

namespace os {

inline constexpr char kSeparator = '/';

// True for "\" and "/".
constexpr bool IsSeparator(char c) { return c == '/' || c == '\\'; }

// The path with every "\" turned into "/", ready for the system.
std::string NativePath(std::string_view path);

// Joins a directory and a name with one "/" (none added when the directory is
// empty or already ends in a separator).
std::string JoinPath(std::string_view dir, std::string_view name);

// The part after the last separator (the whole text when there is none).
std::string_view BaseName(std::string_view path);

// The part before the last separator, without it ("" when there is none,
// "/" for a name in the root directory).
std::string_view DirName(std::string_view path);

// ASCII comparison ignoring letter case.
bool EqualsIgnoreCase(std::string_view a, std::string_view b);

}  // namespace os
