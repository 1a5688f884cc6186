// Small text helpers shared by the host's units.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace host {

// Copies at most size-1 characters of text into buffer and terminates it
// (nothing when buffer is null or size 0). Gives the characters copied.
uint16_t CopyOut(std::string_view text, char* buffer, uint16_t size);

// ASCII lower case, for comparisons that ignore case.
std::string Fold(std::string_view text);

// Leading and trailing blanks and tabs removed.
std::string_view Trim(std::string_view text);

}  // namespace host
