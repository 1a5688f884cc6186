// Page text for pagers that know only 7-bit ASCII: every other character
// becomes its nearest ASCII spelling ("Grüße aus Köln – 5 €" becomes
// "Grusse aus Koln - 5 EUR"), through ICU's "Any-Latin; Latin-ASCII"
// transliteration and the usual codes for currency signs. A character
// that has no ASCII spelling (an emoji, an invalid UTF-8 byte) is left as
// UTF-8 for the protocol's own text rules.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>

namespace gateway {

// The text (UTF-8) with every character beyond ASCII spelled in ASCII where
// it can be. ASCII text comes back unchanged.
std::string AsciiFold(std::string_view text);

// Folds the first `length` characters of `room` in place and gives the new
// length; the folded text is cut at room.size() characters.
size_t AsciiFoldInPlace(std::span<char> room, size_t length);

}  // namespace gateway
