// A long page text as numbered parts: a service may let a text longer than
// the page's length go as several pages to the same pager, each within the
// length and beginning with its number ("1/3 ", "2/3 ", "3/3 ").
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace gateway {

// The pages text becomes when each may hold maxLength characters and at
// most maxParts of them may go. A text of at most maxLength characters, or
// maxParts of 0 or 1, is one page without a number (cut at maxLength).
// Otherwise the fewest numbered parts that hold the whole text, each
// ending at a blank that lies within its last fifth (the blank is not
// sent) or else at its full length; when even maxParts parts cannot hold
// it, the last part is cut at its length. A length too short for a number
// and one character keeps the text as one page, cut.
std::vector<std::string> PageSplitParts(std::string_view text, size_t maxLength,
                                        size_t maxParts);

}  // namespace gateway
