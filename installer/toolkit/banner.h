// The banner: a text framed in asterisks, ConsoleWidth columns wide.
#pragma once

#include <cstdint>

namespace installer {

// Longest text a banner shows; a longer one is cut, with a warning on the
// standard error stream that shows its first 30 characters.
inline constexpr uint16_t kBannerMax = 1536;

// Shows text framed in asterisks on standard output and gives 0. A null
// text, a length of 0 or an empty text shows nothing; otherwise the length
// only has to be nonzero and the text (up to its NUL) decides what is
// shown. A text shorter than 73 characters without a line break is centred
// on one line; any other is left-aligned and wrapped at blanks, a word
// longer than a line being cut; a line break starts a new framed line.
int GWDisplayBanner(uint16_t length, const char* text);

}  // namespace installer
