// Small text helpers of the installer's steps.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace installer {

// True when text ends in a directory separator ("/" or "\").
bool EndsInSeparator(std::string_view text);

// The position of the last occurrence of needle in text, letters compared
// ignoring ASCII case; npos when there is none.
size_t FindLastIgnoringCase(std::string_view text, std::string_view needle);

// text with its ASCII letters in upper case.
std::string UpperCase(std::string_view text);

// dir, a "/" when it is not empty and does not end in a separator, then name.
std::string JoinPath(std::string_view dir, std::string_view name);

}  // namespace installer
